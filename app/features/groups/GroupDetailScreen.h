#pragma once

#include "features/groups/ChatInfoPage.h"
#include "records/GroupMember.h"
#include "records/JoinRequest.h"

#include <QCoro/QCoroTask>

class GroupMembersModel;
class ProfileTabs;
class MemberListView;
class QVBoxLayout;
class WsEvent;

// The info and management page of one group: in view mode its head, quick
// actions and the "Members" tab with the members paged as the page scrolls,
// their actions, leaving and deleting; in edit mode its photo, name,
// description, welcome message and every administrative setting. It follows
// the group's chat events while open.
class GroupDetailScreen : public ChatInfoPage {
    Q_OBJECT
public:
    explicit GroupDetailScreen(QString chatId, QWidget *parent = nullptr);

    const QList<JoinRequest> &joinRequests() const { return m_joinRequests; }

    QCoro::Task<> load() override;
    // The first member page, or with `more` the next one.
    QCoro::Task<> loadMembers(bool more = false);
    // Loads the next page when the spinner row is less than 400 px below the view.
    void checkPaging();
    QCoro::Task<> loadJoinRequests();
    QCoro::Task<> reviewJoinRequests();
    QCoro::Task<> decideJoinRequest(JoinRequest request, bool approve);
    // The switches and controls of edit mode.
    QCoro::Task<> saveForum(bool on);
    QCoro::Task<> saveHistoryVisibility(bool on);
    QCoro::Task<> saveAntispam(bool on);
    QCoro::Task<> saveProtected(bool on);
    // Approval or slow mode, whichever is given; the other is sent as the
    // server has it now.
    QCoro::Task<> saveControls(std::optional<bool> joinApproval,
                               std::optional<std::optional<qint64>> slowModeSeconds);
    QCoro::Task<> chooseSlowMode();
    // The line of the "Requests to join" row.
    QString joinRequestsLine() const;

protected:
    void buildView(QVBoxLayout *column) override;
    void buildEdit(QVBoxLayout *column) override;
    bool canEdit() const override;
    bool editsWelcome() const override;
    qint64 memberCount() const override;

private:
    void onChatEvent(const WsEvent &event);
    QCoro::Task<> refreshChat();
    QWidget *buildMembersTab();
    QWidget *buildMembersSection();
    void buildModerationSection(QVBoxLayout *column);
    void buildSettingsSection(QVBoxLayout *column);
    // Runs a change; true when it went through, else the error line tells why.
    QCoro::Task<bool> attempt(QCoro::Task<> request, QString what);
    QCoro::Task<> saveOptimistic(Chat::Changes shown, Chat::Changes undone, QCoro::Task<> request,
                                 bool intoStore, QString what);
    // Reads the chat again after a change (into the store too when asked).
    QCoro::Task<> refetch(bool intoStore);

    ProfileTabs *m_tabs = nullptr;
    QWidget *m_membersTab = nullptr;
    QList<JoinRequest> m_joinRequests;
    // The line the "Requests to join" row shows, none while it is not shown.
    std::optional<QString> m_shownRequestsLine;
};
