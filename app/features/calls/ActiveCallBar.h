#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <memory>

class ActiveCall;
class QLabel;
class QToolButton;

// The strip at the top of the window that keeps the running call in reach
// while no call screen shows it: the call's kind, the peer's name, its status
// and a hang-up button. A click elsewhere on it brings the call's screen
// back. A call that could not start says why on a second line until it
// closes. It takes no room while there is no such call.
class ActiveCallBar : public QWidget {
    Q_OBJECT
public:
    explicit ActiveCallBar(QWidget *parent = nullptr);

    // The call the bar shows, or none while it is hidden.
    std::shared_ptr<ActiveCall> shown() const;
    QString nameText() const { return m_name; }
    QString statusText() const;
    QString reasonText() const;
    QToolButton *hangUpButton() const { return m_hangUp; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void follow();
    void refresh();
    void showScreen();
    void placeName();

    std::weak_ptr<ActiveCall> m_call;
    QMetaObject::Connection m_callChanged;
    QString m_name;
    QLabel *m_icon = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_reason = nullptr;
    QToolButton *m_hangUp = nullptr;
    QTimer m_tick;
};
