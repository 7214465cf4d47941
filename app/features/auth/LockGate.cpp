#include "features/auth/LockGate.h"

#include "core/Async.h"
#include "features/auth/PasscodeLockScreen.h"
#include "services/session/PasscodeLock.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QElapsedTimer>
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

LockGate::LockGate(QWidget *content, bool lockedAtStart, std::shared_ptr<PasscodeLock> store, QWidget *parent)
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
    std::shared_ptr<PasscodeLock> store = m_store;
    if (co_await whileAlive(this, store->isSet()))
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
    std::shared_ptr<PasscodeLock> store = m_store;
    if (!co_await whileAlive(this, store->isSet()))
        co_return;
    const int seconds = co_await whileAlive(this, store->autoLockSeconds());
    if (awaySince && (m_clock() - *awaySince) < qint64(seconds) * 1000)
        co_return;
    lock();
}

void LockGate::lock()
{
    if (m_locked)
        return;
    m_locked = true;
    m_screen = new PasscodeLockScreen(
        m_store, [this] { unlock(); }, this);
    m_screen->setGeometry(rect());
    m_screen->show();
    m_screen->raise();
    // Nothing under the lock may take the focus or a key: the content is
    // disabled until the lock goes.
    m_content->setEnabled(false);
    setDialogsHidden(true);
    m_screen->field()->setFocus();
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
    m_content->setEnabled(true);
    setDialogsHidden(false);
    emit lockedChanged(false);
}

void LockGate::setDialogsHidden(bool hidden)
{
    if (auto *navigator = Navigator::root())
        navigator->holdDialogs(hidden);
}

void LockGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_screen)
        m_screen->setGeometry(rect());
}
