#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QTimer>

class QAbstractButton;

// Long presses on a button: after the press has lasted kHoldMs, began()
// reports it, every move reports its offset from where the press began, and
// the release reports ended() instead of a click. Shorter presses stay
// ordinary clicks.
class PressGesture : public QObject {
    Q_OBJECT
public:
    static constexpr int kHoldMs = 350;

    explicit PressGesture(QAbstractButton *button);
    bool active() const { return m_active; }

signals:
    void began(const QPoint &globalPos);
    void moved(const QPoint &offset);
    void ended();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractButton *m_button;
    QTimer m_hold;
    QPoint m_origin;
    bool m_pressed = false;
    bool m_active = false;
};
