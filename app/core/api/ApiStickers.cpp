/*
 * Maps sticker, pack and GIF operations onto HTTP requests and turns the answers into typed
 * records. Calls that answer with a single pack share packAnswer, on/off settings share
 * setOrUnset, and GIF lists share cursorQuery and the service's page reader. For a single record
 * or the sticker lists, object first takes the JSON object out of the answer, then decode runs the
 * record parser on it. The class holds no state, and the ApiService passed in must outlive the
 * returned task.
 */
#include "core/api/ApiStickers.h"

#include "core/api/ApiAnswers.h"
#include "core/api/JsonBody.h"
#include "core/config/AppConfig.h"
#include "core/net/ApiService.h"
#include "records/JsonReader.h"

using namespace ApiAnswers;

namespace {

const QString kStickers = QStringLiteral("/api/v1/stickers");
const QString kPacks = QStringLiteral("/api/v1/stickers/packs");
const QString kGifs = QStringLiteral("/api/v1/gifs");

// Switching on and off use the same path and differ only in the method: true gives PUT, false
// gives DELETE.
QByteArray setOrUnset(bool set)
{
    return set ? QByteArrayLiteral("PUT") : QByteArrayLiteral("DELETE");
}

// The cursor as the last query parameter, escaped; nothing without one.
QString cursorQuery(const std::optional<QString> &cursor, QChar separator)
{
    // An empty cursor counts as no cursor. The caller picks the separator because only it knows
    // whether the path already has a query: cursor "abc" becomes "?cursor=abc" after a bare path
    // and "&cursor=abc" after "?q=cat".
    if (!cursor || cursor->isEmpty())
        return {};
    return separator + QStringLiteral("cursor=") + ApiPath::queryComponent(*cursor);
}

} // namespace

QString ApiStickers::packPath(const QString &packId)
{
    return kPacks + QLatin1Char('/') + ApiPath::segment(packId);
}

// Common end of the get, create and rename calls, which differ only in method, path and body.
// Without a body argument the request is made with none, as getStickerPack does.
QCoro::Task<StickerPack> ApiStickers::packAnswer(ApiService &api, QByteArray method, QString path,
                                                 std::optional<QByteArray> body)
{
    const ApiAnswer answer = co_await api.request(method, path, body);
    const QJsonObject pack = object(answer);
    // The web origin is read when the answer is decoded, not when the request is sent, so an
    // origin reloaded in between is the one the pack gets.
    co_return decode(
        [&] { return StickerPack::fromJson(JsonValue::fromQt(pack), {}, AppConfig::webBaseUrl()); });
}

QCoro::Task<ApiStickers::StickerLists> ApiStickers::getStickers(ApiService &api)
{
    const ApiAnswer answer = co_await api.get(kStickers);
    const QJsonObject data = object(answer);
    co_return decode([&] {
        const JsonReader in(JsonValue::fromQt(data));
        StickerLists lists;
        lists.favorites = in.listOr(QStringLiteral("favorites"), &Sticker::fromJson);
        // StickerPack::fromJson also needs the web origin, so a lambda supplies it;
        // Sticker::fromJson fits the reader as it is.
        lists.packs = in.listOr(QStringLiteral("packs"), [](const JsonValue &pack, const QString &path) {
            return StickerPack::fromJson(pack, path, AppConfig::webBaseUrl());
        });
        return lists;
    });
}

QCoro::Task<StickerPack> ApiStickers::getStickerPack(ApiService &api, QString idOrShortName)
{
    // An id and a short name fill the same path segment, so nothing on this side tells them apart.
    const QString path = packPath(idOrShortName);
    StickerPack pack = co_await packAnswer(api, "GET", path);
    co_return pack;
}

QCoro::Task<StickerPack> ApiStickers::createStickerPack(ApiService &api, QString title)
{
    const QByteArray body = JsonBody().add(QStringLiteral("title"), title).text();
    StickerPack pack = co_await packAnswer(api, "POST", kPacks, body);
    co_return pack;
}

QCoro::Task<StickerPack> ApiStickers::renameStickerPack(ApiService &api, QString packId, QString title)
{
    const QString path = packPath(packId);
    const QByteArray body = JsonBody().add(QStringLiteral("title"), title).text();
    // The body holds the title alone, so the rename request names no other property of the pack.
    StickerPack pack = co_await packAnswer(api, "PATCH", path, body);
    co_return pack;
}

QCoro::Task<> ApiStickers::deleteStickerPack(ApiService &api, QString packId)
{
    co_await api.remove(packPath(packId));
}

QCoro::Task<Sticker> ApiStickers::addSticker(ApiService &api, QString packId, QString mediaId,
                                             std::optional<QString> emoji)
{
    JsonBody body;
    body.add(QStringLiteral("media_id"), mediaId);
    // Only an absent emoji leaves the key out; an empty string counts as given and is sent.
    if (emoji)
        body.add(QStringLiteral("emoji"), *emoji);
    const ApiAnswer answer =
        co_await api.request("POST", packPath(packId) + QStringLiteral("/stickers"), body.text());
    const QJsonObject sticker = object(answer);
    co_return decode([&] { return Sticker::fromJson(JsonValue::fromQt(sticker)); });
}

QCoro::Task<> ApiStickers::removeSticker(ApiService &api, QString packId, QString stickerId)
{
    // Pack "p1" and sticker "s2" give "/api/v1/stickers/packs/p1/stickers/s2".
    co_await api.remove(packPath(packId) + QStringLiteral("/stickers/") + ApiPath::segment(stickerId));
}

QCoro::Task<> ApiStickers::setStickerFavorite(ApiService &api, QString stickerId, bool favorite)
{
    // Favourites hang under the stickers root, so the sticker's id is enough and its pack is not
    // named.
    co_await api.request(setOrUnset(favorite),
                         kStickers + QStringLiteral("/favorites/") + ApiPath::segment(stickerId));
}

QCoro::Task<> ApiStickers::setStickerPackInstalled(ApiService &api, QString packId, bool installed)
{
    co_await api.request(setOrUnset(installed), packPath(packId) + QStringLiteral("/installed"));
}

QCoro::Task<Page<Gif>> ApiStickers::searchGifs(ApiService &api, QString query, std::optional<QString> cursor)
{
    // "q" is written even for an empty query, so the path already holds a "?" and the cursor must
    // be joined with "&".
    const QString path = kGifs + QStringLiteral("/search?q=") + ApiPath::queryComponent(query) +
                         cursorQuery(cursor, QLatin1Char('&'));
    Page<Gif> page = co_await api.requestPage<Gif>(path, &fromQtJson<Gif>);
    co_return page;
}

QCoro::Task<Page<Gif>> ApiStickers::trendingGifs(ApiService &api, std::optional<QString> cursor)
{
    // There is no other parameter here, so the cursor itself has to open the query with "?".
    const QString path = kGifs + QStringLiteral("/trending") + cursorQuery(cursor, QLatin1Char('?'));
    Page<Gif> page = co_await api.requestPage<Gif>(path, &fromQtJson<Gif>);
    co_return page;
}

QCoro::Task<Media> ApiStickers::gifMedia(ApiService &api, Gif gif)
{
    // Only the GIF's id is used from the record; the other fields play no part in the request,
    // which carries no body.
    const ApiAnswer answer =
        co_await api.post(kGifs + QLatin1Char('/') + ApiPath::segment(gif.id) + QStringLiteral("/media"));
    const QJsonObject media = object(answer);
    co_return decode([&] { return Media::fromJson(JsonValue::fromQt(media)); });
}
