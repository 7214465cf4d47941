#pragma once

#include "features/groups/AdminScreen.h"
#include "models/AdminListModel.h"
#include "records/GroupBan.h"

#include <QCoro/QCoroTask>

#include <optional>

// The people banned from a group or a channel, each with "Unban".
class AdminListView;

class BannedUsersScreen : public AdminScreen {
    Q_OBJECT
public:
    BannedUsersScreen(QString chatId, bool channel, QWidget *parent = nullptr);

    const std::optional<QList<GroupBan>> &bans() const { return m_bans; }
    const std::optional<QString> &error() const { return m_error; }

    QCoro::Task<> load();
    QCoro::Task<> unban(QString userId);
    AdminListView *list() const { return m_list; }
    // A ban as its row shows it: "Banned 12:30 by Ann — reason" and "Unban".
    static AdminListModel::Row rowOf(const GroupBan &ban, bool unbanning);

protected:
    void build(QVBoxLayout *column) override;

private:
    AdminListModel *m_model = nullptr;
    AdminListView *m_list = nullptr;

    QString m_chatId;
    bool m_channel;
    std::optional<QList<GroupBan>> m_bans;
    std::optional<QString> m_error;
    std::optional<QString> m_unbanning;
    bool m_loadFailed = false;
};
