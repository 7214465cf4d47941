#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <optional>

class FakeConversation;
class FakeServer;
struct FakeRequest;
struct FakeResponse;

// The administration of groups and channels on top of a FakeConversation:
// members with roles, rights, titles and tags, the group's permissions and
// restrictions, bans, join requests, reports, invite links, public names and
// controls. A chat is administered once `manage` names its owner; every change
// is checked against the rights of whoever asks, as the real server does, and
// refused with 403 "forbidden" otherwise.
//
// GET    /api/v1/chats/{id}                      the conversation's chat plus the asker's
//                                                 "my_role", "is_owner", "my_rights", "my_title",
//                                                 "permissions" and "my_permissions"
// GET    /api/v1/groups/{id}/members             pages of `pageSize` (cursor = the last user id of
//                                                 the page before), or with
//                                                 "q" up to "limit" matches; `holdPages` holds
//                                                 the answers until releaseHeldPages()
// POST   /api/v1/groups/{id}/members             adds "user_id"
// DELETE /api/v1/groups/{id}/members/{uid}       removes (yourself: leaving); pushes
//                                                 "chat.member_removed"
// PATCH  /api/v1/groups/{id}, /api/v1/channels/{id}        name and description
// DELETE /api/v1/groups/{id}, /api/v1/channels/{id}        owner only
// GET    /api/v1/channels/{id}/subscribers, /similar       the members; `similar`
// DELETE /api/v1/channels/{id}/subscribers/{uid}, POST /subscribe
// PUT    /api/v1/chats/{id}/welcome|avatar|controls|forum|history-visibility|username
// PUT    /api/v1/chats/{id}/admins/{uid}         role, rights, title
// POST   /api/v1/chats/{id}/owner                needs `password`
// PUT    /api/v1/chats/{id}/permissions          one or more keys
// GET|PUT|DELETE /api/v1/chats/{id}/restrictions[/{uid}]
// POST|DELETE|GET /api/v1/{groups|channels}/{id}/bans[/{uid}]
// DELETE /api/v1/chats/{id}/members/{uid}/messages          "deleted": `deletedCount`
// GET|POST|DELETE /api/v1/chats/{id}/join-requests[/{uid}]
// GET    /api/v1/chats/{id}/reports/count, /reports; POST /reports/{rid}/resolve
// GET|POST|PUT|DELETE /api/v1/{groups|channels}/{id}/invites[/{code}]
// PUT    /api/v1/chats/{id}/members/{uid}/tags  own tags (permission "edit_own_tags") or, with
//                                                 "ban_users", anyone's; at most 5 of 24 characters
// PUT    /api/v1/chats/{id}/reaction-settings   "change_info"; shown as the chat's "reaction_settings"
// GET    /api/v1/chats/{id}/recent-actions       staff only; the entries of `addLogEntry` newest
//                                                 first, narrowed by "actions", `logPageSize` a page
//                                                 (cursor = the last entry id of the page before);
//                                                 `holdLog` holds the answers until releaseHeldLog()
class FakeGroups : public QObject {
    Q_OBJECT
public:
    FakeGroups(FakeServer &server, FakeConversation &conv, QObject *parent = nullptr);

    struct Member {
        QString userId;
        QString role = QStringLiteral("member");
        bool isOwner = false;
        std::optional<QString> title;
        std::optional<QJsonObject> rights;
        std::optional<QString> promotedBy;
        QStringList tags;
    };

    // Administers the chat: its owner, and every other member as "member".
    void manage(const QString &chatId, const QString &ownerId);
    // Adds the user to the chat (also to the conversation) or changes them.
    void setMember(const QString &chatId, const Member &member);
    std::optional<Member> member(const QString &chatId, const QString &userId) const;
    QList<Member> members(const QString &chatId) const;
    // The group's member permissions as the server keeps them.
    QJsonObject permissions(const QString &chatId) const { return m_chats.value(chatId).permissions; }
    void setPermissions(const QString &chatId, const QJsonObject &permissions);
    QJsonArray bansOf(const QString &chatId) const { return m_chats.value(chatId).bans; }
    QJsonArray invitesOf(const QString &chatId) const { return m_chats.value(chatId).invites; }

    // Live changes, pushed to the chat's members as the server does.
    void requestToJoin(const QString &chatId, const QString &userId);
    void removeLive(const QString &chatId, const QString &userId);
    void deleteLive(const QString &chatId);
    void addReport(const QString &chatId, const QJsonObject &report);
    // An entry of the recent-actions log, kept as given (the newest is added last).
    void addLogEntry(const QString &chatId, const QJsonObject &entry);
    int logPageSize = 50;
    bool holdLog = false;
    // Answers the held log pages in the given order of arrival (0 = the first held).
    void releaseHeldLog(int index);
    int heldLogCount() const { return int(m_heldLog.size()); }

    int pageSize = 50;
    bool holdPages = false;
    // Answers the held member pages, oldest (or newest) first, each in turn; gives how many.
    int releaseHeldPages(bool newestFirst = false);
    int heldPageCount() const { return int(m_held.size()); }
    QString password = QStringLiteral("correct horse");
    qint64 deletedCount = 3;
    QJsonArray similar;
    // The next welcome-message change is refused with this error ({"status", "code", "message"}).
    std::optional<QJsonObject> refuseWelcome;

private:
    struct Held {
        int requestId;
        QString chatId;
        QString after;
    };
    struct Admin {
        QList<Member> members;
        QJsonObject permissions;
        QHash<QString, QJsonObject> restrictions;
        QJsonArray bans;
        QStringList joinRequests;
        QJsonArray reports;
        QJsonArray invites;
        QJsonArray log;
        QJsonObject reactions;
    };
    using Handler = FakeResponse (FakeGroups::*)(const FakeRequest &, const QString &me, Admin &admin);

    void install();
    // A route under a chat that `manage` made: the asker and the chat are looked up first.
    void chatRoute(const QByteArray &method, const QString &pattern, Handler handler);
    std::optional<QString> userOf(const FakeRequest &request) const;
    Member *find(Admin &admin, const QString &userId);
    bool holds(const Admin &admin, const QString &chatId, const QString &userId, const QString &right) const;
    int rank(const Admin &admin, const QString &userId) const;
    bool isChannel(const QString &chatId) const;
    QJsonObject memberJson(const Member &member) const;
    QJsonObject chatFor(const QString &chatId, const QString &userId) const;
    FakeResponse membersPage(const QString &chatId, const QString &after) const;
    void pushChat(const QString &chatId, const QString &event, const QJsonObject &data);

    FakeResponse listMembers(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse addMember(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse removeMember(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse updateInfo(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse deleteChat(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse subscribers(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse similarChannels(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse subscribe(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse welcome(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse avatar(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse controls(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse chatSwitch(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse username(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse setAdmin(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse transfer(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse setPermissionsRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse restrictionsRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse banRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse deleteAll(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse joinRequestsRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse reportsRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse invitesRequest(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse recentActions(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse memberTags(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse reactionSettings(const FakeRequest &r, const QString &me, Admin &admin);
    FakeResponse logPage(const QString &chatId, const QString &actions, const QString &after) const;

    FakeServer &m_server;
    FakeConversation &m_conv;
    QHash<QString, Admin> m_chats;
    QList<Held> m_held;
    struct HeldLog {
        int requestId;
        QString chatId;
        QString actions;
        QString after;
    };
    QList<HeldLog> m_heldLog;
    int m_serial = 0;
};
