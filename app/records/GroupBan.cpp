/*
 * Reads one ban from JSON: who was banned, why, when and by whom.
 */
#include "records/GroupBan.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

GroupBan GroupBan::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader user = in.object(u"user"_s);
    GroupBan ban;
    ban.user = PublicUser::fromJson(user.json(), user.path());
    ban.reason = in.optString(u"reason"_s);
    ban.bannedAt = in.time(u"banned_at"_s);
    // An absent "banned_by" leaves the field none; otherwise the nested reader passes on its own
    // path, so errors name the field inside it.
    if (const auto by = in.optObject(u"banned_by"_s))
        ban.bannedBy = PublicUser::fromJson(by->json(), by->path());
    return ban;
}
