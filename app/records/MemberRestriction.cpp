/*
 * Reads one member's restriction from JSON and lists the permissions it takes away.
 */
#include "records/MemberRestriction.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

MemberRestriction MemberRestriction::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader user = in.object(u"user"_s);
    const JsonReader permissions = in.object(u"permissions"_s);
    MemberRestriction restriction;
    restriction.user = PublicUser::fromJson(user.json(), user.path());
    restriction.permissions = *GroupPermissions::maybeFromJson(permissions.json(), permissions.path());
    if (const std::optional<QDateTime> until = in.optTime(u"until"_s))
        restriction.until = until->toLocalTime();
    // Read for the check alone; the value is dropped.
    in.time(u"created_at"_s);
    return restriction;
}

QStringList MemberRestriction::denied() const
{
    QStringList keys;
    for (const QString &key : GroupPermissions::allKeys()) {
        // A key missing from the values counts as allowed. With a false, b true and c absent, only
        // a is listed.
        if (permissions.values.value(key, true) == false)
            keys.append(key);
    }
    return keys;
}
