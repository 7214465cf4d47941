#pragma once

#include "core/api/ApiGroups.h"
#include "core/api/JsonBody.h"
#include "core/net/Page.h"
#include "records/AdminLogEntry.h"
#include "records/Chat.h"
#include "records/ChatReport.h"
#include "records/Contact.h"
#include "records/GroupBan.h"
#include "records/GroupMember.h"
#include "records/Invite.h"
#include "records/JoinRequest.h"
#include "records/MemberRestriction.h"
#include "records/SimilarChannel.h"
#include "records/Story.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <exception>
#include <optional>

class ApiService;
class ChatsStore;

// The administration of the account's groups and channels: their members,
// admins, permissions, bans, reports, invite links, public names and
// controls, leaving and deleting them. One per signed-in account; the
// session drops it when the account stops being active, so an answer that
// arrives after that reaches neither the store nor its screens. Refusals
// raise ApiException and change nothing here.
class GroupAdmin : public QObject {
    Q_OBJECT
public:
    GroupAdmin(ApiService *api, ChatsStore *store, QObject *parent = nullptr);

    ChatsStore *store() const;
    // The signed-in user's id, none while it is not known.
    std::optional<QString> myId() const;

    // ---- the chat ----------------------------------------------------------------
    // The chat as the server has it now; into the store too when asked.
    QCoro::Task<Chat> getChat(QString chatId, bool intoStore = false);
    // Leaves a group or unsubscribes from a channel, and drops it from the store.
    QCoro::Task<> leaveChat(Chat chat);
    // Deletes a group or a channel for everyone and drops it from the store.
    QCoro::Task<> deleteGroupOrChannel(Chat chat);
    // Subscribes the account to a channel; the channel enters the store.
    QCoro::Task<Chat> subscribeChannel(QString channelId);

    // What saving a name, description and welcome message brought: the chat
    // the server keeps now (also in the store), and the welcome message's own
    // failure, which leaves the name and description saved.
    struct InfoSaved {
        Chat chat;
        std::exception_ptr welcomeError;
    };
    // welcome: none leaves the welcome message alone; an empty text removes it.
    QCoro::Task<InfoSaved> saveInfo(Chat chat, QString name, QString description,
                                    std::optional<QString> welcome);
    // The uploaded photo's media id, or none to remove the photo; the store
    // takes the answer.
    QCoro::Task<Chat> setPhoto(QString chatId, std::optional<QString> mediaId);
    // One change of the controls. What it leaves alone of join approval and
    // slow mode is read from the server just before, so another admin's change
    // made meanwhile is sent back as it is, not overwritten.
    struct ControlsChange {
        std::optional<bool> joinApproval;
        // Set: the new slow mode (none turns it off).
        std::optional<std::optional<qint64>> slowModeSeconds;
        GroupControlsUpdate switches;
    };
    QCoro::Task<> changeControls(QString chatId, ControlsChange change);
    QCoro::Task<> setForum(QString chatId, bool enabled);
    QCoro::Task<> setHistoryVisible(QString chatId, bool visible);
    QCoro::Task<> setDirectMessages(QString chatId, bool enabled);
    // The reaction policy; the answer is the policy the server keeps.
    QCoro::Task<ReactionSettings> setReactionSettings(QString chatId, QStringList allowed,
                                                      qint64 maxPerMessage, QString mode);
    // The public name, none to make the chat private; the store takes the change.
    QCoro::Task<Chat::PublicName> setPublicName(Chat chat, std::optional<QString> name);

    // ---- members -----------------------------------------------------------------
    QCoro::Task<Page<GroupMember>> membersPage(QString groupId, std::optional<QString> cursor);
    QCoro::Task<QList<GroupMember>> allMembers(QString groupId);
    // At most 20 members whose name or username holds the query.
    QCoro::Task<QList<GroupMember>> searchGroupMembers(QString groupId, QString query);
    // Member id → the badge a group shows beside the member's name.
    QCoro::Task<QHash<QString, QString>> memberBadges(QString groupId);
    QCoro::Task<QList<GroupMember>> subscribers(QString channelId);
    QCoro::Task<QList<SimilarChannel>> similarChannels(QString channelId);
    QCoro::Task<QList<Story>> storyArchive(QString channelId);
    // Removes a member of a group or a subscriber of a channel.
    QCoro::Task<> removeMember(Chat chat, QString userId);
    QCoro::Task<GroupMember> addMember(QString groupId, QString userId);
    QCoro::Task<qint64> deleteAllFromMember(QString chatId, QString userId);
    // The reason goes along only when it is not empty.
    QCoro::Task<> ban(QString chatId, QString userId, QString reason, bool channel);
    QCoro::Task<> unban(QString chatId, QString userId, bool channel);
    QCoro::Task<QList<GroupBan>> bans(QString chatId, bool channel);
    // The member's tags as given (an empty list clears them); the member as kept now.
    QCoro::Task<GroupMember> setMemberTags(QString chatId, QString userId, QStringList tags);

    // ---- admins ------------------------------------------------------------------
    QCoro::Task<GroupMember> setAdmin(QString chatId, QString userId, std::optional<QJsonObject> rights,
                                      QString role, bool includeTitle, std::optional<QString> title);
    // The password is used for this one request and kept nowhere.
    QCoro::Task<> transferOwnership(QString chatId, QString userId, QString password);

    // ---- permissions and restrictions ---------------------------------------------
    QCoro::Task<GroupPermissions> setPermission(QString chatId, QString key, bool value);
    QCoro::Task<QList<MemberRestriction>> restrictions(QString chatId);
    QCoro::Task<> setRestriction(QString chatId, QString userId, QJsonObject permissions,
                                 std::optional<QDateTime> until);
    QCoro::Task<> liftRestriction(QString chatId, QString userId);

    // ---- join requests -------------------------------------------------------------
    QCoro::Task<QList<JoinRequest>> joinRequests(QString chatId);
    QCoro::Task<> decideJoinRequest(QString chatId, QString userId, bool approve);
    // The store's count of requests that came since they were last looked at.
    qint64 newJoinRequests(const QString &chatId) const;
    void joinRequestsSeen(const QString &chatId);

    // ---- reports -------------------------------------------------------------------
    QCoro::Task<qint64> openReportCount(QString chatId);
    QCoro::Task<QList<ChatReport>> openReports(QString chatId);
    QCoro::Task<> resolveReport(QString chatId, QString reportId, QString action);

    // ---- invite links --------------------------------------------------------------
    QCoro::Task<QList<Invite>> invites(QString chatId, bool channel);
    QCoro::Task<Invite> createInvite(QString chatId, bool channel, JsonBody options);
    QCoro::Task<Invite> updateInvite(QString chatId, bool channel, QString code, JsonBody options);
    QCoro::Task<> revokeInvite(QString chatId, bool channel, QString code);

    // ---- recent actions ------------------------------------------------------------
    // One page of the log (kinds: none for every kind). Entries are read one by
    // one: one that cannot be read is left out and logged, the rest shown.
    QCoro::Task<Page<AdminLogEntry>> recentActions(QString chatId, std::optional<QStringList> kinds,
                                                   std::optional<QString> cursor);

    // ---- adding members -------------------------------------------------------------
    QCoro::Task<QList<Contact>> contacts();
    QCoro::Task<PublicUser> findByUsername(QString username);

private:
    ApiService &server() const;
    // Hands a chat the server answered to the store, unless this account's
    // administration was dropped meanwhile (static: the object may be gone).
    static void upsert(const QPointer<GroupAdmin> &self, const Chat &chat);
    static void drop(const QPointer<GroupAdmin> &self, const QString &chatId);

    QPointer<ApiService> m_api;
    QPointer<ChatsStore> m_store;
};
