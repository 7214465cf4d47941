/*
 * Carries out group and channel administration by passing requests to the Api helpers and, for
 * some of them, putting the resulting chat into the chats store or taking it out. The coroutines
 * get the connection from server(), wait for the reply and hand it on. Those that need the object
 * again after a wait first take a QPointer to it, because it can be destroyed while a request is
 * under way; upsert and drop test that pointer before touching the store. The shared state is
 * m_api and m_store, and either can become null.
 */
#include "services/groups/GroupAdmin.h"

#include "core/api/ApiChannels.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiContacts.h"
#include "core/api/ApiInvites.h"
#include "core/api/ApiStories.h"
#include "core/api/ApiUsers.h"
#include "core/net/ApiException.h"
#include "core/net/ApiPath.h"
#include "core/net/ApiService.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/AdminLogPage.h"
#include "services/session/ServerFailure.h"

namespace GroupAdminParts {
// Chooses between the channel and the group requests below. A type other than exactly "channel"
// takes the group branch, so a new chat type would too.
bool isChannelChat(const Chat &chat)
{
    return chat->type == QLatin1String("channel");
}
} // namespace GroupAdminParts

using GroupAdminParts::isChannelChat;

// Null once the store has been destroyed, because m_store is a QPointer.
ChatsStore *GroupAdmin::store() const
{
    return m_store;
}

GroupAdmin::GroupAdmin(ApiService *api, ChatsStore *store, QObject *parent)
    : QObject(parent), m_api(api), m_store(store)
{
}

// Throws instead of returning null, so the result can be used at once. Inside a coroutine the
// exception is kept in the task and reaches whoever awaits it, just like a failed request. After a
// wait, ask again through a checked self rather than calling this on an object that may be gone.
ApiService &GroupAdmin::server() const
{
    if (!m_api)
        throw ApiException::unreachable();
    return *m_api;
}

std::optional<QString> GroupAdmin::myId() const
{
    return m_store ? m_store->myId() : std::nullopt;
}

void GroupAdmin::upsert(const QPointer<GroupAdmin> &self, const Chat &chat)
{
    // Both tests are needed: self turns null when this object is destroyed, m_store when the store
    // is, and either can happen during a wait.
    if (self && self->m_store)
        self->m_store->upsertChat(chat);
}

// The id lives in the calling coroutine's frame, not in the object, so the reference still holds
// when self is null.
void GroupAdmin::drop(const QPointer<GroupAdmin> &self, const QString &chatId)
{
    if (self && self->m_store)
        self->m_store->removeChat(chatId);
}

// ---- the chat ------------------------------------------------------------------------------

QCoro::Task<Chat> GroupAdmin::getChat(QString chatId, bool intoStore)
{
    // Taken before the first wait, because afterwards "this" may dangle and a guard could no
    // longer be made from it. Keep this order in each coroutine that uses the object after a
    // co_await.
    QPointer<GroupAdmin> self(this);
    const Chat chat = co_await ApiChats::getChat(server(), chatId);
    if (intoStore)
        upsert(self, chat);
    co_return chat;
}

QCoro::Task<> GroupAdmin::leaveChat(Chat chat)
{
    QPointer<GroupAdmin> self(this);
    const std::optional<QString> me = myId();
    // Without an own id there is nobody to name in the request. Nothing is sent, the chat stays in
    // the store, and the task still finishes without an error.
    if (!me)
        co_return;
    // Leaving uses the same requests as removeMember, with the account's own id as the member to
    // remove.
    if (isChannelChat(chat))
        co_await ApiChannels::unsubscribeChannel(server(), chat->id, *me);
    else
        co_await ApiGroups::removeGroupMember(server(), chat->id, *me);
    // Reached only when the request went through; a refusal throws above and leaves the chat in
    // the store.
    drop(self, chat->id);
}

QCoro::Task<> GroupAdmin::deleteGroupOrChannel(Chat chat)
{
    QPointer<GroupAdmin> self(this);
    if (isChannelChat(chat))
        co_await ApiChannels::deleteChannel(server(), chat->id);
    else
        co_await ApiGroups::deleteGroup(server(), chat->id);
    // As in leaveChat, the chat is dropped after the answer and not before, so a refused deletion
    // needs no undoing.
    drop(self, chat->id);
}

QCoro::Task<Chat> GroupAdmin::subscribeChannel(QString channelId)
{
    QPointer<GroupAdmin> self(this);
    const Chat chat = co_await ApiChannels::subscribeChannel(server(), channelId);
    // The answer is itself a Chat, so a channel the store did not hold yet can enter it without a
    // second request.
    upsert(self, chat);
    co_return chat;
}

// Works in two steps: name and description first, then the welcome message. A failure of the first
// raises and leaves the store as it was; a failure of the second is returned in welcomeError
// beside the chat the first step saved.
QCoro::Task<GroupAdmin::InfoSaved> GroupAdmin::saveInfo(Chat chat, QString name, QString description,
                                                        std::optional<QString> welcome)
{
    QPointer<GroupAdmin> self(this);
    // The description is passed before the name, the reverse of this method's own parameters. Both
    // are QString, so swapping them would still compile.
    Chat saved = isChannelChat(chat)
                     ? co_await ApiChannels::updateChannel(server(), chat->id, description, name)
                     : co_await ApiGroups::updateGroup(server(), chat->id, description, name);
    InfoSaved result{saved, {}};
    // self is tested again because the second request goes through self->server(), and the object
    // may have gone during the first wait.
    if (welcome && self) {
        try {
            // Two kinds of none meet here: a welcome without a value never enters this block,
            // while one that is present but empty becomes none in the request.
            const std::optional<QString> stored = co_await ApiGroups::setWelcomeMessage(
                self->server(), chat->id, welcome->isEmpty() ? std::nullopt : welcome);
            // The chat takes the text the server stored, not the text that was typed. Removing the
            // message is marked by a flag of its own.
            Chat::Changes changes;
            if (stored)
                changes.welcomeMessage = *stored;
            else
                changes.clearWelcomeMessage = true;
            result.chat = saved.copyWith(changes);
        } catch (...) {
            // The name and description are kept by the server all the same.
            result.welcomeError = std::current_exception();
        }
    }
    // Runs after a failed welcome step too, so the store gets the new name and description either
    // way.
    upsert(self, result.chat);
    co_return result;
}

QCoro::Task<Chat> GroupAdmin::setPhoto(QString chatId, std::optional<QString> mediaId)
{
    QPointer<GroupAdmin> self(this);
    const Chat chat = co_await ApiGroups::setChatAvatar(server(), chatId, mediaId);
    upsert(self, chat);
    co_return chat;
}

// Join approval and slow mode go along in every request, changed or not, which is why the chat is
// read first. With approval on and a slow mode of 30 at the server, a change that sets only
// joinApproval to false sends false and 30.
QCoro::Task<> GroupAdmin::changeControls(QString chatId, ControlsChange change)
{
    QPointer<GroupAdmin> self(this);
    const Chat now = co_await ApiChats::getChat(server(), chatId);
    // The second request needs the object, so losing it during the read ends in an error.
    // Returning quietly would look to the caller like a change that was made.
    if (!self)
        ServerFailure::raiseUnreachable();
    const bool joinApproval = change.joinApproval.value_or(now->joinApproval);
    // The outer optional says whether to change, the inner one to what: unset keeps the server's
    // value, set to none sends none, set to 60 sends 60. The star removes only the outer layer.
    const std::optional<qint64> slowMode =
        change.slowModeSeconds ? *change.slowModeSeconds : now->more().slowModeSeconds;
    co_await ApiGroups::setGroupControls(self->server(), chatId, joinApproval, slowMode, change.switches);
}

// Nothing of the object is used after the wait, so no guard is taken. The store is not updated
// here either; a caller who wants the new state there can use getChat with intoStore.
QCoro::Task<> GroupAdmin::setForum(QString chatId, bool enabled)
{
    co_await ApiGroups::setForum(server(), chatId, enabled);
}

QCoro::Task<> GroupAdmin::setHistoryVisible(QString chatId, bool visible)
{
    co_await ApiGroups::setHistoryVisibility(server(), chatId, visible);
}

QCoro::Task<> GroupAdmin::setDirectMessages(QString chatId, bool enabled)
{
    co_await ApiChats::setDirectMessages(server(), chatId, enabled);
}

QCoro::Task<Chat::PublicName> GroupAdmin::setPublicName(Chat chat, std::optional<QString> name)
{
    QPointer<GroupAdmin> self(this);
    const Chat::PublicName answer = co_await ApiGroups::setChatUsername(server(), chat->id, name);
    Chat::Changes changes;
    changes.publicName = answer;
    // The answer holds only the public name, so the store gets the caller's copy of the chat with
    // that one field replaced. The other fields are as fresh as the chat passed in.
    upsert(self, chat.copyWith(changes));
    co_return answer;
}

// ---- members -------------------------------------------------------------------------------

QCoro::Task<Page<GroupMember>> GroupAdmin::membersPage(QString groupId, std::optional<QString> cursor)
{
    co_return co_await ApiGroups::listGroupMembersPage(server(), groupId, cursor);
}

QCoro::Task<QList<GroupMember>> GroupAdmin::allMembers(QString groupId)
{
    co_return co_await ApiGroups::listGroupMembers(server(), groupId);
}

QCoro::Task<QList<GroupMember>> GroupAdmin::searchGroupMembers(QString groupId, QString query)
{
    co_return co_await ApiGroups::searchGroupMembers(server(), groupId, query);
}

QCoro::Task<QHash<QString, QString>> GroupAdmin::memberBadges(QString groupId)
{
    // Fetches the member list anew on each call; no badges are kept between calls.
    const QList<GroupMember> members = co_await ApiGroups::listGroupMembers(server(), groupId);
    QHash<QString, QString> badges;
    for (const GroupMember &member : members) {
        // Members without a badge get no entry, so value() on the result gives an empty string for
        // them.
        if (const std::optional<QString> badge = member.badge())
            badges.insert(member.user.id, *badge);
    }
    co_return badges;
}

QCoro::Task<QList<GroupMember>> GroupAdmin::subscribers(QString channelId)
{
    co_return co_await ApiChannels::listChannelSubscribers(server(), channelId);
}

QCoro::Task<QList<SimilarChannel>> GroupAdmin::similarChannels(QString channelId)
{
    co_return co_await ApiChannels::similarChannels(server(), channelId);
}

QCoro::Task<QList<Story>> GroupAdmin::storyArchive(QString channelId)
{
    co_return co_await ApiStories::channelStoryArchive(server(), channelId);
}

// Unlike leaveChat, this leaves the chat in the store, as the removal concerns one member and not
// the account's own list.
QCoro::Task<> GroupAdmin::removeMember(Chat chat, QString userId)
{
    if (isChannelChat(chat))
        co_await ApiChannels::unsubscribeChannel(server(), chat->id, userId);
    else
        co_await ApiGroups::removeGroupMember(server(), chat->id, userId);
}

QCoro::Task<GroupMember> GroupAdmin::addMember(QString groupId, QString userId)
{
    co_return co_await ApiGroups::addGroupMember(server(), groupId, userId);
}

QCoro::Task<qint64> GroupAdmin::deleteAllFromMember(QString chatId, QString userId)
{
    co_return co_await ApiGroups::deleteAllFromMember(server(), chatId, userId);
}

// Here, in unban and in bans the caller's flag tells a channel from a group; no Chat is at hand to
// check it against, so it must match the chat the id belongs to.
QCoro::Task<> GroupAdmin::ban(QString chatId, QString userId, QString reason, bool channel)
{
    co_await ApiGroups::banGroupMember(server(), chatId, userId, reason, channel);
}

QCoro::Task<> GroupAdmin::unban(QString chatId, QString userId, bool channel)
{
    co_await ApiGroups::unbanGroupMember(server(), chatId, userId, channel);
}

QCoro::Task<QList<GroupBan>> GroupAdmin::bans(QString chatId, bool channel)
{
    co_return co_await ApiGroups::listGroupBans(server(), chatId, channel);
}

// ---- admins --------------------------------------------------------------------------------

QCoro::Task<GroupMember> GroupAdmin::setAdmin(QString chatId, QString userId,
                                              std::optional<QJsonObject> rights, QString role,
                                              bool includeTitle, std::optional<QString> title)
{
    co_return co_await ApiGroups::setAdmin(server(), chatId, userId, rights, role, includeTitle, title);
}

QCoro::Task<> GroupAdmin::transferOwnership(QString chatId, QString userId, QString password)
{
    co_await ApiGroups::transferOwnership(server(), chatId, userId, password);
}

// ---- permissions and restrictions --------------------------------------------------------------

QCoro::Task<GroupPermissions> GroupAdmin::setPermission(QString chatId, QString key, bool value)
{
    // Sends an object with just the changed key: send_polls and false become one entry, and the
    // other permissions are not mentioned.
    co_return co_await ApiGroups::setGroupPermissions(server(), chatId, QJsonObject{{key, value}});
}

QCoro::Task<QList<MemberRestriction>> GroupAdmin::restrictions(QString chatId)
{
    co_return co_await ApiGroups::listRestrictions(server(), chatId);
}

QCoro::Task<> GroupAdmin::setRestriction(QString chatId, QString userId, QJsonObject permissions,
                                         std::optional<QDateTime> until)
{
    co_await ApiGroups::setRestriction(server(), chatId, userId, permissions, until);
}

QCoro::Task<> GroupAdmin::liftRestriction(QString chatId, QString userId)
{
    co_await ApiGroups::deleteRestriction(server(), chatId, userId);
}

// ---- join requests -----------------------------------------------------------------------------

QCoro::Task<QList<JoinRequest>> GroupAdmin::joinRequests(QString chatId)
{
    co_return co_await ApiGroups::listJoinRequests(server(), chatId);
}

QCoro::Task<> GroupAdmin::decideJoinRequest(QString chatId, QString userId, bool approve)
{
    // The store's count of new requests is not touched by a decision; in this class that is left
    // to joinRequestsSeen.
    if (approve)
        co_await ApiGroups::approveJoinRequest(server(), chatId, userId);
    else
        co_await ApiGroups::declineJoinRequest(server(), chatId, userId);
}

// Answers at once from the store, without a request. A result of 0 can also mean that the store is
// gone.
qint64 GroupAdmin::newJoinRequests(const QString &chatId) const
{
    return m_store ? m_store->joinRequestsOf(chatId) : 0;
}

void GroupAdmin::joinRequestsSeen(const QString &chatId)
{
    if (m_store)
        m_store->joinRequestsSeen(chatId);
}

// ---- reports -----------------------------------------------------------------------------------

QCoro::Task<qint64> GroupAdmin::openReportCount(QString chatId)
{
    co_return co_await ApiGroups::countChatReports(server(), chatId);
}

QCoro::Task<QList<ChatReport>> GroupAdmin::openReports(QString chatId)
{
    co_return co_await ApiGroups::listChatReports(server(), chatId);
}

QCoro::Task<> GroupAdmin::resolveReport(QString chatId, QString reportId, QString action)
{
    co_await ApiGroups::resolveChatReport(server(), chatId, reportId, action);
}

// ---- invite links ------------------------------------------------------------------------------

QCoro::Task<QList<Invite>> GroupAdmin::invites(QString chatId, bool channel)
{
    co_return co_await ApiInvites::listInvites(server(), chatId, channel);
}

QCoro::Task<Invite> GroupAdmin::createInvite(QString chatId, bool channel, JsonBody options)
{
    co_return co_await ApiInvites::createInvite(server(), chatId, channel, options);
}

QCoro::Task<Invite> GroupAdmin::updateInvite(QString chatId, bool channel, QString code, JsonBody options)
{
    // The channel flag goes last here, but before the options in createInvite.
    co_return co_await ApiInvites::updateInvite(server(), chatId, code, options, channel);
}

QCoro::Task<> GroupAdmin::revokeInvite(QString chatId, bool channel, QString code)
{
    // Revoking has a separate call for each kind of chat, where listing, creating and updating
    // pass the flag along.
    if (channel)
        co_await ApiInvites::revokeChannelInvite(server(), chatId, code);
    else
        co_await ApiInvites::revokeInvite(server(), chatId, code);
}

// ---- adding members ----------------------------------------------------------------------------

QCoro::Task<QList<Contact>> GroupAdmin::contacts()
{
    co_return co_await ApiContacts::listContacts(server());
}

QCoro::Task<PublicUser> GroupAdmin::findByUsername(QString username)
{
    co_return co_await ApiUsers::findByUsername(server(), username);
}

QCoro::Task<Page<AdminLogEntry>> GroupAdmin::recentActions(QString chatId, std::optional<QStringList> kinds,
                                                           std::optional<QString> cursor)
{
    // Several kinds become one comma-separated value: "ban" and "unban" give "ban,unban". An empty
    // list is treated like none, so it asks for every kind and not for an empty selection.
    const std::optional<QString> joined =
        kinds && !kinds->isEmpty() ? std::optional<QString>(kinds->join(QLatin1Char(','))) : std::nullopt;
    const QString path =
        ApiPath::chat(chatId) + QStringLiteral("/recent-actions") +
        ApiPath::qs({{QStringLiteral("actions"), joined}, {QStringLiteral("cursor"), cursor}});
    // Only locals are used after this wait, so the page can still be read when the object has gone
    // meanwhile.
    const ApiAnswer answer = co_await server().requestPageText(path);
    co_return AdminLogPage::read(answer);
}

QCoro::Task<GroupMember> GroupAdmin::setMemberTags(QString chatId, QString userId, QStringList tags)
{
    co_return co_await ApiGroups::setMemberTags(server(), chatId, userId, tags);
}

QCoro::Task<ReactionSettings> GroupAdmin::setReactionSettings(QString chatId, QStringList allowed,
                                                              qint64 maxPerMessage, QString mode)
{
    co_return co_await ApiGroups::setReactionSettings(server(), chatId, allowed, maxPerMessage, mode);
}
