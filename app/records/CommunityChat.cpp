/*
 * Parses one chat of a community page; id and type are required here, while ChatPreview accepts a
 * chat without either.
 */
#include "records/CommunityChat.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

CommunityChat CommunityChat::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    CommunityChat chat;
    chat.id = in.string(u"id"_s);
    chat.type = in.string(u"type"_s);
    chat.name = in.optString(u"name"_s);
    chat.avatarUrl = in.optString(u"avatar_url"_s);
    chat.memberCount = in.integerOr(u"member_count"_s, 0);
    chat.isMember = in.boolOr(u"is_member"_s, false);
    // An absent flag reads as false, so joining has to be granted explicitly.
    chat.canJoin = in.boolOr(u"can_join"_s, false);
    in.optString(u"description"_s);
    return chat;
}
