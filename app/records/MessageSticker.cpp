/*
 * Reads the sticker of a message from JSON and turns it into a pack sticker when its media is
 * there.
 */
#include "records/MessageSticker.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

std::optional<MessageSticker> MessageSticker::tryParse(const JsonValue &json, const QString &path)
{
    // Tested on the raw value, so a missing id gives none before the reader asks for it.
    if (!json.isObject() || !json["id"].isString())
        return std::nullopt;
    const JsonReader in(json, path);
    MessageSticker sticker;
    sticker.id = in.string(u"id"_s);
    sticker.packId = in.stringOr(u"pack_id"_s, u""_s);
    in.optString(u"pack_title"_s);
    in.optString(u"pack_short_name"_s);
    sticker.emoji = Sticker::emojiFrom(in.value(u"emoji"_s));
    if (in.value(u"media"_s).isObject())
        sticker.media = Media::fromJson(in.value(u"media"_s), in.pathOf(u"media"_s));
    return sticker;
}

std::optional<Sticker> MessageSticker::asSticker() const
{
    // Must come before *media, which is undefined on an empty optional.
    if (!media)
        return std::nullopt;
    return Sticker{id, packId, emoji, *media};
}
