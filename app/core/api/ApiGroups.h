#pragma once

#include "core/api/ApiAnswers.h"
#include "core/net/ApiService.h"
#include "core/net/Page.h"
#include "records/AdminLogEntry.h"
#include "records/Chat.h"
#include "records/ChatReport.h"
#include "records/GroupBan.h"
#include "records/GroupMember.h"
#include "records/GroupPermissions.h"
#include "records/JoinRequest.h"
#include "records/MemberRestriction.h"
#include "records/ReactionSettings.h"
#include "records/Topic.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The switches of a chat's controls that a call may leave out; each one left
// empty stays out of the body, so one call changes only the switch it names.
struct GroupControlsUpdate {
    std::optional<bool> commentsEnabled;
    std::optional<bool> signMessages;
    std::optional<bool> aggressiveAntispam;
    std::optional<bool> protectedContent;
};

// The fields of a topic a call may change; each one left empty stays out.
struct TopicUpdate {
    std::optional<bool> closed;
    std::optional<bool> pinned;
};

// The endpoints that create and administer groups, and that administer any
// group or channel under "/api/v1/chats/": members, bans, admins, permissions,
// restrictions, controls, reactions, public name, topics, join requests,
// reports and the recent-actions log. Ids go into paths as one encoded segment
// each, so an id can never reach another endpoint.
class ApiGroups {
public:
    ApiGroups() = delete;

    // --- groups --------------------------------------------------------------------
    static QCoro::Task<Chat> createGroup(ApiService &api, QString name, std::optional<QString> description);
    static QCoro::Task<Chat> updateGroup(ApiService &api, QString groupId, QString description, QString name);
    static QCoro::Task<> deleteGroup(ApiService &api, QString groupId);
    // The whole member list in one answer.
    static QCoro::Task<QList<GroupMember>> listGroupMembers(ApiService &api, QString groupId);
    static QCoro::Task<Page<GroupMember>> listGroupMembersPage(ApiService &api, QString groupId,
                                                               std::optional<QString> cursor);
    // At most 20 members; never answered from an offline copy.
    static QCoro::Task<QList<GroupMember>> searchGroupMembers(ApiService &api, QString groupId,
                                                              QString query);
    static QCoro::Task<GroupMember> addGroupMember(ApiService &api, QString groupId, QString userId);
    // Also how the account leaves a group: with its own user id.
    static QCoro::Task<> removeGroupMember(ApiService &api, QString groupId, QString userId);
    static QCoro::Task<> reportGroup(ApiService &api, QString groupId, QString reason,
                                     std::optional<QString> details);

    // --- bans, of a group or (channel true) a channel ---------------------------------
    // The reason goes along as typed, only when it is not empty.
    static QCoro::Task<> banGroupMember(ApiService &api, QString chatId, QString userId, QString reason,
                                        bool channel = false);
    static QCoro::Task<> unbanGroupMember(ApiService &api, QString chatId, QString userId, bool channel);
    static QCoro::Task<QList<GroupBan>> listGroupBans(ApiService &api, QString chatId, bool channel);

    // --- chat administration (groups and channels alike) --------------------------------
    // Role "admin", "moderator" or "member". Rights go along only when given;
    // the title only when includeTitle is set, and then a missing title
    // removes it.
    static QCoro::Task<GroupMember> setAdmin(ApiService &api, QString chatId, QString userId,
                                             std::optional<QJsonObject> rights, QString role,
                                             bool includeTitle, std::optional<QString> title);
    // The password is the account's two-step verification password as typed.
    static QCoro::Task<> transferOwnership(ApiService &api, QString chatId, QString userId, QString password);
    static QCoro::Task<GroupPermissions> setGroupPermissions(ApiService &api, QString chatId,
                                                             QJsonObject permissions);
    static QCoro::Task<QList<MemberRestriction>> listRestrictions(ApiService &api, QString chatId);
    // No end time is a restriction without end. None when the answer carries no data.
    static QCoro::Task<std::optional<MemberRestriction>> setRestriction(ApiService &api, QString chatId,
                                                                        QString userId,
                                                                        QJsonObject permissions,
                                                                        std::optional<QDateTime> until);
    static QCoro::Task<> deleteRestriction(ApiService &api, QString chatId, QString userId);
    // Slow mode off is no seconds. The answer object as the server sent it.
    static QCoro::Task<QJsonObject> setGroupControls(ApiService &api, QString chatId, bool joinApproval,
                                                     std::optional<qint64> slowModeSeconds,
                                                     GroupControlsUpdate switches = {});
    // Mode "all", "some" or "none"; the allowed emoji go along only for "some".
    static QCoro::Task<ReactionSettings> setReactionSettings(ApiService &api, QString chatId,
                                                             QStringList allowed, qint64 maxPerMessage,
                                                             QString mode);
    static QCoro::Task<QJsonObject> setHistoryVisibility(ApiService &api, QString chatId, bool visible);
    static QCoro::Task<QJsonObject> setForum(ApiService &api, QString chatId, bool enabled);
    // No name removes the public name.
    static QCoro::Task<Chat::PublicName> setChatUsername(ApiService &api, QString chatId,
                                                         std::optional<QString> username);
    // No message removes it; gives the stored welcome message, if any.
    static QCoro::Task<std::optional<QString>> setWelcomeMessage(ApiService &api, QString chatId,
                                                                 std::optional<QString> message);
    // The id of a photo uploaded for the purpose "avatar"; none removes the photo.
    static QCoro::Task<Chat> setChatAvatar(ApiService &api, QString chatId, std::optional<QString> mediaId);
    static QCoro::Task<GroupMember> setMemberTags(ApiService &api, QString chatId, QString userId,
                                                  QStringList tags);
    // How many messages were removed.
    static QCoro::Task<qint64> deleteAllFromMember(ApiService &api, QString chatId, QString userId);
    static QCoro::Task<QList<JoinRequest>> listJoinRequests(ApiService &api, QString chatId);
    static QCoro::Task<> approveJoinRequest(ApiService &api, QString chatId, QString userId);
    static QCoro::Task<> declineJoinRequest(ApiService &api, QString chatId, QString userId);
    // The number of open reports.
    static QCoro::Task<qint64> countChatReports(ApiService &api, QString chatId);
    static QCoro::Task<QList<ChatReport>> listChatReports(ApiService &api, QString chatId);
    // Action "dismiss", "delete_message", "delete_all_from_user" or "ban_user".
    static QCoro::Task<> resolveChatReport(ApiService &api, QString chatId, QString reportId, QString action);
    // Only the given kinds (all when none or empty), from the cursor on.
    static QCoro::Task<Page<AdminLogEntry>> listRecentActions(ApiService &api, QString chatId,
                                                              std::optional<QStringList> actions,
                                                              std::optional<QString> cursor);

    // --- forum topics ------------------------------------------------------------------
    static QCoro::Task<QList<Topic>> listTopics(ApiService &api, QString chatId);
    static QCoro::Task<Topic> createTopic(ApiService &api, QString chatId, QString title);
    static QCoro::Task<Topic> updateTopic(ApiService &api, QString chatId, QString topicId,
                                          TopicUpdate update);
    static QCoro::Task<> deleteTopic(ApiService &api, QString chatId, QString topicId);

    // --- shared by the channel, invite and community endpoints ---------------------------
    // "/api/v1/channels/<id>" or "/api/v1/groups/<id>".
    static QString groupOrChannelPath(const QString &chatId, bool channel);
    // A text, or JSON null for "none" (which clears a value).
    static QJsonValue textOrNull(const std::optional<QString> &text);
    // The body of a report against a group or channel, as for messages.
    static QByteArray reportBody(const QString &reason, const std::optional<QString> &details);
};
