#pragma once

#include "core/AppLifecycle.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class PasscodeLockScreen;
class PasscodeLock;

// Covers the whole app with the passcode lock at start (when a passcode is
// set), as the system goes to sleep, and once it has been away for at least
// the auto-lock time. Away is a minimised or hidden window, a locked screen
// or a window that lost the focus to another one. With "immediately" any time
// away locks; with a longer auto-lock time a window that only lost the focus
// counts as away once that has lasted a minute, so a glance at another window
// does not lock again and again. Time away is measured on the boot clock, so
// the time the machine slept counts. The lock comes on while the user is
// still away, so everything that asks the app lock (the notifications among
// them) treats that time as locked.
//
// As the system goes to sleep the lock comes on at once when a passcode was
// known to be set at the last look, without waiting for the keyring, and the
// suspend is held (a logind delay, taken only while a passcode is known to be
// set) until the lock has painted, so the window wakes covered; a keyring
// that cannot be read keeps that last answer.
//
// The lock screen lies over the whole top-level window, above the frame and
// everything laid over it (popups, banners, the ring): it stays the topmost
// child, everything else in the window is disabled, and every other window of
// the app (dialogs, sheets, viewers) is hidden until the lock goes. What lies
// beneath keeps running and keeps its state.
class LockGate : public QWidget {
    Q_OBJECT
public:
    LockGate(QWidget *content, bool lockedAtStart, std::shared_ptr<PasscodeLock> store,
             QWidget *parent = nullptr);
    ~LockGate() override;

    bool locked() const { return m_locked; }
    PasscodeLockScreen *lockScreen() const;

    // Milliseconds on the boot clock; replaceable so tests can pass time.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    void onLifecycle(AppLifecycle::State state);

    // How long a window that only lost the focus must stay unfocused to count
    // as away, when the auto-lock time is above zero.
    static constexpr qint64 kUnfocusedAwayMs = 60000;

signals:
    void lockedChanged(bool locked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether a passcode is set, from the keyring; the last answer known
    // when the keyring cannot be read.
    QCoro::Task<bool> passcodeSet();
    QCoro::Task<> lockIfPasscodeSet();
    // Holds the suspend while a passcode is known to be set, else lets it go.
    void followPasscode();
    void onSleep(bool sleeping);
    QCoro::Task<> lockBeforeSleep(quint64 round);
    // Lets the suspend go once the lock is on the screen (at once when there
    // is nothing to paint).
    void releaseSleepWhenPainted();
    void publishLocked(bool locked);
    QCoro::Task<> maybeLock();
    QCoro::Task<> lockWhenAwayLongEnough();
    // How long this absence must last before it locks.
    qint64 awayLimitMs(int autoLockSeconds) const;
    void lock();
    void unlock();
    void cover(QWidget *widget);
    void holdWindow(QWidget *window);
    void releaseHeld();
    void keepFocus(QWidget *now);

    QWidget *m_content;
    std::shared_ptr<PasscodeLock> m_store;
    bool m_locked = false;
    bool m_passcodeKnownSet = false;
    bool m_sleepWaitsForPaint = false;
    // Counts the system's sleep and wake announcements.
    quint64 m_sleepRound = 0;
    // From a suspend's announcement until its check lets the hold go.
    bool m_suspending = false;
    std::optional<qint64> m_awaySince;
    // Whether this absence went beyond a window without the focus.
    bool m_awayDeep = false;
    QTimer m_awayTimer;
    std::function<qint64()> m_clock;
    QPointer<PasscodeLockScreen> m_screen;
    QPointer<QWidget> m_window;
    QList<QPointer<QWidget>> m_disabled;
    QList<QPointer<QWidget>> m_heldWindows;
    QMetaObject::Connection m_focusWatch;
};
