#include "records/Gif.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Gif Gif::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Gif gif;
    gif.id = in.string(u"id"_s);
    const std::optional<QString> previewUrl = in.optString(u"preview_url"_s);
    gif.url = in.string(u"url"_s);
    // Needs url to be read first, since the full GIF stands in for a missing preview.
    gif.previewUrl = previewUrl.value_or(gif.url);
    gif.width = in.numberOr(u"width"_s, 0);
    gif.height = in.numberOr(u"height"_s, 0);
    in.optString(u"mime_type"_s);
    // Read raw so that an empty or non-text address means no MP4 instead of an error.
    const JsonValue &mp4 = in.value(u"mp4_url"_s);
    if (mp4.isString() && !mp4.toString().isEmpty())
        gif.mp4Url = mp4.toString();
    in.optNumber(u"mp4_size"_s);
    return gif;
}
