#pragma once

#include "records/Sticker.h"

#include <optional>

// The sticker of a sticker message.
struct MessageSticker {
    QString id;
    QString packId;
    std::optional<QString> emoji;
    std::optional<Media> media;

    // None unless the value is an object whose id is a text; a media value that is
    // not an object reads as none.
    static std::optional<MessageSticker> tryParse(const JsonValue &json, const QString &path = {});
    // The pack sticker to keep among the recent ones or send again; none without media.
    std::optional<Sticker> asSticker() const;
};
