#pragma once

#include "records/Sticker.h"

#include <QtCore/QList>

#include <optional>

// A pack of stickers with its stickers.
struct StickerPack {
    QString id;
    QString title;
    QString shortName;
    QString ownerId;
    bool isMine = false;
    bool installed = false;
    qint64 count = 0;
    QString link;
    QList<Sticker> stickers;

    // `webBaseUrl` builds the default link; the app passes its web origin.
    static StickerPack fromJson(const JsonValue &json, const QString &path, const QString &webBaseUrl);
    StickerPack copyWith(std::optional<bool> installed, std::optional<QList<Sticker>> stickers = {}) const;
};
