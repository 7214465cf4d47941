/*
 * Decides what the signed-in account may do to the members of a chat, and prepares the menus,
 * labels and request values that go with it. Results come from the arguments and from fixed tables
 * built on first use; nothing else is remembered. Ranks from rankOf and rights held in the chat
 * feed the permission checks, and the two menu functions ask those checks before adding an entry,
 * so a changed rule belongs in the check and not in a menu. The remaining functions give starting
 * rights, slow-mode choices, public-name checks and invite options.
 */
#include "services/groups/GroupRules.h"

#include "core/config/AppConfig.h"

#include "records/AdminRights.h"
#include "records/GroupPermissions.h"

#include <QtCore/QJsonValue>

namespace GroupRules {

// The numbers serve only for comparison: owner 3, admin 2, moderator 1, everyone else 0. Ownership
// is tested first and outweighs the role text. A role that is none or unknown equals neither name
// and ends at 0.
int rankOf(bool isOwner, const std::optional<QString> &role)
{
    if (isOwner)
        return 3;
    if (role == QLatin1String("admin"))
        return 2;
    if (role == QLatin1String("moderator"))
        return 1;
    return 0;
}

int myRank(const Chat &chat)
{
    return rankOf(chat->isOwner, chat->myRole);
}

int memberRank(const GroupMember &member)
{
    return rankOf(member.isOwner, member.role);
}

// Each name must be both set and non-empty, so an empty display name falls through to the username
// instead of showing a blank.
QString shownName(const PublicUser &user)
{
    if (user.displayName && !user.displayName->isEmpty())
        return *user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return QStringLiteral("Unnamed account");
}

// Goes by myRole alone and does not look at isOwner, so it is not the same test as myRank above 0.
bool isStaff(const Chat &chat)
{
    return chat->myRole == QLatin1String("admin") || chat->myRole == QLatin1String("moderator");
}

// Either right is enough.
bool canSeeReports(const Chat &chat)
{
    return chat.hasRight(QStringLiteral("delete_messages")) || chat.hasRight(QStringLiteral("ban_users"));
}

// False while the own id is unknown, so the own row is then judged like anyone else's.
bool isMine(const GroupMember &member, const std::optional<QString> &myId)
{
    return myId && member.user.id == *myId;
}

// Acting downwards: never on my own row, only with the right, and only on a
// lower rank.
static bool actsDown(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId,
                     const QString &right)
{
    // The comparison is strict, so equals cannot act on each other: an admin (2) may act on a
    // moderator (1) but not on another admin (2). Nobody outranks an owner (3), which keeps the
    // owner out of reach without a separate test.
    return !isMine(member, myId) && chat.hasRight(right) && memberRank(member) < myRank(chat);
}

bool canRemoveOrBan(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId)
{
    return actsDown(chat, member, myId, QStringLiteral("ban_users"));
}

bool canDeleteAll(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId)
{
    return actsDown(chat, member, myId, QStringLiteral("delete_messages"));
}

bool canEditRights(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId)
{
    // On the own row only an owner gets through, and rightsLabel then offers just the title.
    if (isMine(member, myId))
        return member.isOwner;
    if (member.isOwner || !chat.hasRight(QStringLiteral("add_admins")))
        return false;
    // There is no rank comparison here. An owner may edit everyone else, while others holding
    // add_admins may edit non-admins and those admins they promoted themselves. An admin promoted
    // by somebody else stays closed to them.
    return chat->isOwner || member.role != QLatin1String("admin") || (myId && member.promotedBy == *myId);
}

bool canEditTags(const Chat &chat, const GroupMember &member, const std::optional<QString> &myId)
{
    if (chat->type != QLatin1String("group"))
        return false;
    // Own tags depend on a permission of ordinary members, other people's tags on an admin right,
    // hence can() here and hasRight() below. Rank plays no part in either.
    if (isMine(member, myId))
        return chat.can(QStringLiteral("edit_own_tags"));
    return chat.hasRight(QStringLiteral("ban_users"));
}

QString rightsLabel(const GroupMember &member)
{
    // Must come before the role tests, so that an owner gets the title entry whatever the role
    // text says.
    if (member.isOwner)
        return QStringLiteral("Edit my title");
    if (member.role == QLatin1String("member"))
        return QStringLiteral("Promote to admin");
    return QStringLiteral("Edit admin rights");
}

// Shared by both menus, so the two entries keep the same ids, texts and order in groups and
// channels.
static void appendRemoveAndBan(QList<MenuItem> &items)
{
    items.append({QStringLiteral("remove"), QStringLiteral("Remove")});
    items.append({QStringLiteral("ban"), QStringLiteral("Ban"), true});
}

// The order of the tests is the order of the entries. Each entry depends on its own check, so the
// list may come back empty.
QList<MenuItem> groupMemberMenu(const Chat &chat, const GroupMember &member,
                                const std::optional<QString> &myId)
{
    QList<MenuItem> items;
    if (canEditTags(chat, member, myId))
        items.append({QStringLiteral("tags"),
                      isMine(member, myId) ? QStringLiteral("My tags") : QStringLiteral("Tags")});
    if (canEditRights(chat, member, myId))
        items.append({QStringLiteral("rights"), rightsLabel(member)});
    if (canDeleteAll(chat, member, myId))
        items.append({QStringLiteral("delete_all"), QStringLiteral("Delete all messages")});
    if (canRemoveOrBan(chat, member, myId))
        appendRemoveAndBan(items);
    return items;
}

// Offers neither tags nor deleting all messages, so those checks are not asked for channels.
QList<MenuItem> channelMemberMenu(const Chat &chat, const GroupMember &member,
                                  const std::optional<QString> &myId)
{
    QList<MenuItem> items;
    if (canEditRights(chat, member, myId))
        items.append({QStringLiteral("rights"), rightsLabel(member)});
    if (canRemoveOrBan(chat, member, myId))
        appendRemoveAndBan(items);
    return items;
}

QString rightLabel(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("change_info"), QStringLiteral("Change info")},
        {QStringLiteral("post_messages"), QStringLiteral("Post messages")},
        {QStringLiteral("edit_messages"), QStringLiteral("Edit messages of others")},
        {QStringLiteral("delete_messages"), QStringLiteral("Delete messages")},
        {QStringLiteral("ban_users"), QStringLiteral("Ban users")},
        {QStringLiteral("invite_users"), QStringLiteral("Invite users via link")},
        {QStringLiteral("pin_messages"), QStringLiteral("Pin messages")},
        {QStringLiteral("manage_topics"), QStringLiteral("Manage topics")},
        {QStringLiteral("manage_calls"), QStringLiteral("Manage voice chats")},
        {QStringLiteral("add_admins"), QStringLiteral("Add new admins")},
        {QStringLiteral("remain_anonymous"), QStringLiteral("Remain anonymous")},
    };
    // An unknown key is shown as it is, so a right missing from the table still gets a readable
    // row.
    return labels.value(key, key);
}

QString permissionLabel(const QString &key)
{
    // Kept apart from the admin rights because keys occur in both tables with different texts:
    // change_info reads "Change info" there and "Change group info" here.
    static const QHash<QString, QString> labels{
        {QStringLiteral("send_text"), QStringLiteral("Send text messages")},
        {QStringLiteral("send_photos"), QStringLiteral("Photos")},
        {QStringLiteral("send_videos"), QStringLiteral("Videos")},
        {QStringLiteral("send_gifs"), QStringLiteral("GIFs")},
        {QStringLiteral("send_music"), QStringLiteral("Music")},
        {QStringLiteral("send_voice"), QStringLiteral("Voice messages")},
        {QStringLiteral("send_files"), QStringLiteral("Files")},
        {QStringLiteral("send_polls"), QStringLiteral("Polls")},
        {QStringLiteral("react"), QStringLiteral("Add reactions")},
        {QStringLiteral("add_members"), QStringLiteral("Add members")},
        {QStringLiteral("pin_messages"), QStringLiteral("Pin messages")},
        {QStringLiteral("change_info"), QStringLiteral("Change group info")},
        {QStringLiteral("create_topics"), QStringLiteral("Create topics")},
        {QStringLiteral("edit_own_tags"), QStringLiteral("Edit their own tags")},
    };
    return labels.value(key, key);
}

QStringList doPermissionKeys()
{
    // Cuts the send keys off the front, which works only while allKeys starts with exactly the
    // keys of sendKeys. With 3 send keys out of 5, mid(3) would leave the last two.
    return GroupPermissions::allKeys().mid(GroupPermissions::sendKeys().size());
}

bool mayGrant(const Chat &chat, const QString &key)
{
    return chat->isOwner || chat.hasRight(key);
}

// Proposes every right the account may itself grant, with two exceptions. An owner promoting an
// admin starts with everything on except remain_anonymous; for a moderator add_admins is off as
// well. Each key for the chat's type gets an entry, on or off.
QHash<QString, bool> startingRights(const Chat &chat, const QString &role)
{
    QHash<QString, bool> rights;
    for (const QString &key : AdminRights::keysFor(chat->type)) {
        if (key == QLatin1String("remain_anonymous"))
            rights.insert(key, false);
        else if (key == QLatin1String("add_admins") && role == QLatin1String("moderator"))
            rights.insert(key, false);
        else
            rights.insert(key, mayGrant(chat, key));
    }
    return rights;
}

const QList<SlowModeOption> &slowModeOptions()
{
    // Static, so the returned reference stays valid after the call.
    static const QList<SlowModeOption> options{
        {QStringLiteral("Off"), std::nullopt}, {QStringLiteral("10 seconds"), 10},
        {QStringLiteral("30 seconds"), 30},    {QStringLiteral("1 minute"), 60},
        {QStringLiteral("5 minutes"), 300},    {QStringLiteral("15 minutes"), 900},
        {QStringLiteral("1 hour"), 3600},
    };
    return options;
}

QString slowModeLabel(const std::optional<qint64> &seconds)
{
    if (seconds) {
        // A length must match an option exactly: 300 gives "5 minutes".
        for (const SlowModeOption &option : slowModeOptions())
            if (option.seconds == seconds)
                return option.label;
    }
    return QStringLiteral("Off");
}

// QChar::isLetter would also accept letters such as "é", which a public name may not contain.
static bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Returns the first problem found, or none. "room" is too short, "1room" starts with a digit,
// "room-1" has a forbidden character, and "room_1" passes. Lengths of 5 and 32 are both allowed.
std::optional<QString> publicNameProblem(const QString &name)
{
    // An empty name is not a problem, and has to be let through before the length test would call
    // it too short.
    if (name.isEmpty())
        return std::nullopt;
    if (name.size() < 5)
        return QStringLiteral("A public link needs at least 5 characters.");
    if (name.size() > 32)
        return QStringLiteral("A public link can be at most 32 characters.");
    // front() needs a non-empty string, which the length test above guarantees.
    if (!isAsciiLetter(name.front()))
        return QStringLiteral("A public link must start with a letter.");
    for (QChar c : name) {
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_')
            return QStringLiteral("Only letters, digits and underscores.");
    }
    return std::nullopt;
}

// Builds the options for creating or updating an invite. Values that are not set are left out of
// the body, while requests_approval is always included.
JsonBody inviteOptionsBody(const std::optional<QDateTime> &customExpiry,
                           const std::optional<int> &expiryHours, const std::optional<int> &maxUses,
                           const QString &name, bool requestsApproval)
{
    JsonBody body;
    // A name of nothing but spaces counts as no name.
    if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
        body.add(QStringLiteral("name"), trimmed);
    // An exact expiry wins over a number of hours, so the two are never sent together. It is
    // converted to UTC first: 14:30 at two hours ahead of UTC is sent as 12:30 with a closing Z.
    if (customExpiry)
        body.add(QStringLiteral("expires_at"), customExpiry->toUTC().toString(Qt::ISODateWithMs));
    else if (expiryHours)
        body.add(QStringLiteral("expires_in_hours"), *expiryHours);
    // A limit on uses is dropped when joining needs approval: maxUses 5 with requestsApproval on
    // sends no max_uses.
    if (!requestsApproval && maxUses)
        body.add(QStringLiteral("max_uses"), *maxUses);
    body.add(QStringLiteral("requests_approval"), requestsApproval);
    return body;
}

QString inviteLink(const QString &code)
{
    return AppConfig::inviteLink(code);
}

} // namespace GroupRules
