/*
 * Reads one drive entry from JSON leniently: the id is required, and the other fields fall back to
 * none, zero, false or empty text.
 */
#include "records/DriveItem.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

DriveItem DriveItem::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    DriveItem item;
    item.id = in.string(u"id"_s);
    // Exactly "folder" makes a folder; another text or no kind at all reads as a file.
    item.isFolder = in.optString(u"kind"_s) == u"folder"_s;
    item.name = in.stringOr(u"name"_s, QString());
    item.parentId = in.optString(u"parent_id"_s);
    // Anything but JSON true, a wrong type included, counts as false.
    item.starred = in.trueOnly(u"starred"_s);
    item.trashedAt = in.optString(u"trashed_at"_s);
    item.size = in.numberOr(u"size"_s, 0);
    // Unlike the size, an absent count stays none, so it differs from an empty folder's 0.
    item.childCount = in.optNumber(u"child_count"_s);
    // Only an object is a media record; anything else means the item has none.
    if (const JsonValue &media = in.value(u"media"_s); media.isObject())
        item.media = Media::fromJson(media, in.pathOf(u"media"_s));
    item.inChats = in.trueOnly(u"in_chats"_s);
    item.linkCount = in.numberOr(u"link_count"_s, 0);
    in.optString(u"created_at"_s);
    item.updatedAt = in.stringOr(u"updated_at"_s, QString());
    return item;
}
