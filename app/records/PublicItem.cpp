/*
 * Reads a shared drive item from JSON into a flat record. The id has no default, size and counts
 * fall back to 0, and the optional members stay empty when not given.
 */
#include "records/PublicItem.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PublicItem PublicItem::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    PublicItem item;
    item.id = in.string(u"id"_s);
    // Only the exact text "folder" makes a folder; an absent kind compares unequal and gives
    // false.
    item.isFolder = in.optString(u"kind"_s) == u"folder"_s;
    item.name = in.stringOr(u"name"_s, QString());
    item.size = in.numberOr(u"size"_s, 0);
    item.mimeType = in.optString(u"mime_type"_s);
    item.thumbnailUrl = in.optString(u"thumbnail_url"_s);
    item.posterUrl = in.optString(u"poster_url"_s);
    in.optNumber(u"duration_seconds"_s);
    item.width = in.optNumber(u"width"_s);
    item.height = in.optNumber(u"height"_s);
    item.createdAt = in.stringOr(u"created_at"_s, QString());
    item.downloadCount = in.numberOr(u"download_count"_s, 0);
    item.viewCount = in.numberOr(u"view_count"_s, 0);
    return item;
}
