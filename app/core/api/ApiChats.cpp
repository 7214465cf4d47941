/*
 * Sends the requests on whole chats and on server-side drafts, and checks what comes back. Answers
 * that hold a chat are decoded with Chat::fromJson. The others are picked apart here with
 * ApiAnswers: a missing count is taken as 0, while a wrong type in the list of removed chats or in
 * the direct-message state throws ApiException. Nothing is remembered between calls, so page
 * cursors and sync times are the caller's to keep.
 */
#include "core/api/ApiChats.h"

#include "core/api/ApiAnswers.h"
#include "core/api/ApiRecords.h"
#include "core/api/JsonBody.h"
#include "core/net/ApiService.h"
#include "records/JsonReader.h"

namespace {

// An empty text clears the value on the server: it goes out as null.
void addClearable(JsonBody &body, const char *key, const std::optional<QString> &value)
{
    // Three cases must stay apart: with no value the key is left out and the server is not asked
    // to change anything, an empty text gives null, and other text goes out as it is. For
    // muteUntil that means no "muted_until" key, "muted_until": null, or the end time.
    if (!value)
        return;
    body.add(QString::fromLatin1(key), value->isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(*value));
}

// A count the server may leave out (read as 0), cut to a whole number; a
// count of another type is a format error.
qint64 countOf(const ApiAnswer &answer, const QString &key)
{
    // An answer without a data object counts as 0 too, so callers need no check of their own.
    const std::optional<QJsonObject> data = ApiAnswers::optObject(answer);
    if (!data)
        return 0;
    return ApiAnswers::decode([&] { return JsonReader(JsonValue::fromQt(*data)).numberOr(key, 0); });
}

} // namespace

QByteArray ChatPreferences::body() const
{
    JsonBody b;
    // The test is whether a value was given, not whether it is true: archived set to false still
    // sends "archived": false, which is how a chat leaves the archive.
    if (archived)
        b.add(QStringLiteral("archived"), *archived);
    if (pinned)
        b.add(QStringLiteral("pinned"), *pinned);
    addClearable(b, "muted_until", muteUntil);
    addClearable(b, "wallpaper", wallpaper);
    addClearable(b, "wallpaper_media_id", wallpaperMediaId);
    return b.text();
}

QCoro::Task<Page<Chat>> ApiChats::listChats(ApiService &api, std::optional<QString> cursor, bool archived,
                                            bool requests)
{
    // Only what differs from the plain main list goes into the query. A cursor "abc" with archived
    // set gives "/api/v1/chats?cursor=abc&archived=true"; with no arguments the path has no
    // question mark at all.
    QStringList parts;
    if (cursor)
        parts << QStringLiteral("cursor=") + *cursor;
    if (archived)
        parts << QStringLiteral("archived=true");
    if (requests)
        parts << QStringLiteral("requests=true");
    QString path = QStringLiteral("/api/v1/chats");
    if (!parts.isEmpty())
        path += QLatin1Char('?') + parts.join(QLatin1Char('&'));
    co_return co_await api.requestPage<Chat>(path, &fromQtJson<Chat>);
}

QCoro::Task<Chat> ApiChats::getChat(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(chatId));
    co_return ApiRecords::one(answer, &Chat::fromJson);
}

QCoro::Task<qint64> ApiChats::messageRequestCount(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/chats/requests/count"));
    co_return countOf(answer, QStringLiteral("count"));
}

QCoro::Task<RemovedChats> ApiChats::removedChats(ApiService &api, std::optional<QString> since)
{
    QString path = QStringLiteral("/api/v1/chats/removed");
    // The time is encoded as a query value because characters such as "+" have a meaning of their
    // own in a query.
    if (since)
        path += QStringLiteral("?since=") + ApiPath::queryComponent(*since);
    const ApiAnswer answer = co_await api.get(path);
    const QJsonObject data = ApiAnswers::object(answer);
    RemovedChats removed;
    // Required, since without it the caller would have nothing to pass as the next `since`.
    removed.syncedAt = ApiAnswers::requiredText(data, QStringLiteral("synced_at"));
    const QJsonValue ids = data.value(QStringLiteral("removed_chat_ids"));
    // An absent or null list means that no chat was removed; another type than an array is
    // refused.
    if (!ids.isUndefined() && !ids.isNull()) {
        if (!ids.isArray())
            throw ApiException::invalidResponse(200);
        for (const QJsonValue &id : ids.toArray()) {
            // One id that is not a string fails the whole call. The ids collected so far are
            // dropped together with syncedAt, so the caller cannot move its sync time past a
            // removal it never saw.
            if (!id.isString())
                throw ApiException::invalidResponse(200);
            removed.chatIds << id.toString();
        }
    }
    co_return removed;
}

QCoro::Task<Chat> ApiChats::acceptMessageRequest(ApiService &api, QString chatId)
{
    const ApiAnswer answer = co_await api.post(ApiPath::chat(chatId) + QStringLiteral("/accept"));
    co_return ApiRecords::one(answer, &Chat::fromJson);
}

QCoro::Task<Chat> ApiChats::savedMessages(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(QStringLiteral("/api/v1/chats/saved"));
    co_return ApiRecords::one(answer, &Chat::fromJson);
}

QCoro::Task<Chat> ApiChats::createDirectChat(ApiService &api, QString peerUserId)
{
    const QByteArray body = JsonBody().add(QStringLiteral("peer_user_id"), peerUserId).text();
    const ApiAnswer answer = co_await api.request("POST", QStringLiteral("/api/v1/chats"), body);
    co_return ApiRecords::one(answer, &Chat::fromJson);
}

QCoro::Task<> ApiChats::deleteDirectChat(ApiService &api, QString chatId, bool forEveryone)
{
    // The scope is spelled out both ways here, whereas clearHistory adds "for=me" only on request
    // and otherwise sends no scope.
    const QString path = ApiPath::chat(chatId) + QStringLiteral("?for=") +
                         (forEveryone ? QStringLiteral("everyone") : QStringLiteral("me"));
    co_await api.remove(path);
}

QCoro::Task<> ApiChats::clearHistory(ApiService &api, QString chatId, bool forMe)
{
    QString path = ApiPath::chat(chatId) + QStringLiteral("/history");
    if (forMe)
        path += QStringLiteral("?for=me");
    co_await api.remove(path);
}

QCoro::Task<QJsonObject> ApiChats::updateChatPreferences(ApiService &api, QString chatId,
                                                         ChatPreferences preferences)
{
    const ApiAnswer answer =
        co_await api.request("PATCH", ApiPath::chat(chatId) + QStringLiteral("/preferences"), preferences.body());
    // Not decoded into a record: the caller picks the keys it needs from the object.
    co_return ApiAnswers::object(answer);
}

QCoro::Task<std::optional<qint64>> ApiChats::setAutoDelete(ApiService &api, QString chatId,
                                                           std::optional<qint64> seconds)
{
    // The key is sent in both cases, because null is what turns the timer off: 3600 gives
    // "seconds": 3600 and no value gives "seconds": null.
    const QJsonValue value = seconds ? QJsonValue(*seconds) : QJsonValue(QJsonValue::Null);
    const QByteArray body = JsonBody().add(QStringLiteral("seconds"), value).text();
    const ApiAnswer answer =
        co_await api.request("PUT", ApiPath::chat(chatId) + QStringLiteral("/auto-delete"), body);
    const QJsonObject data = ApiAnswers::object(answer);
    const QJsonValue set = data.value(QStringLiteral("auto_delete_seconds"));
    // Absent and null both mean that the timer is off. They are sorted out first because
    // requiredInteger is for a value that has to be there; whatever else the key holds must then
    // pass as an integer.
    if (set.isUndefined() || set.isNull())
        co_return std::nullopt;
    co_return ApiAnswers::requiredInteger(data, QStringLiteral("auto_delete_seconds"));
}

QCoro::Task<Chat> ApiChats::openDirectMessages(ApiService &api, QString channelChatId)
{
    const ApiAnswer answer = co_await api.post(ApiPath::chat(channelChatId) + QStringLiteral("/direct-messages"));
    co_return ApiRecords::one(answer, &Chat::fromJson);
}

QCoro::Task<QList<Chat>> ApiChats::listDirectMessages(ApiService &api, QString channelChatId)
{
    const ApiAnswer answer = co_await api.get(ApiPath::chat(channelChatId) + QStringLiteral("/direct-messages"));
    co_return ApiRecords::list(answer.data, &Chat::fromJson);
}

QCoro::Task<bool> ApiChats::setDirectMessages(ApiService &api, QString channelChatId, bool enabled)
{
    const QByteArray body = JsonBody().add(QStringLiteral("enabled"), enabled).text();
    const ApiAnswer answer =
        co_await api.request("PUT", ApiPath::chat(channelChatId) + QStringLiteral("/direct-messages"), body);
    // The result is the state the server reports, not an echo of `enabled`. It has no default: a
    // missing or non-boolean value is an error, so the caller never shows a guessed state.
    const QJsonValue state = ApiAnswers::object(answer).value(QStringLiteral("direct_messages"));
    if (!state.isBool())
        throw ApiException::invalidResponse(200);
    co_return state.toBool();
}

QCoro::Task<> ApiChats::saveDraft(ApiService &api, QString chatId, QString text)
{
    // An empty text is sent like any other; taking the draft away is a separate DELETE in
    // clearDraft.
    const QByteArray body = JsonBody().add(QStringLiteral("body"), text).text();
    co_await api.request("PUT", ApiPath::chat(chatId) + QStringLiteral("/draft"), body);
}

QCoro::Task<> ApiChats::clearDraft(ApiService &api, QString chatId)
{
    co_await api.remove(ApiPath::chat(chatId) + QStringLiteral("/draft"));
}

QCoro::Task<qint64> ApiChats::clearAllDrafts(ApiService &api)
{
    const ApiAnswer answer = co_await api.remove(QStringLiteral("/api/v1/drafts"));
    co_return countOf(answer, QStringLiteral("cleared"));
}
