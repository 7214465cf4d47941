#pragma once

#include "core/AppLifecycle.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

class PasscodeLockScreen;
class PasscodeLock;

// Covers the whole app with the passcode lock at start (when a passcode is
// set) and on return after being away for at least the auto-lock time. What
// lies beneath keeps running and keeps its state; the app's dialogs are
// hidden while locked so nothing shows over the lock.
class LockGate : public QWidget {
    Q_OBJECT
public:
    LockGate(QWidget *content, bool lockedAtStart, std::shared_ptr<PasscodeLock> store,
             QWidget *parent = nullptr);
    ~LockGate() override;

    bool locked() const { return m_locked; }
    PasscodeLockScreen *lockScreen() const;

    // Monotonic milliseconds; replaceable so tests can pass time.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    void onLifecycle(AppLifecycle::State state);

signals:
    void lockedChanged(bool locked);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> checkInitial();
    QCoro::Task<> maybeLock();
    void lock();
    void unlock();
    void setDialogsHidden(bool hidden);

    QWidget *m_content;
    std::shared_ptr<PasscodeLock> m_store;
    bool m_locked = false;
    std::optional<qint64> m_awaySince;
    std::function<qint64()> m_clock;
    QPointer<PasscodeLockScreen> m_screen;
};
