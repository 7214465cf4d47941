#pragma once

#include "features/groups/AdminScreen.h"
#include "records/GroupBan.h"

#include <QCoro/QCoroTask>

#include <optional>

// The people banned from a group or a channel, each with "Unban".
class BannedUsersScreen : public AdminScreen {
    Q_OBJECT
public:
    BannedUsersScreen(QString chatId, bool channel, QWidget *parent = nullptr);

    const std::optional<QList<GroupBan>> &bans() const { return m_bans; }
    const std::optional<QString> &error() const { return m_error; }

    QCoro::Task<> load();
    QCoro::Task<> unban(QString userId);

protected:
    void build(QVBoxLayout *column) override;

private:
    QWidget *banRow(const GroupBan &ban);

    QString m_chatId;
    bool m_channel;
    std::optional<QList<GroupBan>> m_bans;
    std::optional<QString> m_error;
    std::optional<QString> m_unbanning;
    bool m_loadFailed = false;
};
