#pragma once

#include "core/api/JsonBody.h"
#include "records/Chat.h"
#include "records/GroupMember.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// Who may do what in a group or a channel: the ranks of its roles, which
// actions a member row offers, the rights an admin starts with, and the
// checks of public names and invite options. The server checks every change
// again; these decide only what the client offers.
namespace GroupRules {

// The owner 3, "admin" 2, "moderator" 1, anything else 0.
int rankOf(bool isOwner, const std::optional<QString> &role);
int myRank(const Chat &chat);
int memberRank(const GroupMember &member);

// A person as a list names them: display name, else username, else "Unnamed account".
QString shownName(const PublicUser &user);

// "admin" or "moderator".
bool isStaff(const Chat &chat);
bool canSeeReports(const Chat &chat);

// myId is none while the signed-in user is not known: then no row is mine.
bool isMine(const GroupMember &member, const std::optional<QString> &myId);
bool canRemoveOrBan(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId);
bool canDeleteAll(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId);
bool canEditRights(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId);
bool canEditTags(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId);
// "Edit my title", "Promote to admin" or "Edit admin rights".
QString rightsLabel(const GroupMember &member);

// One entry of a member's menu: the key the page acts on and its label.
struct MenuItem {
    QString key; // "tags", "rights", "delete_all", "remove", "ban"
    QString label;
    bool danger = false;
    bool operator==(const MenuItem &) const = default;
};
// The menu of a group member row, in the order it is shown.
QList<MenuItem> groupMemberMenu(const Chat &chat, const GroupMember &member,
                                const std::optional<QString> &myId);
// The menu of a channel subscriber row: rights, then remove and ban.
QList<MenuItem> channelMemberMenu(const Chat &chat, const GroupMember &member,
                                  const std::optional<QString> &myId);

// The labels of the admin rights and member permissions.
QString rightLabel(const QString &key);
QString permissionLabel(const QString &key);
// The last six permission keys: what a member may do besides sending.
QStringList doPermissionKeys();

// Whether I may switch a right on the admin rights screen.
bool mayGrant(const Chat &chat, const QString &key);
// The rights a member without a rights map starts with for the role.
QHash<QString, bool> startingRights(const Chat &chat, const QString &role);

// The slow-mode choices as (label, seconds; none is off).
struct SlowModeOption {
    QString label;
    std::optional<qint64> seconds;
};
const QList<SlowModeOption> &slowModeOptions();
QString slowModeLabel(const std::optional<qint64> &seconds);

// Why a public name cannot be used, none when it can (empty is private).
// Lengths count UTF-16 units.
std::optional<QString> publicNameProblem(const QString &name);

// The body of invite creation and editing; absent values stay out.
JsonBody inviteOptionsBody(const std::optional<QDateTime> &customExpiry,
                           const std::optional<int> &expiryHours, const std::optional<int> &maxUses,
                           const QString &name, bool requestsApproval);

// The shareable link of an invite code.
QString inviteLink(const QString &code);

} // namespace GroupRules
