/*
 * Parses a community's JSON, with empty, false or zero standing in for the optional keys.
 */
#include "records/Community.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Community Community::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Community community;
    community.id = in.string(u"id"_s);
    community.name = in.string(u"name"_s);
    community.description = in.optString(u"description"_s);
    community.isOwner = in.boolOr(u"is_owner"_s, false);
    community.chatCount = in.integerOr(u"chat_count"_s, 0);
    // Not stored, yet required: a community without it fails like one without a name.
    in.string(u"owner_id"_s);
    return community;
}
