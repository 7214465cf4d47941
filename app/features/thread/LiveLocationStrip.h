#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// The strip above the composer while the user shares a live location in
// this chat: "Sharing live location · " with the time left until the latest
// end, and "Stop". Given the user's own live-location messages of the
// thread, it keeps only those live now, announces each of them (so the
// sharer keeps sending their positions) and rechecks every 30 seconds.
class LiveLocationStrip : public QWidget {
    Q_OBJECT
public:
    using Announce = std::function<void(const Message &)>;
    using Stop = std::function<QCoro::Task<>(Message)>;

    LiveLocationStrip(Announce announce, Stop stop, QWidget *parent = nullptr);

    // A new list; each message live now is announced again.
    void setMessages(const QList<Message> &messages);
    QList<Message> liveNow() const;
    // The whole line as read out (the label may show it cut short).
    QString text() const;
    bool stopping() const { return m_stopping; }
    // "Stop": ends every live location in turn; a failure stops the loop and
    // is reported in a snack bar.
    QCoro::Task<> stopAll();

protected:
    // The line is cut to the width the strip now has.
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    Announce m_announce;
    Stop m_stop;
    QList<Message> m_messages;
    bool m_stopping = false;
    QTimer *m_timer;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_button;
};
