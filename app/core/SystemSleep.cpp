/*
 * Relays logind's PrepareForSleep as preparingForSleep() and keeps the delay inhibitor as a file
 * descriptor. holdSleep() sends an asynchronous Inhibit call, onHoldGranted() stores the
 * descriptor from its reply, and letGo() closes it. While the answer is outstanding, m_holdAsked
 * marks the request, so a second holdSleep() sends nothing.
 */
#include "core/SystemSleep.h"

#include "core/Log.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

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

// A connection made from an empty name counts as not connected, so the first watch() has nothing
// to disconnect.
SystemSleep::SystemSleep() : m_bus(QString())
{
    watch(QDBusConnection::systemBus());
}

void SystemSleep::watch(const QDBusConnection &bus)
{
    // Saved first because letGo() clears m_holdWanted; the hold is then asked for again on the new
    // bus.
    const bool holdWanted = m_holdWanted;
    letGo();
    disconnectBus();
    m_bus = bus;
    // Only logind's own announcement counts: the match names its service.
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(onPrepareForSleep(bool)));
    if (holdWanted)
        holdSleep();
}

void SystemSleep::holdSleep()
{
    // Recorded even without a bus, so that watch() can ask once it is given a connected one.
    m_holdWanted = true;
    if (m_hold.isValid() || m_holdAsked || !m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrano")
         << QStringLiteral("Covering the app with its passcode lock") << QStringLiteral("delay");
    // Never waited for: logind answers on its own time, and the app goes on.
    m_holdAsked = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(m_holdAsked, &QDBusPendingCallWatcher::finished, this, &SystemSleep::onHoldGranted);
}

void SystemSleep::onHoldGranted(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    // An answer to a request that letGo() dropped must not clear or replace a newer one.
    if (call != m_holdAsked)
        return;
    m_holdAsked = nullptr;
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
    // m_holdWanted stays set after a refusal, so a later holdSleep() or watch() asks again.
    if (reply.isError()) {
        logLine(QStringLiteral("sleep"), QStringLiteral("suspend not held"), reply.error().message());
        return;
    }
    // Let go meanwhile: the descriptor closes with the reply.
    if (m_holdWanted)
        m_hold = reply.value();
}

void SystemSleep::letGo()
{
    m_holdWanted = false;
    if (m_holdAsked) {
        m_holdAsked->deleteLater();
        m_holdAsked = nullptr;
    }
    // Closing the descriptor is what tells logind.
    m_hold = QDBusUnixFileDescriptor();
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
