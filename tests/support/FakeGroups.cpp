/*
 * Plays the administration side of groups and channels for tests: members, roles, rights, bans,
 * invites, reports and the action log. The routes bound through chatRoute() share one gate, which
 * finds the caller from the bearer token, then the chat's Admin record, and checks membership
 * before the handler runs. Handlers check rights with holds() or rank(), change the record in
 * place and answer with JSON. FakeConversation keeps its own member list and the chat's texts, so
 * a membership change has to reach both sides, as setMember() and removeLive() see to. A chat
 * without a record here, usually made by manage(), gets 404 from the gated routes.
 */
#include "FakeGroups.h"

#include "FakeConversation.h"
#include "FakeServer.h"

#include <QtCore/QDateTime>
#include <QtTest/QTest>

#include <algorithm>

namespace {

const QString kGroupsChatId = QStringLiteral("chat_id");
const QString kGroupsUserId = QStringLiteral("user_id");
// One fixed time serves as the joined, created and banned time, so these answers do not depend on
// the clock. Only the expiry of an invite is worked out from the current time.
const QString kGroupsStamp = QStringLiteral("2026-12-01T10:00:00Z");

FakeResponse groupForbidden()
{
    return FakeResponse::error(403, QStringLiteral("forbidden"), QStringLiteral("You can't do that here."));
}

// Also the answer for a chat the caller is no member of, so a stranger cannot tell a hidden chat
// from one that does not exist.
FakeResponse groupNotFound()
{
    return FakeResponse::error(404, QStringLiteral("chat_not_found"),
                               QStringLiteral("This chat does not exist."));
}

FakeResponse groupOk()
{
    return FakeResponse::data(QJsonObject{});
}

// The eleven rights, each true: what the owner holds.
QJsonObject ownerRights()
{
    QJsonObject rights;
    for (const char *key :
         {"change_info", "post_messages", "edit_messages", "delete_messages", "ban_users", "invite_users",
          "pin_messages", "manage_topics", "manage_calls", "add_admins", "remain_anonymous"})
        rights.insert(QLatin1String(key), true);
    return rights;
}

} // namespace

FakeGroups::FakeGroups(FakeServer &server, FakeConversation &conv, QObject *parent)
    : QObject(parent), m_server(server), m_conv(conv)
{
    // The route handlers capture `this`, so this object must live as long as the server may still
    // call them.
    install();
}

// Takes the member list from the conversation as it is now, so the chat and its members must be
// set up there first. Calling it again rebuilds the members with default titles, tags and rights
// but keeps the record's permissions, bans, invites and the rest. If ownerId is not among the
// members, the chat has no owner.
void FakeGroups::manage(const QString &chatId, const QString &ownerId)
{
    Admin &admin = m_chats[chatId];
    admin.members.clear();
    for (const QString &userId : m_conv.members(chatId)) {
        Member member;
        member.userId = userId;
        member.isOwner = userId == ownerId;
        // The owner's rights stay unset here: holds() grants an owner everything by the isOwner
        // flag alone.
        member.role = member.isOwner ? QStringLiteral("admin") : QStringLiteral("member");
        admin.members.append(member);
    }
}

// Adds the member on both sides, or replaces the whole record of one already known. A replaced
// member keeps its place in the list, so the cursors of membersPage() still point to the same
// spot.
void FakeGroups::setMember(const QString &chatId, const Member &member)
{
    Admin &admin = m_chats[chatId];
    m_conv.addMember(chatId, member.userId);
    if (Member *known = find(admin, member.userId))
        *known = member;
    else
        admin.members.append(member);
}

// Hands out a copy, so changing it does not change the chat; use setMember() for that. An unknown
// chat reads as one without members and gives nullopt, and no record is created for it.
std::optional<FakeGroups::Member> FakeGroups::member(const QString &chatId, const QString &userId) const
{
    for (const Member &m : m_chats.value(chatId).members)
        if (m.userId == userId)
            return m;
    return std::nullopt;
}

QList<FakeGroups::Member> FakeGroups::members(const QString &chatId) const
{
    return m_chats.value(chatId).members;
}

// Replaces the whole set, unlike setPermissionsRequest(), which merges single keys. A key left out
// falls back to the default of the handler that reads it: "add_members" and "edit_own_tags", for
// example, then count as true.
void FakeGroups::setPermissions(const QString &chatId, const QJsonObject &permissions)
{
    m_chats[chatId].permissions = permissions;
}

void FakeGroups::requestToJoin(const QString &chatId, const QString &userId)
{
    Admin &admin = m_chats[chatId];
    // A repeated request is listed once, because joinRequestsRequest() removes a single entry when
    // it is handled. The event still goes out each time.
    if (!admin.joinRequests.contains(userId))
        admin.joinRequests.append(userId);
    pushChat(chatId, QStringLiteral("chat.join_request"), {{kGroupsChatId, chatId}, {kGroupsUserId, userId}});
}

// Shared by leaving, removing and banning, and open to tests that want a removal without a
// request. A user who is not in the list is no error: nothing is erased, but the event is still
// pushed.
void FakeGroups::removeLive(const QString &chatId, const QString &userId)
{
    Admin &admin = m_chats[chatId];
    admin.members.removeIf([&](const Member &m) { return m.userId == userId; });
    pushChat(chatId, QStringLiteral("chat.member_removed"),
             {{kGroupsChatId, chatId}, {kGroupsUserId, userId}});
    // Comes after the push, so the conversation still lists the user while the event about the
    // removal goes out.
    m_conv.removeMember(chatId, userId);
}

void FakeGroups::deleteLive(const QString &chatId)
{
    // The push comes first, while the conversation still knows the chat and its members. After the
    // next two lines there is nobody left to tell.
    pushChat(chatId, QStringLiteral("chat.removed"), {{kGroupsChatId, chatId}});
    // Destroys the Admin record. A handler that calls deleteLive() must not touch its `admin`
    // reference afterwards.
    m_chats.remove(chatId);
    m_conv.removeChat(chatId);
}

void FakeGroups::addReport(const QString &chatId, const QJsonObject &report)
{
    m_chats[chatId].reports.append(report);
}

// Answers the member page requests that listMembers() parked while holdPages was set, oldest first
// or newest first, and returns how many the server could still answer. With newestFirst a test can
// make pages arrive in the wrong order.
int FakeGroups::releaseHeldPages(bool newestFirst)
{
    // The list is emptied before the loop because qWait() below runs the event loop: a request
    // that arrives meanwhile may be parked in m_held, and it must not change the list being
    // walked. It waits for the next release.
    QList<Held> held = std::exchange(m_held, {});
    if (newestFirst)
        std::reverse(held.begin(), held.end());
    int answered = 0;
    for (const Held &h : held) {
        // The page is built now, not when the request came in, so it shows any member added or
        // removed in between.
        answered += m_server.answerPending(h.requestId, membersPage(h.chatId, h.after)) ? 1 : 0;
        // Each answer arrives before the next goes out.
        QTest::qWait(50);
    }
    return answered;
}

// ---- look-ups ----------------------------------------------------------------------------------

std::optional<QString> FakeGroups::userOf(const FakeRequest &request) const
{
    const QByteArray auth = request.header("Authorization");
    if (!auth.startsWith("Bearer "))
        return std::nullopt;
    // "Bearer " is 7 characters long, so mid(7) leaves just the token.
    return m_conv.userOfToken(QString::fromUtf8(auth.mid(7)));
}

// The pointer leads into admin.members and is good only until that list grows, shrinks or is
// replaced. Callers that write through it must do so before they add or remove members.
FakeGroups::Member *FakeGroups::find(Admin &admin, const QString &userId)
{
    for (Member &m : admin.members)
        if (m.userId == userId)
            return &m;
    return nullptr;
}

// The owner holds every right, whatever is asked. Anyone else needs a rights object with this key
// set to true: an "admin" without one ranks 2 in rank() but holds nothing here. A user who is not
// a member holds nothing either.
bool FakeGroups::holds(const Admin &admin, const QString &chatId, const QString &userId,
                       const QString &right) const
{
    Q_UNUSED(chatId);
    for (const Member &m : admin.members) {
        if (m.userId != userId)
            continue;
        return m.isOwner || (m.rights && m.rights->value(right).toBool());
    }
    return false;
}

// Gives 3 for the owner, 2 for an admin, 1 for a moderator and 0 for a plain member or a stranger.
// Callers refuse when the target's rank is equal or higher, so an admin cannot remove another
// admin (2 >= 2) but can remove a moderator (1 >= 2 is false).
int FakeGroups::rank(const Admin &admin, const QString &userId) const
{
    for (const Member &m : admin.members) {
        if (m.userId != userId)
            continue;
        // Checked before the role, because the owner's role is "admin" too and would otherwise
        // give 2.
        if (m.isOwner)
            return 3;
        return m.role == QLatin1String("admin") ? 2 : m.role == QLatin1String("moderator") ? 1 : 0;
    }
    return 0;
}

bool FakeGroups::isChannel(const QString &chatId) const
{
    // Asked without a user, since the type does not depend on who looks.
    return m_conv.chatJson(chatId, {}).value(QStringLiteral("type")).toString() == QLatin1String("channel");
}

// Title, rights and promoter are left out when unset rather than sent as null, so a client can
// tell "no rights object" from an empty one.
QJsonObject FakeGroups::memberJson(const Member &member) const
{
    QJsonObject json{{QStringLiteral("user"), m_conv.publicUser(member.userId)},
                     {QStringLiteral("role"), member.role},
                     {QStringLiteral("joined_at"), kGroupsStamp},
                     {QStringLiteral("is_owner"), member.isOwner},
                     {QStringLiteral("tags"), QJsonArray::fromStringList(member.tags)}};
    if (member.title)
        json.insert(QStringLiteral("title"), *member.title);
    if (member.rights)
        json.insert(QStringLiteral("rights"), *member.rights);
    if (member.promotedBy)
        json.insert(QStringLiteral("promoted_by"), *member.promotedBy);
    return json;
}

// Builds the chat as one user sees it: the conversation's JSON, then what all members share, then
// the "my_" fields of this user. Someone who is not in the member list gets the shared part
// without those fields.
QJsonObject FakeGroups::chatFor(const QString &chatId, const QString &userId) const
{
    QJsonObject json = m_conv.chatJson(chatId, userId);
    const Admin admin = m_chats.value(chatId);
    json.insert(QStringLiteral("member_count"), admin.members.size());
    json.insert(QStringLiteral("permissions"), admin.permissions);
    if (!admin.reactions.isEmpty())
        json.insert(QStringLiteral("reaction_settings"), admin.reactions);
    // Starts from the chat's permissions and can only lose some. If the chat allows "a" and "b"
    // and the user's restriction says a: false, b: true, the result is a: false, b: true. A true
    // in the restriction never grants what the chat denies.
    QJsonObject mine = admin.permissions;
    const QJsonObject restricted =
        admin.restrictions.value(userId).value(QStringLiteral("permissions")).toObject();
    for (auto it = restricted.begin(); it != restricted.end(); ++it)
        if (!it.value().toBool())
            mine.insert(it.key(), false);
    for (const Member &m : admin.members) {
        if (m.userId != userId)
            continue;
        json.insert(QStringLiteral("my_role"), m.role);
        json.insert(QStringLiteral("is_owner"), m.isOwner);
        if (m.isOwner)
            json.insert(QStringLiteral("my_rights"), ownerRights());
        else if (m.rights)
            json.insert(QStringLiteral("my_rights"), *m.rights);
        if (m.title)
            json.insert(QStringLiteral("my_title"), *m.title);
        // Staff are never held back by the members' permissions.
        json.insert(QStringLiteral("my_permissions"),
                    m.role == QLatin1String("member") ? mine : QJsonObject());
    }
    return json;
}

// Cuts one page out of the member list, starting behind the member named by `after`. With 5
// members and a pageSize of 2, the first page holds members 0 and 1 and gives member 1 as cursor,
// the next holds 2 and 3 with cursor 3, and the last holds 4 with an empty cursor.
FakeResponse FakeGroups::membersPage(const QString &chatId, const QString &after) const
{
    // The cursor names the last member of the page before, as a real server's
    // opaque cursor does: a page asked for after the list changed starts
    // wherever that member stands now.
    const QList<Member> all = m_chats.value(chatId).members;
    // Stays 0 when the cursor is empty, and also when its member has left the list: paging then
    // starts from the top again.
    int offset = 0;
    if (!after.isEmpty()) {
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).userId == after)
                offset = i + 1;
    }
    QJsonArray items;
    for (int i = offset; i < all.size() && i < offset + pageSize; ++i)
        items.append(memberJson(all.at(i)));
    // The index of the last member on this page. For an empty list it is -1, and the test below (0
    // < 0) fails before all.at() could be reached. pageSize must be at least 1 for the same
    // reason.
    const int last = std::min(int(all.size()), offset + pageSize) - 1;
    return FakeResponse::page(items, last + 1 < all.size() ? all.at(last).userId : QString());
}

void FakeGroups::pushChat(const QString &chatId, const QString &event, const QJsonObject &data)
{
    m_conv.pushToChat(chatId, event, data);
}

// ---- routes ------------------------------------------------------------------------------------

void FakeGroups::chatRoute(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_server.route(method, pattern, [this, handler](const FakeRequest &r) {
        const std::optional<QString> me = userOf(r);
        if (!me)
            return FakeResponse::error(401, QStringLiteral("unauthorized"), QStringLiteral("Sign in again."));
        const QString chatId = r.param(QStringLiteral("id"));
        const auto it = m_chats.find(chatId);
        if (it == m_chats.end())
            return groupNotFound();
        // Subscribing is what a stranger does; everything else needs a member.
        if (handler != &FakeGroups::subscribe && !find(*it, *me))
            return groupNotFound();
        // *it is the stored record, not a copy, so what the handler changes stays for later
        // requests.
        return (this->*handler)(r, *me, *it);
    });
}

// The names in braces are the ones the handlers read with r.param(), so pattern and handler must
// change together. Several patterns share one handler, which then tells them apart by method, path
// or the presence of a parameter.
void FakeGroups::install()
{
    const QString chat = QStringLiteral("/api/v1/chats/{id}");
    const QString group = QStringLiteral("/api/v1/groups/{id}");
    const QString channel = QStringLiteral("/api/v1/channels/{id}");
    // The conversation's own look-up answers chats nobody administers.
    m_server.route("GET", chat, [this](const FakeRequest &r) {
        const std::optional<QString> me = userOf(r);
        const QString chatId = r.param(QStringLiteral("id"));
        const QJsonObject base = me ? m_conv.chatJson(chatId, *me) : QJsonObject();
        if (!me || base.isEmpty() || !m_conv.members(chatId).contains(*me))
            return groupNotFound();
        return FakeResponse::data(m_chats.contains(chatId) ? chatFor(chatId, *me) : base);
    });
    chatRoute("GET", group + QStringLiteral("/members"), &FakeGroups::listMembers);
    chatRoute("POST", group + QStringLiteral("/members"), &FakeGroups::addMember);
    chatRoute("DELETE", group + QStringLiteral("/members/{uid}"), &FakeGroups::removeMember);
    chatRoute("DELETE", channel + QStringLiteral("/subscribers/{uid}"), &FakeGroups::removeMember);
    chatRoute("GET", channel + QStringLiteral("/subscribers"), &FakeGroups::subscribers);
    chatRoute("GET", channel + QStringLiteral("/similar"), &FakeGroups::similarChannels);
    chatRoute("POST", channel + QStringLiteral("/subscribe"), &FakeGroups::subscribe);
    // Groups and channels offer the same calls under their own paths, so each is bound twice to
    // the same handlers.
    for (const QString &kind : {group, channel}) {
        chatRoute("PATCH", kind, &FakeGroups::updateInfo);
        chatRoute("DELETE", kind, &FakeGroups::deleteChat);
        // The handler itself sorts out the methods, so "*" lets one route cover reading, adding
        // and deleting.
        chatRoute("*", kind + QStringLiteral("/bans"), &FakeGroups::banRequest);
        chatRoute("*", kind + QStringLiteral("/bans/{uid}"), &FakeGroups::banRequest);
        chatRoute("*", kind + QStringLiteral("/invites"), &FakeGroups::invitesRequest);
        chatRoute("*", kind + QStringLiteral("/invites/{code}"), &FakeGroups::invitesRequest);
    }
    chatRoute("PUT", chat + QStringLiteral("/welcome"), &FakeGroups::welcome);
    chatRoute("PUT", chat + QStringLiteral("/avatar"), &FakeGroups::avatar);
    chatRoute("PUT", chat + QStringLiteral("/controls"), &FakeGroups::controls);
    chatRoute("PUT", chat + QStringLiteral("/forum"), &FakeGroups::chatSwitch);
    chatRoute("PUT", chat + QStringLiteral("/history-visibility"), &FakeGroups::chatSwitch);
    chatRoute("PUT", chat + QStringLiteral("/direct-messages"), &FakeGroups::chatSwitch);
    chatRoute("PUT", chat + QStringLiteral("/username"), &FakeGroups::username);
    chatRoute("PUT", chat + QStringLiteral("/admins/{uid}"), &FakeGroups::setAdmin);
    chatRoute("POST", chat + QStringLiteral("/owner"), &FakeGroups::transfer);
    chatRoute("PUT", chat + QStringLiteral("/permissions"), &FakeGroups::setPermissionsRequest);
    chatRoute("GET", chat + QStringLiteral("/restrictions"), &FakeGroups::restrictionsRequest);
    chatRoute("*", chat + QStringLiteral("/restrictions/{uid}"), &FakeGroups::restrictionsRequest);
    chatRoute("DELETE", chat + QStringLiteral("/members/{uid}/messages"), &FakeGroups::deleteAll);
    chatRoute("GET", chat + QStringLiteral("/join-requests"), &FakeGroups::joinRequestsRequest);
    chatRoute("*", chat + QStringLiteral("/join-requests/{uid}"), &FakeGroups::joinRequestsRequest);
    chatRoute("GET", chat + QStringLiteral("/reports"), &FakeGroups::reportsRequest);
    chatRoute("GET", chat + QStringLiteral("/reports/count"), &FakeGroups::reportsRequest);
    chatRoute("POST", chat + QStringLiteral("/reports/{rid}/resolve"), &FakeGroups::reportsRequest);
    chatRoute("GET", chat + QStringLiteral("/recent-actions"), &FakeGroups::recentActions);
    chatRoute("PUT", chat + QStringLiteral("/members/{uid}/tags"), &FakeGroups::memberTags);
    chatRoute("PUT", chat + QStringLiteral("/reaction-settings"), &FakeGroups::reactionSettings);
}

// Replaces the settings as a whole. An "allowed" list from before is gone if the new body does not
// bring one, so switching away from a chosen list leaves no old reactions behind.
FakeResponse FakeGroups::reactionSettings(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (!holds(admin, r.param(QStringLiteral("id")), me, QStringLiteral("change_info")))
        return groupForbidden();
    const QJsonObject body = r.jsonObject();
    QJsonObject kept{{QStringLiteral("mode"), body.value(QStringLiteral("mode"))},
                     {QStringLiteral("max_per_message"), body.value(QStringLiteral("max_per_message"))}};
    if (body.contains(QStringLiteral("allowed")))
        kept.insert(QStringLiteral("allowed"), body.value(QStringLiteral("allowed")));
    admin.reactions = kept;
    return FakeResponse::data(QJsonObject{{QStringLiteral("reaction_settings"), kept}});
}

// Members edit their own tags if the chat's "edit_own_tags" permission is true or unset; for
// somebody else's tags "ban_users" is needed. Channels have no tags, so there even the owner is
// refused.
FakeResponse FakeGroups::memberTags(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const QString userId = r.param(QStringLiteral("uid"));
    Member *member = find(admin, userId);
    if (!member)
        return groupNotFound();
    const bool allowed = userId == me ? admin.permissions.value(QStringLiteral("edit_own_tags")).toBool(true)
                                      : holds(admin, chatId, me, QStringLiteral("ban_users"));
    if (!allowed || isChannel(chatId))
        return groupForbidden();
    // Collected apart and stored only after all checks, so a refused request leaves the old tags
    // as they were. 24 characters and 5 tags still pass; 25 characters or 6 tags do not.
    QStringList tags;
    for (const QJsonValue &tag : r.jsonObject().value(QStringLiteral("tags")).toArray()) {
        // Counted roughly in code points: the tests' tags are plain or single emoji.
        if (tag.toString().toUcs4().size() > 24)
            return FakeResponse::error(400, QStringLiteral("invalid_tags"),
                                       QStringLiteral("A tag is too long."));
        tags.append(tag.toString());
    }
    if (tags.size() > 5)
        return FakeResponse::error(400, QStringLiteral("invalid_tags"), QStringLiteral("Too many tags."));
    member->tags = tags;
    return FakeResponse::data(memberJson(*member));
}

// Puts the entry in front, so a test that adds entries in order of time gets a log with the newest
// first.
void FakeGroups::addLogEntry(const QString &chatId, const QJsonObject &entry)
{
    m_chats[chatId].log.prepend(entry);
}

// Filters first and pages second, so a page is filled with wanted entries only. The cursor is the
// id of the last entry sent and must be used with the same `actions`: an id that the filter drops
// is not found, and paging starts from the top.
FakeResponse FakeGroups::logPage(const QString &chatId, const QString &actions, const QString &after) const
{
    // An empty filter has to become an empty list, because splitting an empty string gives one
    // empty entry, and that would match no action.
    const QStringList kinds = actions.isEmpty() ? QStringList() : actions.split(QLatin1Char(','));
    QJsonArray wanted;
    for (const QJsonValue &entry : m_chats.value(chatId).log)
        if (kinds.isEmpty() || kinds.contains(entry.toObject().value(QStringLiteral("action")).toString()))
            wanted.append(entry);
    int offset = 0;
    if (!after.isEmpty())
        for (int i = 0; i < wanted.size(); ++i)
            if (wanted.at(i).toObject().value(QStringLiteral("id")).toString() == after)
                offset = i + 1;
    QJsonArray items;
    for (int i = offset; i < wanted.size() && i < offset + logPageSize; ++i)
        items.append(wanted.at(i));
    // The same arithmetic as in membersPage(): with 3 wanted entries and a logPageSize of 2, the
    // first page ends at index 1 and gives a cursor (2 < 3); the second ends at index 2 and gives
    // none (3 < 3 is false).
    const int last = std::min(int(wanted.size()), offset + logPageSize) - 1;
    return FakeResponse::page(items, last + 1 < wanted.size()
                                         ? wanted.at(last).toObject().value(QStringLiteral("id")).toString()
                                         : QString());
}

FakeResponse FakeGroups::recentActions(const FakeRequest &r, const QString &me, Admin &admin)
{
    // Admins and moderators read the log.
    const QString chatId = r.param(QStringLiteral("id"));
    if (rank(admin, me) < 1)
        return groupForbidden();
    const QString actions = r.queryItem(QStringLiteral("actions"));
    const QString after = r.queryItem(QStringLiteral("cursor"));
    // Parks the request with its filter and cursor, which releaseHeldLog() needs to build the page
    // later. Rights were checked above and are not checked again on release.
    if (holdLog) {
        m_heldLog.append({r.id, chatId, actions, after});
        return FakeResponse::later();
    }
    return logPage(chatId, actions, after);
}

// Answers one parked request, so a test can choose the order. The index must be valid, and
// takeAt() moves the later ones down: after releasing 0, the former 1 is the new 0. The page shows
// the log as it is at release.
void FakeGroups::releaseHeldLog(int index)
{
    const HeldLog held = m_heldLog.takeAt(index);
    m_server.answerPending(held.requestId, logPage(held.chatId, held.actions, held.after));
}

// Serves two kinds of request: with "q" a search that is answered at once as a plain list, without
// it a page with a cursor. Only pages can be held back by holdPages.
FakeResponse FakeGroups::listMembers(const FakeRequest &r, const QString &, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (r.hasQueryItem(QStringLiteral("q"))) {
        // Query and names are both lowered, so case does not matter, and a match anywhere in the
        // name or the username counts. An empty query matches everybody.
        const QString q = r.queryItem(QStringLiteral("q")).toLower();
        // A missing or unreadable limit reads as 0, and the search then finds nothing, so callers
        // have to send one.
        const int limit = r.queryItem(QStringLiteral("limit")).toInt();
        QJsonArray found;
        for (const Member &m : std::as_const(admin.members)) {
            const QJsonObject user = m_conv.publicUser(m.userId);
            const QString name = user.value(QStringLiteral("display_name")).toString().toLower();
            const QString username = user.value(QStringLiteral("username")).toString().toLower();
            if ((name.contains(q) || username.contains(q)) && found.size() < limit)
                found.append(memberJson(m));
        }
        return FakeResponse::data(found);
    }
    const QString after = r.queryItem(QStringLiteral("cursor"));
    if (holdPages) {
        m_held.append({r.id, chatId, after});
        return FakeResponse::later();
    }
    return membersPage(chatId, after);
}

// Plain members may add others unless "add_members" is false; moderators and above always may. The
// new member starts with the defaults of Member and is entered on both sides by setMember().
FakeResponse FakeGroups::addMember(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const bool allowed =
        admin.permissions.value(QStringLiteral("add_members")).toBool(true) || rank(admin, me) > 0;
    if (!allowed)
        return groupForbidden();
    const QString userId = r.jsonObject().value(kGroupsUserId).toString();
    if (find(admin, userId))
        return FakeResponse::error(409, QStringLiteral("already_member"),
                                   QStringLiteral("Already in the group."));
    Member added;
    added.userId = userId;
    setMember(chatId, added);
    return FakeResponse::data(memberJson(added));
}

// Handles groups and channels alike, and leaving as well as removing. To leave, a user needs no
// right. To remove somebody else takes "ban_users" and a higher rank than the target's, so a
// moderator (1) can remove a member (0) but not another moderator.
FakeResponse FakeGroups::removeMember(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const QString userId = r.param(QStringLiteral("uid"));
    if (!find(admin, userId))
        return FakeResponse::error(404, QStringLiteral("not_member"), QStringLiteral("Not a member."));
    const bool leaving = userId == me;
    if (!leaving &&
        (!holds(admin, chatId, me, QStringLiteral("ban_users")) || rank(admin, userId) >= rank(admin, me)))
        return groupForbidden();
    removeLive(chatId, userId);
    return groupOk();
}

// In a group, a member without rights may change the texts as long as the "change_info" permission
// is true or unset. In a channel only the right counts, because subscribers must not rename it.
FakeResponse FakeGroups::updateInfo(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const bool allowed = isChannel(chatId)
                             ? holds(admin, chatId, me, QStringLiteral("change_info"))
                             : holds(admin, chatId, me, QStringLiteral("change_info")) ||
                                   admin.permissions.value(QStringLiteral("change_info")).toBool(true);
    if (!allowed)
        return groupForbidden();
    const QJsonObject body = r.jsonObject();
    // A key missing from the body gives an undefined value, which QJsonObject does not store, so
    // updateChat() is handed only the fields that were sent.
    m_conv.updateChat(chatId, {{QStringLiteral("name"), body.value(QStringLiteral("name"))},
                               {QStringLiteral("description"), body.value(QStringLiteral("description"))}});
    return FakeResponse::data(chatFor(chatId, me));
}

// Only the owner ranks 3, so no right an admin holds is enough.
FakeResponse FakeGroups::deleteChat(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (rank(admin, me) < 3)
        return groupForbidden();
    // `admin` no longer exists after this call, which is why the answer carries nothing from it.
    deleteLive(r.param(QStringLiteral("id")));
    return groupOk();
}

// Sends all subscribers at once, without pages and without looking at holdPages.
FakeResponse FakeGroups::subscribers(const FakeRequest &, const QString &, Admin &admin)
{
    QJsonArray all;
    for (const Member &m : std::as_const(admin.members))
        all.append(memberJson(m));
    return FakeResponse::data(all);
}

FakeResponse FakeGroups::similarChannels(const FakeRequest &, const QString &, Admin &)
{
    return FakeResponse::data(similar);
}

// The one handler chatRoute() lets strangers reach, so `me` may not be in the member list yet. The
// answer is built after setMember(), so it already has the new member_count and the caller's own
// role.
FakeResponse FakeGroups::subscribe(const FakeRequest &r, const QString &me, Admin &)
{
    const QString chatId = r.param(QStringLiteral("id"));
    Member joined;
    joined.userId = me;
    setMember(chatId, joined);
    return FakeResponse::data(chatFor(chatId, me));
}

FakeResponse FakeGroups::welcome(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("change_info")))
        return groupForbidden();
    // A refusal set by the test is used up by one request: exchange() clears it, so a second try
    // goes through. It stands behind the rights check, so a forbidden request does not use it up.
    // Without a "status" the answer is 400.
    if (const std::optional<QJsonObject> refusal = std::exchange(refuseWelcome, std::nullopt))
        return FakeResponse::error(refusal->value(QStringLiteral("status")).toInt(400),
                                   refusal->value(QStringLiteral("code")).toString(),
                                   refusal->value(QStringLiteral("message")).toString());
    const QJsonValue message = r.jsonObject().value(QStringLiteral("message"));
    m_conv.updateChat(chatId, {{QStringLiteral("welcome_message"), message}});
    return FakeResponse::data(QJsonObject{{QStringLiteral("welcome_message"), message}});
}

// A null media_id takes the picture away by storing null as avatar_url; an id such as "m1" becomes
// "/media/m1".
FakeResponse FakeGroups::avatar(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("change_info")))
        return groupForbidden();
    const QJsonValue media = r.jsonObject().value(QStringLiteral("media_id"));
    m_conv.updateChat(
        chatId, {{QStringLiteral("avatar_url"),
                  media.isNull() ? QJsonValue() : QJsonValue(QStringLiteral("/media/") + media.toString())}});
    return FakeResponse::data(chatFor(chatId, me));
}

// The two main controls must come in every request, even if only one changes. The body is then
// stored and sent back as it came, so any further key in it ends up in the chat too.
FakeResponse FakeGroups::controls(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const QJsonObject body = r.jsonObject();
    if (!body.contains(QStringLiteral("join_approval")) ||
        !body.contains(QStringLiteral("slow_mode_seconds")))
        return FakeResponse::error(400, QStringLiteral("invalid_body"),
                                   QStringLiteral("Both controls are needed."));
    // Approval and slow mode alone are for those who invite or ban; the
    // switches beside them need "change_info".
    const bool onlyTheTwo = body.keys().size() == 2;
    const bool allowed = holds(admin, chatId, me, QStringLiteral("change_info")) ||
                         (onlyTheTwo && (holds(admin, chatId, me, QStringLiteral("invite_users")) ||
                                         holds(admin, chatId, me, QStringLiteral("ban_users"))));
    if (!allowed)
        return groupForbidden();
    m_conv.updateChat(chatId, body);
    return FakeResponse::data(body);
}

// One handler for three switches, told apart by the end of the path. The last branch takes
// whatever the first two do not, so a further route bound here needs its own branch before it.
FakeResponse FakeGroups::chatSwitch(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("change_info")))
        return groupForbidden();
    const QJsonObject body = r.jsonObject();
    const QString path = r.path;
    if (path.endsWith(QLatin1String("/forum")))
        m_conv.updateChat(chatId, {{QStringLiteral("is_forum"), body.value(QStringLiteral("enabled"))}});
    else if (path.endsWith(QLatin1String("/history-visibility")))
        m_conv.updateChat(chatId,
                          {{QStringLiteral("history_visible"), body.value(QStringLiteral("visible"))}});
    else {
        // This switch is sent in as "enabled" but answered under its stored name; the other two
        // send the body back unchanged.
        const QJsonObject state{{QStringLiteral("direct_messages"), body.value(QStringLiteral("enabled"))}};
        m_conv.updateChat(chatId, state);
        return FakeResponse::data(state);
    }
    return FakeResponse::data(body);
}

// Gives the chat a public name or, with null, makes it private again. Name, link and visibility
// are written together, so they cannot contradict each other.
FakeResponse FakeGroups::username(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("change_info")))
        return groupForbidden();
    const QJsonValue name = r.jsonObject().value(QStringLiteral("username"));
    // A fixed name lets tests bring about the conflict without a second chat. A null name reads as
    // an empty string here, so it passes both checks.
    if (name.toString() == QLatin1String("taken_name"))
        return FakeResponse::error(409, QStringLiteral("username_taken"), QStringLiteral("Taken."));
    if (name.toString().startsWith(QLatin1String("admin")))
        return FakeResponse::error(400, QStringLiteral("invalid_username"), QStringLiteral("Not allowed."));
    const QJsonObject answer = name.isNull()
                                   ? QJsonObject{{QStringLiteral("username"), QJsonValue()},
                                                 {QStringLiteral("public_link"), QJsonValue()},
                                                 {QStringLiteral("visibility"), QStringLiteral("private")}}
                                   : QJsonObject{{QStringLiteral("username"), name},
                                                 {QStringLiteral("public_link"),
                                                  QStringLiteral("https://kestrano.test/") + name.toString()},
                                                 {QStringLiteral("visibility"), QStringLiteral("public")}};
    m_conv.updateChat(chatId, answer);
    return FakeResponse::data(answer);
}

// Promotes, demotes and edits staff. Owners may edit their own entry, and nobody else may edit
// theirs or the owner's. For others it takes "add_admins", and an admin who is not the owner can
// change an existing admin only if they promoted that one: if A promoted B, then C is refused for
// B.
FakeResponse FakeGroups::setAdmin(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    const QString userId = r.param(QStringLiteral("uid"));
    Member *target = find(admin, userId);
    if (!target)
        return FakeResponse::error(404, QStringLiteral("not_member"), QStringLiteral("Not a member."));
    const bool own = userId == me;
    const bool allowed = own ? target->isOwner
                             : !target->isOwner && holds(admin, chatId, me, QStringLiteral("add_admins")) &&
                                   (rank(admin, me) == 3 || target->role != QLatin1String("admin") ||
                                    target->promotedBy == me);
    if (!allowed)
        return groupForbidden();
    const QJsonObject body = r.jsonObject();
    const QString role = body.value(QStringLiteral("role")).toString();
    // The owner's role never changes here; only transfer() moves ownership.
    if (!target->isOwner)
        target->role = role;
    // Rights that are sent replace the old ones completely. Without them a demotion to "member"
    // clears the rights, while any other role leaves them as they were.
    if (body.contains(QStringLiteral("rights")))
        target->rights = body.value(QStringLiteral("rights")).toObject();
    else if (role == QLatin1String("member"))
        target->rights.reset();
    // A missing title means "leave it", a null title means "remove it", so the two cases must stay
    // apart.
    if (body.contains(QStringLiteral("title"))) {
        const QJsonValue title = body.value(QStringLiteral("title"));
        target->title = title.isNull() ? std::nullopt : std::optional<QString>(title.toString());
    }
    // The first promoter is kept: a later edit by the owner does not take the admin over. Demotion
    // clears the field, so the next promotion sets it anew.
    if (role != QLatin1String("member") && !target->isOwner && !target->promotedBy)
        target->promotedBy = me;
    if (role == QLatin1String("member"))
        target->promotedBy.reset();
    return FakeResponse::data(memberJson(*target));
}

// Needs the owner and the password the test has set. Both checks and the look-up of the new owner
// come before any change, so a refused transfer leaves the ownership where it was.
FakeResponse FakeGroups::transfer(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (rank(admin, me) < 3)
        return groupForbidden();
    const QJsonObject body = r.jsonObject();
    if (body.value(QStringLiteral("password")).toString() != password)
        return FakeResponse::error(400, QStringLiteral("invalid_password"),
                                   QStringLiteral("Wrong password."));
    Member *next = find(admin, body.value(kGroupsUserId).toString());
    if (!next)
        return FakeResponse::error(404, QStringLiteral("not_member"), QStringLiteral("Not a member."));
    Member *owner = find(admin, me);
    // Clearing comes before setting, so owners who name themselves stay the owner. The old owner
    // keeps the role "admin", falls from rank 3 to 2, and from now on has only the rights in their
    // own record.
    owner->isOwner = false;
    next->isOwner = true;
    next->role = QStringLiteral("admin");
    pushChat(r.param(QStringLiteral("id")), QStringLiteral("chat.updated"),
             {{kGroupsChatId, r.param(QStringLiteral("id"))}});
    return groupOk();
}

FakeResponse FakeGroups::setPermissionsRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (!holds(admin, r.param(QStringLiteral("id")), me, QStringLiteral("ban_users")))
        return groupForbidden();
    const QJsonObject changes = r.jsonObject().value(QStringLiteral("permissions")).toObject();
    // Merges key by key: with a: true, b: true stored, sending b: false gives a: true, b: false.
    // The answer carries the full set, not just the changes.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        admin.permissions.insert(it.key(), it.value());
    return FakeResponse::data(QJsonObject{{QStringLiteral("permissions"), admin.permissions}});
}

// GET lists all restrictions, DELETE lifts one, and any other method sets one. chatFor() reads the
// stored "permissions" to work out my_permissions, so this key must keep its name.
FakeResponse FakeGroups::restrictionsRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (!holds(admin, r.param(QStringLiteral("id")), me, QStringLiteral("ban_users")))
        return groupForbidden();
    const QString userId = r.param(QStringLiteral("uid"));
    if (r.method == "GET") {
        QJsonArray all;
        for (const QJsonObject &restriction : std::as_const(admin.restrictions))
            all.append(restriction);
        return FakeResponse::data(all);
    }
    if (r.method == "DELETE") {
        admin.restrictions.remove(userId);
        return groupOk();
    }
    const QJsonObject body = r.jsonObject();
    const QJsonObject permissions = body.value(QStringLiteral("permissions")).toObject();
    // A restriction that denies nothing is no restriction. A body with only true values, or with
    // none, removes the entry and answers null instead of storing it.
    bool anyDenied = false;
    for (auto it = permissions.begin(); it != permissions.end(); ++it)
        anyDenied = anyDenied || !it.value().toBool();
    if (!anyDenied) {
        admin.restrictions.remove(userId);
        return FakeResponse::data(QJsonValue());
    }
    // `until` is only stored and sent back; no timer here lifts the restriction when it passes.
    const QJsonObject restriction{{QStringLiteral("user"), m_conv.publicUser(userId)},
                                  {QStringLiteral("permissions"), permissions},
                                  {QStringLiteral("until"), body.value(QStringLiteral("until"))},
                                  {QStringLiteral("created_at"), kGroupsStamp}};
    admin.restrictions.insert(userId, restriction);
    return FakeResponse::data(restriction);
}

// GET lists the bans, DELETE lifts one, and any other method bans. The user need not be a member:
// a stranger can be banned in advance, and then there is no rank to compare and nobody to remove.
FakeResponse FakeGroups::banRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("ban_users")))
        return groupForbidden();
    const QString userId = r.param(QStringLiteral("uid"));
    if (r.method == "GET")
        return FakeResponse::data(admin.bans);
    // Lifting and banning both start by dropping the user's old entry, so banning somebody twice
    // leaves one ban, with the newer reason.
    QJsonArray kept;
    for (const QJsonValue &ban : std::as_const(admin.bans))
        if (ban.toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString() !=
            userId)
            kept.append(ban);
    admin.bans = kept;
    if (r.method == "DELETE")
        return groupOk();
    if (find(admin, userId) && rank(admin, userId) >= rank(admin, me))
        return groupForbidden();
    QJsonObject ban{{QStringLiteral("user"), m_conv.publicUser(userId)},
                    {QStringLiteral("banned_at"), kGroupsStamp},
                    {QStringLiteral("banned_by"), m_conv.publicUser(me)}};
    // The key is left out when no reason was given, rather than sent as an empty string.
    if (const QString reason = r.jsonObject().value(QStringLiteral("reason")).toString(); !reason.isEmpty())
        ban.insert(QStringLiteral("reason"), reason);
    admin.bans.append(ban);
    // removeLive() also pushes chat.member_removed, so it is called only for somebody who really
    // was in the chat.
    if (find(admin, userId))
        removeLive(chatId, userId);
    return groupOk();
}

// Deletes no messages: it checks the rights and reports the deletedCount the test has set. The
// target must rank below the caller, so callers cannot use it on themselves. Somebody who has left
// ranks 0 and can still be named.
FakeResponse FakeGroups::deleteAll(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString userId = r.param(QStringLiteral("uid"));
    if (!holds(admin, r.param(QStringLiteral("id")), me, QStringLiteral("delete_messages")) ||
        rank(admin, userId) >= rank(admin, me))
        return groupForbidden();
    return FakeResponse::data(QJsonObject{{QStringLiteral("deleted"), deletedCount}});
}

// GET lists the open requests; POST accepts one, and any other method declines it.
FakeResponse FakeGroups::joinRequestsRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("invite_users")))
        return groupForbidden();
    if (r.method == "GET") {
        QJsonArray all;
        for (const QString &userId : std::as_const(admin.joinRequests))
            all.append(QJsonObject{{QStringLiteral("user"), m_conv.publicUser(userId)},
                                   {QStringLiteral("created_at"), kGroupsStamp}});
        return FakeResponse::data(all);
    }
    const QString userId = r.param(QStringLiteral("uid"));
    // Takes the request out before acting on it, so of two admins who answer the same one, the
    // second gets 404 and the user is not added twice.
    if (!admin.joinRequests.removeOne(userId))
        return FakeResponse::error(404, QStringLiteral("request_not_found"),
                                   QStringLiteral("Already handled."));
    if (r.method == "POST") {
        Member joined;
        joined.userId = userId;
        setMember(chatId, joined);
    }
    return groupOk();
}

// Either "delete_messages" or "ban_users" is enough, since a report can be settled by one or the
// other.
FakeResponse FakeGroups::reportsRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    const QString chatId = r.param(QStringLiteral("id"));
    if (!holds(admin, chatId, me, QStringLiteral("delete_messages")) &&
        !holds(admin, chatId, me, QStringLiteral("ban_users")))
        return groupForbidden();
    // Must stand before the GET check: the count is a GET as well and would otherwise be answered
    // with the whole list.
    if (r.path.endsWith(QLatin1String("/count")))
        return FakeResponse::data(QJsonObject{{QStringLiteral("open"), admin.reports.size()}});
    if (r.method == "GET")
        return FakeResponse::data(admin.reports);
    // A resolved report is removed, not marked. That is why an id that is not found, whether
    // handled before or never known, gets 409.
    const QString reportId = r.param(QStringLiteral("rid"));
    for (qsizetype i = 0; i < admin.reports.size(); ++i) {
        if (admin.reports.at(i).toObject().value(QStringLiteral("id")).toString() == reportId) {
            admin.reports.removeAt(i);
            return groupOk();
        }
    }
    return FakeResponse::error(409, QStringLiteral("report_resolved"),
                               QStringLiteral("Someone already handled it."));
}

// GET lists the invites, DELETE revokes the one in the path, and any other method writes one: a
// new one without a code in the path, an edit with it.
FakeResponse FakeGroups::invitesRequest(const FakeRequest &r, const QString &me, Admin &admin)
{
    if (!holds(admin, r.param(QStringLiteral("id")), me, QStringLiteral("invite_users")))
        return groupForbidden();
    const QString code = r.param(QStringLiteral("code"));
    if (r.method == "GET")
        return FakeResponse::data(admin.invites);
    if (r.method == "DELETE") {
        for (qsizetype i = 0; i < admin.invites.size(); ++i) {
            QJsonObject invite = admin.invites.at(i).toObject();
            if (invite.value(QStringLiteral("code")).toString() == code) {
                // Revoked invites stay in the list with a mark, so a client can still show them.
                // An unknown code changes nothing and is answered as done.
                invite.insert(QStringLiteral("is_revoked"), true);
                admin.invites.replace(i, invite);
            }
        }
        return groupOk();
    }
    QJsonObject invite = r.jsonObject();
    // New invites get inv1, inv2 and so on. The counter is shared by all chats, so two chats never
    // get the same generated code. A "code" in the body is overwritten here.
    invite.insert(QStringLiteral("code"), code.isEmpty() ? QStringLiteral("inv%1").arg(++m_serial) : code);
    invite.insert(QStringLiteral("use_count"), 0);
    invite.insert(QStringLiteral("created_at"), kGroupsStamp);
    // Turns the relative time into a fixed one: 24 hours become 24 * 3600 = 86400 seconds from now
    // in UTC. take() also removes the hours, so the stored invite has just expires_at. Without the
    // key the invite has no expiry added.
    if (invite.contains(QStringLiteral("expires_in_hours")))
        invite.insert(QStringLiteral("expires_at"),
                      QDateTime::currentDateTimeUtc()
                          .addSecs(invite.take(QStringLiteral("expires_in_hours")).toInteger() * 3600)
                          .toString(Qt::ISODate));
    // Looks for the code from the path, not the generated one. An edit replaces the whole invite,
    // so fields that were not sent are lost and use_count starts at 0 again. For a new invite the
    // path code is empty and matches none, so it is appended below.
    for (qsizetype i = 0; i < admin.invites.size(); ++i) {
        if (admin.invites.at(i).toObject().value(QStringLiteral("code")).toString() == code) {
            admin.invites.replace(i, invite);
            return FakeResponse::data(invite);
        }
    }
    admin.invites.append(invite);
    return FakeResponse::data(invite);
}
