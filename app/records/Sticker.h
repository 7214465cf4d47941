#pragma once

#include "records/JsonValue.h"
#include "records/Media.h"

#include <QtCore/QJsonObject>

#include <optional>

// A sticker of a pack, of the favourites or of the recently used list.
struct Sticker {
    QString id;
    QString packId;
    std::optional<QString> emoji;
    Media media;

    static Sticker fromJson(const JsonValue &json, const QString &path = {});
    // The form the recently used stickers are stored in on the device.
    QJsonObject toJson() const;
    // The emoji rule of every sticker reader: a text trimmed, none when blank or
    // not a text; it never fails.
    static std::optional<QString> emojiFrom(const JsonValue &json);
};
