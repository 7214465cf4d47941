/*
 * Reads stickers from JSON and writes them back as JSON for storage on the device. Both directions
 * use the same keys for the sticker's id, pack, emoji and media.
 */
#include "records/Sticker.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

// Writes an explicit null for a missing value, so the key stays present in the stored object.
QJsonValue orNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<qint64> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

std::optional<QString> Sticker::emojiFrom(const JsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    // Trimming comes before the empty test, so a text of three spaces counts as no emoji.
    const QString emoji = json.toString().trimmed();
    if (emoji.isEmpty())
        return std::nullopt;
    return emoji;
}

Sticker Sticker::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Sticker sticker;
    sticker.id = in.string(u"id"_s);
    sticker.packId = in.string(u"pack_id"_s);
    sticker.emoji = emojiFrom(in.value(u"emoji"_s));
    sticker.media = Media::fromJson(in.object(u"media"_s).json(), in.pathOf(u"media"_s));
    return sticker;
}

QJsonObject Sticker::toJson() const
{
    // Only these nine media fields reach the stored form; a further field that must survive
    // storage has to be added here.
    const QJsonObject mediaObject{
        {u"id"_s, media.id},
        {u"mime_type"_s, media.mimeType},
        {u"file_size"_s, media.fileSize},
        {u"status"_s, media.status},
        {u"url"_s, orNull(media.url)},
        {u"thumbnail_url"_s, orNull(media.thumbnailUrl)},
        {u"created_at"_s, media.createdAt},
        {u"width"_s, orNull(media.width)},
        {u"height"_s, orNull(media.height)},
    };
    return QJsonObject{{u"id"_s, id}, {u"pack_id"_s, packId}, {u"emoji"_s, orNull(emoji)}, {u"media"_s, mediaObject}};
}
