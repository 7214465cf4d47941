#pragma once

#include "core/net/Page.h"
#include "records/Gif.h"
#include "records/Media.h"
#include "records/Sticker.h"
#include "records/StickerPack.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The sticker endpoints ("/api/v1/stickers") and the GIF endpoints
// ("/api/v1/gifs"). Sticker pictures are uploaded as media first; only their
// media ids travel here.
class ApiStickers {
public:
    ApiStickers() = delete;

    // The account's favourite stickers and installed packs, read together.
    struct StickerLists {
        QList<Sticker> favorites;
        QList<StickerPack> packs;
    };

    static QCoro::Task<StickerLists> getStickers(ApiService &api);
    // By id or by short name (from a sticker link), with its stickers.
    static QCoro::Task<StickerPack> getStickerPack(ApiService &api, QString idOrShortName);
    static QCoro::Task<StickerPack> createStickerPack(ApiService &api, QString title);
    static QCoro::Task<StickerPack> renameStickerPack(ApiService &api, QString packId, QString title);
    static QCoro::Task<> deleteStickerPack(ApiService &api, QString packId);
    // "emoji" goes along only when given.
    static QCoro::Task<Sticker> addSticker(ApiService &api, QString packId, QString mediaId,
                                           std::optional<QString> emoji = std::nullopt);
    static QCoro::Task<> removeSticker(ApiService &api, QString packId, QString stickerId);
    static QCoro::Task<> setStickerFavorite(ApiService &api, QString stickerId, bool favorite);
    static QCoro::Task<> setStickerPackInstalled(ApiService &api, QString packId, bool installed);

    // `cursor` is the previous page's next cursor, for more of the same list.
    static QCoro::Task<Page<Gif>> searchGifs(ApiService &api, QString query,
                                             std::optional<QString> cursor = std::nullopt);
    static QCoro::Task<Page<Gif>> trendingGifs(ApiService &api, std::optional<QString> cursor = std::nullopt);
    // A media object made from the GIF, for a message to carry.
    static QCoro::Task<Media> gifMedia(ApiService &api, Gif gif);

private:
    static QCoro::Task<StickerPack> packAnswer(ApiService &api, QByteArray method, QString path,
                                               std::optional<QByteArray> body = std::nullopt);
    static QString packPath(const QString &packId);
};
