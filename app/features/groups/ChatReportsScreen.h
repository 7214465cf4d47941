#pragma once

#include "features/groups/AdminScreen.h"
#include "models/AdminListModel.h"
#include "records/Chat.h"
#include "records/ChatReport.h"

#include <QCoro/QCoroTask>

#include <optional>

class AdminListView;
class SettingsRow;

// The open reports of a group or channel, each with what the account's
// rights allow: delete the message, delete all from its sender, ban, dismiss.
class ChatReportsScreen : public AdminScreen {
    Q_OBJECT
public:
    explicit ChatReportsScreen(Chat chat, QWidget *parent = nullptr);

    const std::optional<QList<ChatReport>> &reports() const { return m_reports; }
    const std::optional<QString> &error() const { return m_error; }

    QCoro::Task<> load();
    // "dismiss", "delete_message", "delete_all_from_user" or "ban_user".
    QCoro::Task<> act(QString reportId, QString action);
    AdminListView *list() const { return m_list; }
    // A report as its card shows it, with what the chat's rights allow.
    static AdminListModel::Row rowOf(const ChatReport &report, const Chat &chat, bool running);

    // The "Reports" row with the open count; it counts again when the
    // screen it opens closes.
    static SettingsRow *reportsRow(QWidget *page, const Chat &chat);

protected:
    void build(QVBoxLayout *column) override;

private:
    AdminListModel *m_model = nullptr;
    AdminListView *m_list = nullptr;

    Chat m_chat;
    std::optional<QList<ChatReport>> m_reports;
    std::optional<QString> m_error;
    std::optional<QString> m_running;
};
