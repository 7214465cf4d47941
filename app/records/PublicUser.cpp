#include "records/PublicUser.h"

#include "records/IsoTime.h"
#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PublicUser PublicUser::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

PublicUser PublicUser::fromReader(const JsonReader &in)
{
    PublicUser user;
    user.id = in.string(u"id"_s);
    user.username = in.optString(u"username"_s);
    user.displayName = in.optString(u"display_name"_s);
    user.bio = in.optString(u"bio"_s);
    user.avatarUrl = in.optString(u"avatar_url"_s);
    user.nameColor = in.optString(u"name_color"_s);
    user.personalChannel = PersonalChannel::fromJson(in.value(u"personal_channel"_s));
    // A last-seen text that is no time is dropped rather than failing the user.
    if (const std::optional<QString> lastSeen = in.optString(u"last_seen_at"_s))
        user.lastSeenAt = parseIsoTime(*lastSeen);
    user.isOnline = in.boolOr(u"is_online"_s, false);
    user.phoneNumber = in.optString(u"phone_number"_s);
    user.birthday = in.optString(u"birthday"_s);
    user.links = in.optList(u"links"_s, &ProfileLink::fromJson);
    return user;
}
