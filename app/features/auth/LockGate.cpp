#include "features/auth/LockGate.h"

#include "core/Async.h"
#include "core/storage/PasscodeStore.h"
#include "features/auth/PasscodeLockScreen.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

LockGate::LockGate(QWidget *content, bool lockedAtStart, std::shared_ptr<PasscodeStore> store, QWidget *parent)
    : QWidget(parent), m_content(content), m_store(std::move(store)), m_clock(monotonicMs)
{
    setObjectName(QStringLiteral("lock-gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, &LockGate::onLifecycle);
    if (lockedAtStart)
        lock();
    else
        runDetached(checkInitial(), QStringLiteral("lock"), QStringLiteral("passcode check failed"));
}

LockGate::~LockGate() = default;

PasscodeLockScreen *LockGate::lockScreen() const
{
    return m_screen;
}

QCoro::Task<> LockGate::checkInitial()
{
    QPointer<LockGate> self(this);
    std::shared_ptr<PasscodeStore> store = m_store;
    const bool set = co_await store->isSet();
    if (self && set)
        lock();
}

void LockGate::onLifecycle(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::Resumed) {
        runDetached(maybeLock(), QStringLiteral("lock"), QStringLiteral("auto-lock check failed"));
        return;
    }
    // The time away counts from the first moment the app left the foreground.
    if (!m_awaySince)
        m_awaySince = m_clock();
}

QCoro::Task<> LockGate::maybeLock()
{
    const std::optional<qint64> awaySince = std::exchange(m_awaySince, std::nullopt);
    if (m_locked)
        co_return;
    QPointer<LockGate> self(this);
    std::shared_ptr<PasscodeStore> store = m_store;
    if (!co_await store->isSet())
        co_return;
    const int seconds = co_await store->autoLockSeconds();
    if (!self)
        co_return;
    if (awaySince && (m_clock() - *awaySince) < qint64(seconds) * 1000)
        co_return;
    lock();
}

void LockGate::lock()
{
    if (m_locked)
        return;
    m_locked = true;
    m_screen = new PasscodeLockScreen(m_store, [this] { unlock(); }, this);
    m_screen->setGeometry(rect());
    m_screen->show();
    m_screen->raise();
    m_screen->field()->setFocus();
    setDialogsHidden(true);
    emit lockedChanged(true);
}

void LockGate::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    if (m_screen) {
        m_screen->hide();
        m_screen->deleteLater();
    }
    setDialogsHidden(false);
    emit lockedChanged(false);
}

void LockGate::setDialogsHidden(bool hidden)
{
    // Dialogs are windows of their own and would stay above the lock.
    if (hidden) {
        if (auto *navigator = Navigator::root()) {
            for (QDialog *dialog : navigator->openDialogs()) {
                if (dialog->isVisible()) {
                    dialog->hide();
                    m_hiddenDialogs.append(dialog);
                }
            }
        }
        return;
    }
    for (const auto &dialog : std::exchange(m_hiddenDialogs, {})) {
        if (dialog)
            dialog->show();
    }
}

void LockGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_screen)
        m_screen->setGeometry(rect());
}
