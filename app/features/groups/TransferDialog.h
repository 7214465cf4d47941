#pragma once

#include "records/Chat.h"
#include "records/GroupMember.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

// Hands a group or channel to another member: a member chosen from the
// loaded ones (or, in a group, from a search), confirmed with the account's
// two-step verification password, which goes to the server for this one
// request and is kept nowhere else.
class TransferDialog : public QDialog {
    Q_OBJECT
public:
    TransferDialog(Chat chat, QList<GroupMember> members, QWidget *parent = nullptr);

    const std::optional<QString> &chosen() const { return m_chosen; }
    QString errorText() const;
    QStringList candidateIds() const;
    void choose(const QString &userId);
    void search(const QString &text);
    QCoro::Task<> transfer();

    // True after a transfer; nothing when cancelled.
    static QCoro::Task<bool> ask(QWidget *context, Chat chat, QList<GroupMember> members);

private:
    void fill();
    QCoro::Task<> runSearch(QString query);

    Chat m_chat;
    QList<GroupMember> m_members;
    std::optional<QList<GroupMember>> m_results;
    std::optional<QString> m_chosen;
    bool m_busy = false;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_transfer = nullptr;
    QTimer *m_timer = nullptr;
};
