#pragma once

#include "records/Chat.h"
#include "records/Topic.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <optional>

class ChatsStore;
class QLabel;
class QVBoxLayout;

// Asks for the topic of a forum group that a forward goes to: "Loading…"
// while the store fetches the topics, then one row per topic the user may
// post in (closed ones only for those who manage topics).
class TopicPicker : public QDialog {
    Q_OBJECT
public:
    TopicPicker(QWidget *context, ChatsStore *store, const Chat &chat);

    static QCoro::Task<std::optional<Topic>> pick(QWidget *context, ChatsStore *store, Chat chat);

    const std::optional<Topic> &chosen() const { return m_chosen; }
    // The shown topics' ids, in order.
    QStringList shownIds() const;

private:
    QCoro::Task<> load();
    void showTopics();
    void showState(const QString &text);

    QPointer<ChatsStore> m_store;
    Chat m_chat;
    QLabel *m_state = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<Topic> m_shown;
    std::optional<Topic> m_chosen;
};
