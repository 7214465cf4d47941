/*
 * Runs a queue of stories from composing to posting. post() and resume() put stories into m_items,
 * and start() launches a detached send() for each, which uploads the file if needed, posts the
 * story and takes it off the list. The list is written to the preferences when it changes and when
 * an upload yields its media id. Items are shared pointers, so a send can go on writing to its
 * story after the list has let go of it. m_generation tells a send after each wait whether its
 * account is still the one served.
 */
#include "services/stories/StoryUploads.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiStories.h"
#include "core/api/JsonBody.h"
#include "core/config/Preferences.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "services/media/MediaUploader.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>

namespace {

const QString kArea = QStringLiteral("stories");
const QString kGeneralFailure = QStringLiteral("Something went wrong. Check your connection and try again.");

// None becomes JSON null, which readOptional() turns back into none, so an empty text stays
// distinct from a missing one.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// A key that may be missing or null; any other type spoils the whole list.
bool readOptional(const QJsonObject &json, const QString &key, std::optional<QString> &into)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    // A missing or null key has already returned true with the target left at none; only a value
    // of the wrong type counts as unreadable.
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

std::optional<PendingStory> readStory(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject json = value.toObject();
    const QJsonValue type = json.value(QStringLiteral("type"));
    const QJsonValue created = json.value(QStringLiteral("created_at"));
    if (!type.isString() || !created.isString())
        return std::nullopt;
    PendingStory story;
    story.type = type.toString();
    // A trailing Z is read as UTC and a text without a zone as local time, matching what
    // timeText() writes.
    story.createdAt = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
    if (!story.createdAt.isValid())
        return std::nullopt;
    // Read through an optional because the story's own field is a plain string; a missing or null
    // key falls back to "connections".
    std::optional<QString> privacy;
    const bool read = readOptional(json, QStringLiteral("file"), story.file) &&
                      readOptional(json, QStringLiteral("mime_type"), story.mimeType) &&
                      readOptional(json, QStringLiteral("body"), story.body) &&
                      readOptional(json, QStringLiteral("background"), story.background) &&
                      readOptional(json, QStringLiteral("privacy"), privacy) &&
                      readOptional(json, QStringLiteral("channel_id"), story.channelId) &&
                      readOptional(json, QStringLiteral("media_id"), story.mediaId);
    if (!read)
        return std::nullopt;
    story.privacy = privacy.value_or(QStringLiteral("connections"));
    return story;
}

// What a failed attempt shows on its row. Failures other than the server's
// refusal are logged, since the row only says "something went wrong"; that
// includes the uploader's file checks, whose advice (send it as a file) has
// no meaning for a story.
QString failureText(const std::exception_ptr &failure)
{
    // Rethrowing lets the catch clauses sort the failure by its type. The pointer must not be
    // null.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        logLine(kArea, QStringLiteral("post failed"), currentExceptionText());
        return kGeneralFailure;
    }
}

void writeList(const QString &accountId, const QList<StoryUploads::Item> &items)
{
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    const QString key = StoryUploads::storageKey(accountId);
    // An empty list removes the key instead of storing "[]"; readList() gives an empty list in
    // either case.
    if (items.isEmpty())
        prefs->remove(key);
    else
        prefs->setValue(key, QString::fromUtf8(StoryUploads::encode(items)));
    // A refused write is logged there; the list in memory stays as it is.
    Preferences::flush(*prefs, kArea);
}

QList<StoryUploads::Item> readList(const QString &accountId)
{
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    const std::optional<QString> text = Preferences::readString(*prefs, StoryUploads::storageKey(accountId));
    if (!text)
        return {};
    return StoryUploads::decode(text->toUtf8()).value_or(QList<StoryUploads::Item>());
}

// Compares values, since stories read back from the preferences are new objects with other
// pointers. The media id is left out because it can be set while the story is being sent.
bool sameStory(const PendingStory &a, const PendingStory &b)
{
    return a.createdAt == b.createdAt && a.type == b.type && a.file == b.file && a.body == b.body &&
           a.channelId == b.channelId;
}

} // namespace

QString StoryUploads::storageKey(const QString &accountId)
{
    return QStringLiteral("pending_stories.") + accountId;
}

QString StoryUploads::timeText(const QDateTime &time)
{
    // Qt's ISO writer adds the zone; the stored form has none for local time.
    // Times are held to the millisecond, so microseconds are always zero.
    const QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    return time.timeSpec() == Qt::UTC ? text + QLatin1Char('Z') : text;
}

QByteArray StoryUploads::encode(const QList<Item> &items)
{
    QByteArray text("[");
    for (const Item &story : items) {
        // The text is longer than the opening bracket once a first object is in, so two stories
        // get one comma between them and an empty list gives "[]".
        if (text.size() > 1)
            text += ',';
        JsonBody json;
        json.add(QStringLiteral("type"), story->type);
        json.add(QStringLiteral("file"), textOrNull(story->file));
        json.add(QStringLiteral("mime_type"), textOrNull(story->mimeType));
        json.add(QStringLiteral("body"), textOrNull(story->body));
        json.add(QStringLiteral("background"), textOrNull(story->background));
        json.add(QStringLiteral("privacy"), story->privacy);
        json.add(QStringLiteral("channel_id"), textOrNull(story->channelId));
        json.add(QStringLiteral("media_id"), textOrNull(story->mediaId));
        json.add(QStringLiteral("created_at"), timeText(story->createdAt));
        text += json.text();
    }
    return text + ']';
}

std::optional<QList<StoryUploads::Item>> StoryUploads::decode(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Item> items;
    for (const QJsonValue &value : document.array()) {
        // One unreadable story rejects the whole list, while "[]" is valid and gives an empty list
        // rather than none.
        std::optional<PendingStory> story = readStory(value);
        if (!story)
            return std::nullopt;
        items.append(std::make_shared<PendingStory>(std::move(*story)));
    }
    return items;
}

QCoro::Task<> StoryUploads::resume(ApiService &api, QString accountId)
{
    if (m_account == accountId)
        co_return;
    // Sends still running for the previous account turn stale here. m_account has to be set before
    // store() below, which writes under that account's key.
    ++m_generation;
    m_items.clear();
    m_account = accountId;
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    const QDateTime oldest = now.addSecs(-kLifetimeSeconds);
    for (const Item &story : readList(accountId)) {
        // A story exactly 86400 seconds old is dropped: with now at 13:05:09.042, one made at
        // 13:05:09.042 the day before goes and one made a millisecond later stays.
        const bool fresh = story->createdAt > oldest;
        // The file is needed only until it is uploaded, so a story with a media id stays even if
        // its file is gone, as does a text story, which has none.
        const bool postable = story->mediaId || !story->file || QFileInfo::exists(*story->file);
        if (fresh && postable)
            m_items.append(story);
    }
    emit changed();
    // Also removes the key of a list that was unreadable or pruned empty.
    store();
    // A send can take its story off m_items, so the loop walks a copy.
    const QList<Item> kept = m_items;
    for (const Item &story : kept)
        start(api, story);
}

void StoryUploads::leave()
{
    ++m_generation;
    // With no account set, store() writes nothing, so the emptied list cannot remove the account's
    // stored key.
    m_account.reset();
    m_items.clear();
    emit changed();
}

StoryUploads::Item StoryUploads::post(ApiService &api, PendingStory story)
{
    Item item = std::make_shared<PendingStory>(std::move(story));
    m_items.append(item);
    emit changed();
    // Stored before the send starts, so a restart in the middle of an upload still finds the
    // story.
    store();
    start(api, item);
    return item;
}

void StoryUploads::retry(ApiService &api, const Item &story)
{
    if (!m_items.contains(story))
        return;
    // A media id from the failed attempt is kept, so send() skips the upload and goes straight to
    // posting.
    story->error.reset();
    emit changed();
    start(api, story);
}

void StoryUploads::discard(const Item &story)
{
    if (!m_items.removeOne(story))
        return;
    emit changed();
    store();
}

void StoryUploads::start(ApiService &api, const Item &story)
{
    runDetached(send(&api, story), kArea, QStringLiteral("post failed"));
}

QCoro::Task<> StoryUploads::send(ApiService *api, Item story)
{
    QPointer<StoryUploads> self(this);
    QPointer<ApiService> client(api);
    const quint64 generation = m_generation;
    const std::optional<QString> account = m_account;
    // Holds its own guarded pointer and number, so copies given to the uploader can be called
    // after the queue is destroyed. self is tested first because current() reads a member.
    const auto stale = [self, generation] { return !self || !self->current(generation); };
    try {
        if (story->file && !story->mediaId) {
            // Thrown inside the try, so the story ends up with the general failure text and the
            // reason goes to the log.
            if (!story->mimeType)
                throw std::runtime_error("a story file without its type");
            MediaUploader::Options options;
            options.purpose = QStringLiteral("story");
            options.isCancelled = stale;
            options.onProgress = [self, story, stale](double fraction) {
                if (stale())
                    return;
                story->progress = fraction;
                emit self->changed();
            };
            const Media media =
                co_await MediaUploader(*client).upload(*story->file, *story->mimeType, options);
            // The queue may be gone or serve another account, so no member may be touched. The
            // media id is not kept in this case, and the next resume uploads the file again.
            if (stale())
                co_return;
            story->mediaId = media.id;
            // Writes the media id at once, so that a restart before the post succeeds does not
            // upload the file a second time.
            store();
        }
        if (!client)
            co_return;
        if (story->channelId)
            co_await ApiStories::postChannelStory(*client, *story->channelId, story->background, story->body,
                                                  story->mediaId, story->type);
        else
            co_await ApiStories::postStory(*client, story->background, story->body, story->mediaId,
                                           story->privacy, story->type);
        if (stale()) {
            // Posted for an account that is no longer shown: its stored list
            // must not post it again at that account's next resume.
            if (account) {
                // Uses the account noted at the start, as m_account may have changed since. The
                // read and write are free functions on the preferences, so this works even when
                // the queue object is gone.
                QList<Item> stored = readList(*account);
                stored.removeIf([&](const Item &other) { return sameStory(*other, *story); });
                writeList(*account, stored);
            }
            co_return;
        }
        // The story leaves the list and the storage before postedChanged goes out, so listeners
        // already find it removed.
        m_items.removeOne(story);
        store();
        ++m_posted;
        emit postedChanged(m_posted);
    } catch (...) {
        // A switch cancels the previous account's work without a word.
        if (stale())
            co_return;
        // The story stays in the list and in storage, so retry() or a later resume can start it
        // again; the error text itself is not stored.
        story->error = failureText(std::current_exception());
    }
    // Reached after a post as well as after a failure, so one signal covers the removed row and
    // the new error.
    emit changed();
}

void StoryUploads::store() const
{
    // Stories queued before any account is known live in memory only.
    if (m_account)
        writeList(*m_account, m_items);
}
