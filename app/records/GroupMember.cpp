/*
 * Reads a member from JSON and picks the one label shown beside that member.
 */
#include "records/GroupMember.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

GroupMember GroupMember::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader user = in.object(u"user"_s);
    GroupMember member;
    member.user = PublicUser::fromJson(user.json(), user.path());
    member.role = in.string(u"role"_s);
    member.isOwner = in.boolOr(u"is_owner"_s, false);
    member.title = in.optString(u"title"_s);
    member.rights = AdminRights::maybeFromJson(in.value(u"rights"_s), in.pathOf(u"rights"_s));
    member.promotedBy = in.optString(u"promoted_by"_s);
    member.tags = in.stringList(u"tags"_s);
    // Required as a text but not kept.
    in.string(u"joined_at"_s);
    return member;
}

// The first match wins, so a titled owner shows the title, and an untitled owner whose role is
// "admin" shows "owner".
std::optional<QString> GroupMember::badge() const
{
    if (title)
        return title;
    if (isOwner)
        return u"owner"_s;
    // Plain members and unknown roles fall through to no badge.
    if (role == QLatin1String("admin") || role == QLatin1String("moderator"))
        return role;
    return std::nullopt;
}
