#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>

#include <functional>

// Whether the passcode lock is up, for every surface that shows something or
// acts for the user: pages, popups, dialogs, the ring, the banners, hand-offs
// and notification actions all ask here. The lock gate is the only writer; it
// locks as soon as the app has been away for the auto-lock time, so "away long
// enough" already reads as locked while the user is still away.
class AppLock : public QObject {
    Q_OBJECT
public:
    static AppLock &instance();

    bool locked() const { return m_locked; }
    void setLocked(bool locked);

    // Runs the action now when unlocked, else once the lock goes; dropped
    // when the context goes first.
    void whenUnlocked(QObject *context, std::function<void()> action);
    // Finishes once the app is unlocked (at once when it is).
    QCoro::Task<> unlocked();

signals:
    void lockedChanged(bool locked);

private:
    AppLock() = default;

    bool m_locked = false;
};
