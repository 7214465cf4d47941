#include "features/auth/LockGate.h"

#include "core/AppLock.h"
#include "core/Async.h"
#include "core/BootClock.h"
#include "core/SystemSleep.h"
#include "features/auth/PasscodeLockScreen.h"
#include "services/session/PasscodeLock.h"

#include <QtCore/QEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Tool tips explain what is under the pointer and go by themselves; menus
// (the tray's among them) are closed at the lock and may open while locked,
// since nothing beneath the lock can open one.
bool passesTheLock(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return type == Qt::ToolTip || type == Qt::Popup;
}

} // namespace

LockGate::LockGate(QWidget *content, bool lockedAtStart, std::shared_ptr<PasscodeLock> store, QWidget *parent)
    : QWidget(parent), m_content(content), m_store(std::move(store)), m_passcodeKnownSet(lockedAtStart),
      m_clock(&BootClock::nowMs)
{
    setObjectName(QStringLiteral("lock-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    m_awayTimer.setSingleShot(true);
    connect(&m_awayTimer, &QTimer::timeout, this, [this] {
        runDetached(lockWhenAwayLongEnough(), QStringLiteral("lock"),
                    QStringLiteral("auto-lock check failed"));
    });
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, &LockGate::onLifecycle);
    // A machine may be carried off asleep: the lock is up before it sleeps,
    // and its window wakes covered.
    connect(&SystemSleep::instance(), &SystemSleep::preparingForSleep, this, &LockGate::onSleep);
    followPasscode();
    if (lockedAtStart)
        lock();
    else
        runDetached(lockIfPasscodeSet(), QStringLiteral("lock"), QStringLiteral("passcode check failed"));
}

LockGate::~LockGate()
{
    SystemSleep::instance().letGo();
    // The app this gate covered is going; the next one starts unlocked.
    if (m_locked)
        publishLocked(false);
}

void LockGate::publishLocked(bool locked)
{
    AppLock::instance().setLocked(locked);
}

PasscodeLockScreen *LockGate::lockScreen() const
{
    return m_screen;
}

QCoro::Task<bool> LockGate::passcodeSet()
{
    std::shared_ptr<PasscodeLock> store = m_store;
    // A keyring locked or gone for a moment says nothing about the passcode:
    // it must not open the app.
    if (const std::optional<bool> set = co_await whileAlive(this, store->readIsSet())) {
        m_passcodeKnownSet = *set;
        followPasscode();
    }
    co_return m_passcodeKnownSet;
}

void LockGate::followPasscode()
{
    // Without a passcode there is nothing to cover before a suspend, and the
    // system need not wait for the app. A suspend under way keeps its hold
    // until its own check lets it go.
    if (m_passcodeKnownSet)
        SystemSleep::instance().holdSleep();
    else if (!m_suspending)
        SystemSleep::instance().letGo();
}

QCoro::Task<> LockGate::lockIfPasscodeSet()
{
    if (m_locked)
        co_return;
    if (co_await passcodeSet())
        lock();
}

void LockGate::onSleep(bool sleeping)
{
    // Each announcement starts a new round: a check of an earlier suspend
    // that ends after it must not let go of the hold taken for the next one.
    ++m_sleepRound;
    m_suspending = sleeping;
    if (!sleeping) {
        // Held again for the next suspend.
        m_sleepWaitsForPaint = false;
        followPasscode();
        return;
    }
    // A machine may be carried off asleep: the lock is up before it sleeps,
    // and its window wakes covered. The keyring is asked too, for a change
    // of the passcode since the last look, while the suspend waits.
    if (m_passcodeKnownSet)
        lock();
    runDetached(lockBeforeSleep(m_sleepRound), QStringLiteral("lock"),
                QStringLiteral("passcode check failed"));
}

QCoro::Task<> LockGate::lockBeforeSleep(quint64 round)
{
    // A passcode turned off since the last look must not leave a lock that
    // no code opens.
    if (co_await passcodeSet())
        lock();
    else if (m_locked)
        unlock();
    // Answered after the wake: the hold now belongs to the next suspend.
    if (round != m_sleepRound)
        co_return;
    m_suspending = false;
    releaseSleepWhenPainted();
}

void LockGate::releaseSleepWhenPainted()
{
    const QWindow *shown = m_window ? m_window->windowHandle() : nullptr;
    if (m_locked && m_screen && shown && shown->isExposed()) {
        m_sleepWaitsForPaint = true;
        m_screen->update();
        return;
    }
    SystemSleep::instance().letGo();
}

void LockGate::onLifecycle(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::Resumed) {
        m_awayTimer.stop();
        runDetached(maybeLock(), QStringLiteral("lock"), QStringLiteral("auto-lock check failed"));
        return;
    }
    // The time away counts from the first moment the app left the foreground.
    if (!m_awaySince)
        m_awaySince = m_clock();
    if (state != AppLifecycle::State::Inactive)
        m_awayDeep = true;
    runDetached(lockWhenAwayLongEnough(), QStringLiteral("lock"), QStringLiteral("auto-lock check failed"));
}

qint64 LockGate::awayLimitMs(int autoLockSeconds) const
{
    // "Immediately" means any time away, a moment in another window too.
    const qint64 limit = qint64(autoLockSeconds) * 1000;
    return m_awayDeep || autoLockSeconds <= 0 ? limit : std::max(limit, kUnfocusedAwayMs);
}

QCoro::Task<> LockGate::lockWhenAwayLongEnough()
{
    if (m_locked || !m_awaySince)
        co_return;
    if (!co_await passcodeSet())
        co_return;
    std::shared_ptr<PasscodeLock> store = m_store;
    const int seconds = co_await whileAlive(this, store->autoLockSeconds());
    // Back in the meantime: the return decides.
    if (m_locked || !m_awaySince)
        co_return;
    const qint64 left = awayLimitMs(seconds) - (m_clock() - *m_awaySince);
    if (left <= 0)
        lock();
    else
        m_awayTimer.start(std::chrono::milliseconds(left));
}

QCoro::Task<> LockGate::maybeLock()
{
    const std::optional<qint64> awaySince = std::exchange(m_awaySince, std::nullopt);
    const qint64 returnedAt = m_clock();
    if (m_locked) {
        m_awayDeep = false;
        co_return;
    }
    std::shared_ptr<PasscodeLock> store = m_store;
    const bool set = co_await passcodeSet();
    const int seconds = set ? co_await whileAlive(this, store->autoLockSeconds()) : 0;
    const qint64 limit = awayLimitMs(seconds);
    m_awayDeep = false;
    if (!set)
        co_return;
    if (awaySince && (returnedAt - *awaySince) < limit)
        co_return;
    lock();
}

void LockGate::lock()
{
    if (m_locked)
        return;
    m_locked = true;
    m_awayTimer.stop();
    // The cover is the whole window: popups, banners and the ring are laid
    // over the frame in it.
    m_window = window();
    m_screen = new PasscodeLockScreen(
        m_store, [this] { unlock(); }, m_window);
    m_screen->setGeometry(m_window->rect());
    m_screen->show();
    m_screen->raise();
    for (QWidget *child : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        cover(child);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == m_window || !window->isVisible())
            continue;
        if (passesTheLock(window))
            window->close();
        else
            holdWindow(window);
    }
    qApp->installEventFilter(this);
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { keepFocus(now); });
    m_screen->field()->setFocus();
    publishLocked(true);
    emit lockedChanged(true);
}

void LockGate::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    qApp->removeEventFilter(this);
    disconnect(m_focusWatch);
    if (m_screen) {
        m_screen->hide();
        m_screen->deleteLater();
    }
    for (const QPointer<QWidget> &widget : std::exchange(m_disabled, {})) {
        if (widget)
            widget->setEnabled(true);
    }
    releaseHeld();
    publishLocked(false);
    emit lockedChanged(false);
}

void LockGate::cover(QWidget *widget)
{
    // Nothing under the lock may take the focus, a key or an assistive
    // tool's action; what was disabled already stays so after the lock.
    if (!widget || widget == m_screen || widget->isWindow() || widget->testAttribute(Qt::WA_Disabled))
        return;
    widget->setEnabled(false);
    m_disabled.append(widget);
}

void LockGate::keepFocus(QWidget *now)
{
    // A layer that took the focus as it opened gives it back to the passcode.
    if (m_screen && now && now->window() == m_window && !m_screen->isAncestorOf(now))
        m_screen->field()->setFocus();
}

void LockGate::holdWindow(QWidget *window)
{
    if (!m_heldWindows.contains(window)) {
        m_heldWindows.append(window);
        // A dialog that finishes meanwhile stays closed after the lock.
        if (auto *dialog = qobject_cast<QDialog *>(window)) {
            connect(dialog, &QDialog::finished, this, [this, dialog] { m_heldWindows.removeAll(dialog); });
        }
    }
    window->hide();
}

void LockGate::releaseHeld()
{
    for (const QPointer<QWidget> &window : std::exchange(m_heldWindows, {})) {
        if (window)
            window->show();
    }
}

bool LockGate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_screen || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Paint:
        // Let go once this paint has reached the screen.
        if (widget == m_screen && std::exchange(m_sleepWaitsForPaint, false))
            QMetaObject::invokeMethod(
                this,
                [this, round = m_sleepRound] {
                    if (round == m_sleepRound)
                        SystemSleep::instance().letGo();
                },
                Qt::QueuedConnection);
        break;
    case QEvent::Resize:
        if (widget == m_window)
            m_screen->setGeometry(m_window->rect());
        break;
    case QEvent::ChildAdded:
        // A layer added to the window lands on top: the lock goes back over
        // it, and the layer is covered once it is built.
        if (widget == m_window) {
            m_screen->raise();
            if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
                QMetaObject::invokeMethod(
                    this,
                    [this, added = QPointer<QWidget>(static_cast<QWidget *>(child))] {
                        if (m_locked)
                            cover(added);
                    },
                    Qt::QueuedConnection);
        }
        break;
    case QEvent::ZOrderChange:
        if (widget != m_screen && widget->parentWidget() == m_window)
            m_screen->raise();
        break;
    case QEvent::Show:
        // A window shown while locked goes at once and comes back with the
        // unlock (the show paths that can wait, wait before they show).
        if (widget->isWindow() && widget != m_window && !passesTheLock(widget))
            QMetaObject::invokeMethod(
                this,
                [this, shown = QPointer<QWidget>(widget)] {
                    if (m_locked && shown && shown->isVisible())
                        holdWindow(shown);
                },
                Qt::QueuedConnection);
        break;
    case QEvent::Close:
        m_heldWindows.removeAll(widget);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
