/*
 * Fetches a group's members and maps user ids to badges; members without a badge get no entry, and
 * request failures reach the caller.
 */
#include "services/MemberBadges.h"

#include "core/api/ApiGroups.h"

QCoro::Task<QHash<QString, QString>> MemberBadges::load(ApiService &api, QString groupId)
{
    const QList<GroupMember> members = co_await ApiGroups::listGroupMembers(api, groupId);
    QHash<QString, QString> badges;
    for (const GroupMember &member : members) {
        if (const std::optional<QString> badge = member.badge())
            badges.insert(member.user.id, *badge);
    }
    co_return badges;
}
