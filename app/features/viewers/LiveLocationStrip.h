#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The strip above the composer while the user shares a live location in the
// chat: "Sharing live location · " with the time left until the latest end,
// and "Stop". Given the user's own live-location messages of the thread, it
// announces each one that is live (so its positions keep being sent) when it
// starts and whenever it gets a new list, and redraws every 30 seconds so
// the time left and the set of live messages stay current. With no live
// message it takes no space.
class LiveLocationStrip : public QWidget {
    Q_OBJECT
public:
    using Announce = std::function<void(const Message &)>;
    using Stop = std::function<QCoro::Task<>(Message)>;

    static constexpr int kRefreshMs = 30000;

    LiveLocationStrip(Announce announce, Stop stop, QWidget *parent = nullptr);

    void setMessages(QList<Message> messages);
    // The messages whose location is live now.
    QList<Message> liveMessages() const;
    QString text() const;
    bool stopping() const { return m_stopping; }
    QCoro::Task<> stop();

private:
    void refresh();

    Announce m_announce;
    Stop m_stop;
    QList<Message> m_messages;
    QLabel *m_text = nullptr;
    QPushButton *m_stopButton = nullptr;
    QTimer *m_timer = nullptr;
    bool m_stopping = false;
};
