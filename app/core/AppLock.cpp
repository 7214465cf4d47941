#include "core/AppLock.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QCoreApplication>

#include <memory>

namespace {

// Marks the application object while locked, for the host's notification
// icon and its menus: the host does not link the app.
constexpr const char *kApplicationProperty = "kestranoLocked";

} // namespace

AppLock &AppLock::instance()
{
    static AppLock *lock = new AppLock();
    return *lock;
}

void AppLock::setLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (qApp)
        qApp->setProperty(kApplicationProperty, locked);
    emit lockedChanged(m_locked);
}

void AppLock::whenUnlocked(QObject *context, std::function<void()> action)
{
    if (!m_locked) {
        action();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AppLock::lockedChanged, context,
                          [connection, action = std::move(action)](bool locked) {
                              if (locked)
                                  return;
                              // The action may drop the last reference to this slot.
                              const std::function<void()> run = action;
                              QObject::disconnect(*connection);
                              run();
                          });
}

QCoro::Task<> AppLock::unlocked()
{
    while (m_locked)
        co_await qCoro(this, &AppLock::lockedChanged);
}
