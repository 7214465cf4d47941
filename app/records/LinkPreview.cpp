/*
 * Turns a JSON value into a link card, or into nothing when it has no usable url.
 */
#include "records/LinkPreview.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

std::optional<LinkPreview> LinkPreview::tryParse(const JsonValue &json, const QString &path)
{
    // Settled before the required url is read below. The other fields are optional, so a url alone
    // makes a card.
    if (!json.isObject() || !json["url"].isString())
        return std::nullopt;
    const JsonReader in(json, path);
    LinkPreview preview;
    preview.url = in.string(u"url"_s);
    preview.title = in.optString(u"title"_s);
    preview.description = in.optString(u"description"_s);
    preview.siteName = in.optString(u"site_name"_s);
    preview.imageUrl = in.optString(u"image_url"_s);
    preview.imageWidth = in.optNumber(u"image_width"_s);
    preview.imageHeight = in.optNumber(u"image_height"_s);
    return preview;
}
