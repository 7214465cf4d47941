/*
 * Builds a user from JSON through a static table that pairs each member name with a small function
 * storing its value. fromJson wraps the value in a reader and passes it to fromReader, which runs
 * the table over a fresh user, so both ways in follow the same rules. A new member needs an entry
 * in the table, and its place there decides when it is checked.
 */
#include "records/PublicUser.h"

#include "records/IsoTime.h"
#include "records/JsonFields.h"

using namespace Qt::StringLiterals;

PublicUser PublicUser::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

namespace PublicUserFields {

using Field = JsonFields<PublicUser>::Field;

// The fields in the order a bad user is checked in.
const JsonFields<PublicUser> &fields()
{
    // Built on the first call and reused for later users; the functions capture nothing and write
    // only to the user passed in.
    static const JsonFields<PublicUser> table{
        Field{u"id"_s, [](PublicUser &u, const JsonMember &m) { u.id = m.string(); }},
        Field{u"username"_s, [](PublicUser &u, const JsonMember &m) { u.username = m.optString(); }},
        Field{u"display_name"_s, [](PublicUser &u, const JsonMember &m) { u.displayName = m.optString(); }},
        Field{u"bio"_s, [](PublicUser &u, const JsonMember &m) { u.bio = m.optString(); }},
        Field{u"avatar_url"_s, [](PublicUser &u, const JsonMember &m) { u.avatarUrl = m.optString(); }},
        Field{u"name_color"_s, [](PublicUser &u, const JsonMember &m) { u.nameColor = m.optString(); }},
        Field{u"personal_channel"_s,
              [](PublicUser &u, const JsonMember &m) {
                  // A value without a text id gives none here, which leaves the user without a
                  // channel.
                  u.personalChannel = PersonalChannel::fromJson(m.json());
              }},
        // A last-seen text that is no time is dropped rather than failing the user.
        Field{u"last_seen_at"_s,
              [](PublicUser &u, const JsonMember &m) {
                  // An absent text leaves lastSeenAt empty and skips the parser.
                  if (const std::optional<QString> lastSeen = m.optString())
                      u.lastSeenAt = parseIsoTime(*lastSeen);
              }},
        Field{u"is_online"_s, [](PublicUser &u, const JsonMember &m) { u.isOnline = m.boolOr(false); }},
        Field{u"phone_number"_s, [](PublicUser &u, const JsonMember &m) { u.phoneNumber = m.optString(); }},
        Field{u"birthday"_s, [](PublicUser &u, const JsonMember &m) { u.birthday = m.optString(); }},
        Field{u"links"_s,
              [](PublicUser &u, const JsonMember &m) { u.links = m.optList(&ProfileLink::fromJson); }},
    };
    return table;
}

} // namespace PublicUserFields

PublicUser PublicUser::fromReader(const JsonReader &in)
{
    PublicUser user;
    PublicUserFields::fields().read(in, user);
    return user;
}
