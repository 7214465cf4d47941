#pragma once

#include "features/home/HomePage.h"
#include "records/SupportMessage.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

class ChatsStore;
class QLabel;
class QListView;
class QPlainTextEdit;
class QToolButton;
class StateStack;
class SupportMessagesModel;
class SupportTextSelection;

// The account's one conversation with the support team: the whole history,
// a field to write a question, and the team's answers as they arrive. While
// it is shown, an answer does not raise "New reply" on the settings home.
class SupportScreen : public HomePage {
    Q_OBJECT
public:
    // The most a question may hold, in user-perceived characters.
    static constexpr int kMaxQuestion = 4000;

    explicit SupportScreen(QWidget *parent = nullptr);
    ~SupportScreen() override;

    QCoro::Task<> load();
    QCoro::Task<> send();

    bool loaded() const { return m_loaded; }
    bool sending() const { return m_sending; }
    const QString &loadError() const { return m_loadError; }
    const QString &sendError() const { return m_sendError; }
    SupportMessagesModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    SupportTextSelection *selection() const { return m_selection; }
    QPlainTextEdit *input() const { return m_input; }

    // The text cut to at most `limit` user-perceived characters.
    static QString capped(const QString &text, int limit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void received(const QJsonObject &json);
    void showConversation();
    void refreshControls();
    void fitInput();
    void scrollToEnd();

    QPointer<ChatsStore> m_store;
    StateStack *m_stack = nullptr;
    QListView *m_list = nullptr;
    SupportMessagesModel *m_model = nullptr;
    SupportTextSelection *m_selection = nullptr;
    QLabel *m_sendErrorLabel = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_send = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_sending = false;
    QString m_loadError;
    QString m_sendError;
};
