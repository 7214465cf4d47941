/*
 * Reads one photo of the history from JSON; the id is the one member without a fallback.
 */
#include "records/ProfilePhoto.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ProfilePhoto ProfilePhoto::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    ProfilePhoto photo{in.string(u"id"_s), in.optString(u"url"_s), in.boolOr(u"is_current"_s, false)};
    in.optString(u"created_at"_s);
    return photo;
}
