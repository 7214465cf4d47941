#include "core/SystemSleep.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

} // namespace

SystemSleep &SystemSleep::instance()
{
    static SystemSleep *sleep = new SystemSleep();
    return *sleep;
}

SystemSleep::SystemSleep() : m_bus(QString())
{
    watch(QDBusConnection::systemBus());
}

void SystemSleep::watch(const QDBusConnection &bus)
{
    disconnectBus();
    m_bus = bus;
    // Only logind's own announcement counts: the match names its service.
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)));
}

void SystemSleep::disconnectBus()
{
    if (m_bus.isConnected())
        m_bus.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)));
}

void SystemSleep::onPrepareForSleep(bool sleeping)
{
    emit preparingForSleep(sleeping);
}
