/*
 * Keeps the account's sticker packs, favorites and recently sent stickers, and carries sticker,
 * pack and GIF requests to the server. The packs and favorites come from the server: ensureLoaded
 * starts the first load, refresh runs one load at a time, and asks made meanwhile are folded into
 * one more. The recent list lives in this device's preferences under a key for the account. A
 * reset of the chat store empties everything and raises m_generation, so work begun for the
 * earlier account can tell that it is out of date. Listeners redraw on changed().
 */
#include "services/stickers/StickersStore.h"

#include "core/Async.h"
#include "core/api/ApiAnswers.h"
#include "core/api/ApiStickers.h"
#include "core/config/Preferences.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "records/JsonValue.h"
#include "services/chats/ChatsStore.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QSettings>

#include <exception>
#include <utility>

namespace {

// The list without any entry of that id.
template <typename Record> QList<Record> withoutId(const QList<Record> &records, const QString &id)
{
    QList<Record> kept;
    kept.reserve(records.size());
    for (const Record &record : records)
        if (record.id != id)
            kept.append(record);
    return kept;
}

// The stored recent list, or none when it is missing or unreadable.
std::optional<QList<Sticker>> readRecent(const QString &key)
{
    std::unique_ptr<QSettings> prefs = Preferences::open();
    const std::optional<QString> text = Preferences::readString(*prefs, key);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
    // Text that is not a JSON array counts as nothing stored. An exception from reading an entry
    // is not caught here; mergeStoredRecent handles it and gives up the whole stored list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Sticker> stored;
    for (const QJsonValue &entry : document.array())
        stored.append(Sticker::fromJson(JsonValue::fromQt(entry)));
    return stored;
}

} // namespace

StickersStore::StickersStore(ApiService *api, ChatsStore *store, QObject *parent)
    : DomainService(api, store, parent)
{
    // Without a chat store there are no signals to follow, and recentKey gives no key, so the
    // recent list is neither read nor saved.
    if (!store)
        return;
    connect(store, &ChatsStore::stickersUpdated, this, &StickersStore::onUpdated);
    connect(store, &ChatsStore::wasReset, this, &StickersStore::reset);
}

QCoro::Task<> StickersStore::refresh()
{
    // A caller that finds a load running waits for that one only, not for the further load it has
    // asked for by setting m_refreshAgain.
    if (m_refresh.pending()) {
        m_refreshAgain = true;
        co_await m_refresh.run({});
        co_return;
    }
    // Both are taken before the wait, since the store may be destroyed or reset during it. If the
    // generation was 4 and a reset made it 5, the test below stops before std::exchange, and the
    // new account's m_refreshAgain stays untouched.
    QPointer<StickersStore> self(this);
    const quint64 generation = m_generation;
    std::exception_ptr failure;
    try {
        co_await m_refresh.run([this] { return load(); });
    } catch (...) {
        // Held instead of passed on at once, so that a reload asked for meanwhile still starts
        // after a failed load.
        failure = std::current_exception();
    }
    // Any number of asks during that load make exactly one more, for the
    // account that asked.
    if (self && self->m_generation == generation && std::exchange(self->m_refreshAgain, false))
        runDetached(self->refresh(), QStringLiteral("stickers"), QStringLiteral("reload failed"));
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> StickersStore::load()
{
    QPointer<StickersStore> self(this);
    // Only a store with nothing to show reports loading or a refusal by the server. With lists on
    // screen the reload is silent, and an ApiException leaves the old lists in place.
    const bool wasEmpty = m_packs.isEmpty() && m_favorites.isEmpty();
    if (wasEmpty) {
        m_loading = true;
        m_error.reset();
        emit changed();
    }
    std::exception_ptr passOn;
    try {
        ApiStickers::StickerLists lists = co_await forAccount(ApiStickers::getStickers(server()));
        m_packs = std::move(lists.packs);
        m_favorites = std::move(lists.favorites);
        m_error.reset();
    } catch (const AccountChanged &) {
        // The lists belong to the account that is active now.
        throw;
    } catch (const ApiException &refused) {
        if (wasEmpty)
            m_error = refused.message();
    } catch (...) {
        // Kept until m_loading is cleared and changed() is sent; otherwise listeners would go on
        // showing a load that has ended.
        passOn = std::current_exception();
    }
    if (!self)
        throw OwnerGone();
    m_loading = false;
    emit changed();
    if (passOn)
        std::rethrow_exception(passOn);
}

QCoro::Task<> StickersStore::ensureLoaded()
{
    // m_loaded says that a first load was asked for, not that it succeeded. Later callers join a
    // load still running and otherwise return at once; refresh() is the way to load again.
    if (m_loaded) {
        if (m_refresh.pending())
            co_await m_refresh.run({});
        co_return;
    }
    m_loaded = true;
    // Detached, so trouble with the stored recent list does not keep the packs and favorites from
    // loading.
    runDetached(loadRecent(), QStringLiteral("stickers"), QStringLiteral("recent list not read"));
    co_await refresh();
}

QCoro::Task<bool> StickersStore::ensureLoadedWithin(std::chrono::milliseconds limit)
{
    // Shared because the load may outlast this call: the limit ends the wait, not the load. True
    // means the load ended in time, whether or not it succeeded.
    auto ended = std::make_shared<bool>(false);
    // The lambda captures nothing and takes its values as parameters, which live in the
    // coroutine's frame; captures would be lost with the lambda object while the load still runs.
    auto wait = [](QPointer<StickersStore> self, QCoro::Task<> load,
                   std::shared_ptr<bool> ended) -> QCoro::Task<> {
        try {
            co_await std::move(load);
        } catch (...) {
            // The reader goes on without the lists; the load said why.
        }
        *ended = true;
        if (self)
            emit self->loadSettled();
    };
    runDetached(wait(QPointer<StickersStore>(this), ensureLoaded(), ended), QStringLiteral("stickers"),
                QStringLiteral("not loaded"));
    // A QCoro task starts running when called, so the load may be over already. Its loadSettled
    // would then have been sent before anyone listened, and waiting for it could use up the whole
    // limit.
    if (!*ended)
        co_await qCoro(this, &StickersStore::loadSettled, limit);
    // Nothing of this store is touched after the wait: it may be gone.
    co_return *ended;
}

void StickersStore::onUpdated()
{
    // Before the first ask there is nothing to bring up to date; the first load will fetch the
    // lists anyway.
    if (m_loaded)
        runDetached(refresh(), QStringLiteral("stickers"), QStringLiteral("reload failed"));
}

void StickersStore::reset()
{
    // Raised so that a refresh still waiting sees the change and starts no reload for the earlier
    // account.
    ++m_generation;
    m_packs = {};
    m_favorites = {};
    m_recent = {};
    m_loading = false;
    m_error.reset();
    m_loaded = false;
    // Lets the next account's stored list be read, under its own key.
    m_recentRead = false;
    m_refreshAgain = false;
    // A load of the previous account still running ends as AccountChanged;
    // the next ask starts afresh rather than joining it.
    m_refresh.reset();
    emit changed();
}

std::optional<QString> StickersStore::recentKey() const
{
    const std::optional<QString> me = store() ? store()->myId() : std::nullopt;
    if (!me || me->isEmpty())
        return std::nullopt;
    // One key for each account, so accounts on the same device keep separate lists: the id "42"
    // gives "recent_stickers_42".
    return QStringLiteral("recent_stickers_") + *me;
}

QCoro::Task<> StickersStore::loadRecent()
{
    mergeStoredRecent();
    co_return;
}

void StickersStore::mergeStoredRecent()
{
    // Set before the read, so there is one attempt until the next reset, even if it fails or finds
    // no key.
    if (std::exchange(m_recentRead, true))
        return;
    const std::optional<QString> key = recentKey();
    if (!key)
        return;
    std::optional<QList<Sticker>> stored;
    try {
        stored = readRecent(*key);
    } catch (const std::exception &error) {
        // An unreadable entry leaves the list as it is.
        qInfo().noquote() << QStringLiteral("stickers: recent list not read: ") +
                                 QString::fromUtf8(error.what());
        return;
    }
    if (!stored)
        return;
    // Stickers sent before the read stay first.
    QList<Sticker> merged = m_recent;
    // With B, A in memory and A, C stored, the result is B, A, C. Checking against the growing
    // list also drops repeats within the stored one.
    for (const Sticker &sticker : std::as_const(*stored)) {
        const bool sentAlready = std::any_of(merged.cbegin(), merged.cend(),
                                             [&](const Sticker &kept) { return kept.id == sticker.id; });
        if (!sentAlready)
            merged.append(sticker);
    }
    setRecent(std::move(merged));
}

void StickersStore::setRecent(QList<Sticker> recent)
{
    // New stickers are put in front, so the cut takes those sent longest ago.
    if (recent.size() > kMaxRecent)
        recent.resize(kMaxRecent);
    m_recent = std::move(recent);
    emit changed();
}

void StickersStore::saveRecent() const
{
    const std::optional<QString> key = recentKey();
    if (!key)
        return;
    QJsonArray entries;
    for (const Sticker &sticker : m_recent)
        entries.append(sticker.toJson());
    std::unique_ptr<QSettings> prefs = Preferences::open();
    prefs->setValue(*key, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
    Preferences::flush(*prefs, QStringLiteral("stickers"));
}

void StickersStore::addRecent(const Sticker &sticker)
{
    // The list is stored whole: a sticker sent before the stored list was
    // read would otherwise write over everything sent in earlier runs.
    mergeStoredRecent();
    // A sticker sent again moves to the front instead of appearing twice: sending C with A, B, C
    // in the list gives C, A, B.
    QList<Sticker> recent{sticker};
    recent.append(withoutId(m_recent, sticker.id));
    setRecent(std::move(recent));
    saveRecent();
}

bool StickersStore::isFavorite(const QString &stickerId) const
{
    return std::any_of(m_favorites.cbegin(), m_favorites.cend(),
                       [&](const Sticker &sticker) { return sticker.id == stickerId; });
}

QCoro::Task<> StickersStore::setFavorite(Sticker sticker, bool favorite)
{
    QPointer<StickersStore> self(this);
    // The change shows at once, before the server answers, and this copy is what the list returns
    // to if the request fails. Marking a favorite again moves it to the front without doubling it.
    const QList<Sticker> before = m_favorites;
    QList<Sticker> after;
    if (favorite)
        after.append(sticker);
    after.append(withoutId(m_favorites, sticker.id));
    m_favorites = std::move(after);
    emit changed();
    try {
        co_await forAccount(ApiStickers::setStickerFavorite(server(), sticker.id, favorite));
        // A load that started before the change would answer with the old
        // list: one more load after it brings the server's word.
        if (self && self->m_refresh.pending())
            self->m_refreshAgain = true;
    } catch (const AccountChanged &) {
        // No return to the earlier list here: the favorites now belong to another account.
        throw;
    } catch (...) {
        if (self) {
            self->m_favorites = before;
            emit self->changed();
        }
        throw;
    }
}

QCoro::Task<> StickersStore::setInstalled(StickerPack pack, bool installed)
{
    // Unlike setFavorite, this waits for the server first, so a failure leaves the packs as they
    // were and needs no undoing.
    co_await forAccount(ApiStickers::setStickerPackInstalled(server(), pack.id, installed));
    // The running load may have read the packs before this change and would bring the old list
    // back; one more load settles it.
    if (m_refresh.pending())
        m_refreshAgain = true;
    QList<StickerPack> packs;
    // A newly installed pack goes to the front; withoutId removes any earlier entry, so it is not
    // listed twice.
    if (installed)
        packs.append(pack.copyWith(true));
    packs.append(withoutId(m_packs, pack.id));
    m_packs = std::move(packs);
    emit changed();
}

QCoro::Task<Media> StickersStore::upload(QByteArray bytes, QString mimeType, QString fileName)
{
    ApiService::UploadRequest request;
    request.mimeType = mimeType;
    // The size is read here because the bytes are moved away in the second step. The three
    // requests depend on their order: the ticket gives the address for the bytes and the media id
    // that completes the upload.
    request.fileSize = bytes.size();
    request.fileName = fileName;
    request.purpose = QStringLiteral("sticker");
    const QJsonObject ticket = co_await forAccount(server().requestUpload(request));
    const QString address = ticket.value(QStringLiteral("upload_url")).toString();
    const QString mediaId = ticket.value(QStringLiteral("media_id")).toString();
    // A missing or non-string field reads as an empty string, so an incomplete ticket is refused
    // before any bytes are sent.
    if (address.isEmpty() || mediaId.isEmpty())
        throw ApiException::invalidResponse(200);
    co_await forAccount(server().putUploadBytes(address, std::move(bytes), mimeType));
    const QJsonObject stored = co_await forAccount(server().completeUpload(mediaId));
    co_return ApiAnswers::decode([&] { return Media::fromJson(JsonValue::fromQt(stored)); });
}

QCoro::Task<Message> StickersStore::send(QString chatId, Sticker sticker,
                                         std::optional<QString> replyToMessageId,
                                         std::optional<QString> topicId)
{
    ChatsStore *chats = store();
    if (!chats)
        throw ApiException::invalidResponse(0);
    QPointer<StickersStore> self(this);
    // The sticker is passed without std::move, as addRecent still needs it afterwards. It joins
    // the recent list only once the send has succeeded, and only if this store still exists.
    Message message = co_await forAccount(
        chats->sendSticker(std::move(chatId), sticker, std::move(replyToMessageId), std::move(topicId)));
    if (self)
        self->addRecent(sticker);
    co_return message;
}

// The pack calls from here to removeSticker answer their caller and leave m_packs alone; a later
// load brings the changed lists.
QCoro::Task<StickerPack> StickersStore::pack(QString idOrShortName)
{
    co_return co_await forAccount(ApiStickers::getStickerPack(server(), std::move(idOrShortName)));
}

QCoro::Task<StickerPack> StickersStore::createPack(QString title)
{
    co_return co_await forAccount(ApiStickers::createStickerPack(server(), std::move(title)));
}

QCoro::Task<StickerPack> StickersStore::renamePack(QString packId, QString title)
{
    co_return co_await forAccount(
        ApiStickers::renameStickerPack(server(), std::move(packId), std::move(title)));
}

QCoro::Task<> StickersStore::deletePack(QString packId)
{
    co_await forAccount(ApiStickers::deleteStickerPack(server(), std::move(packId)));
}

QCoro::Task<Sticker> StickersStore::addSticker(QString packId, QString mediaId, std::optional<QString> emoji)
{
    co_return co_await forAccount(
        ApiStickers::addSticker(server(), std::move(packId), std::move(mediaId), std::move(emoji)));
}

QCoro::Task<> StickersStore::removeSticker(QString packId, QString stickerId)
{
    co_await forAccount(ApiStickers::removeSticker(server(), std::move(packId), std::move(stickerId)));
}

QCoro::Task<GifPage> StickersStore::gifs(QString query, std::optional<QString> cursor)
{
    // A blank query asks for the trending GIFs, while " cat " searches for "cat". The answer's
    // nextCursor goes back to the caller, who passes it in for the following page.
    const QString trimmed = query.trimmed();
    Page<Gif> page;
    if (trimmed.isEmpty())
        page = co_await forAccount(ApiStickers::trendingGifs(server(), std::move(cursor)));
    else
        page = co_await forAccount(ApiStickers::searchGifs(server(), trimmed, std::move(cursor)));
    co_return GifPage{std::move(page.data), std::move(page.nextCursor)};
}
