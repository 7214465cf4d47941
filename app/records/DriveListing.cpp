/*
 * Reads one page of items together with its cursor and folder trail, converting list elements with
 * their records' own fromJson.
 */
#include "records/DriveListing.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

DriveListing DriveListing::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    DriveListing listing;
    // A missing list reads as empty; p carries the element's path for errors.
    listing.items =
        in.listOr(u"items"_s, [](const JsonValue &v, const QString &p) { return DriveItem::fromJson(v, p); });
    listing.nextCursor = in.optString(u"next_cursor"_s);
    listing.path =
        in.listOr(u"path"_s, [](const JsonValue &v, const QString &p) { return PathCrumb::fromJson(v, p); });
    return listing;
}
