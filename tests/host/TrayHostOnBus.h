#pragma once

#include "TrayHost.h"

#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtTest/QTest>

#include <optional>

// A notification area on a connection and a thread of its own, so it answers
// the window while the test's thread waits; its service name comes and goes
// as a desktop's does.
class TrayHostOnBus {
public:
    explicit TrayHostOnBus(const QString &connectionName) : m_connectionName(connectionName) {}

    bool start()
    {
        m_thread.start();
        m_host = new TrayHost;
        m_host->moveToThread(&m_thread);
        QDBusConnection connection =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
        return connection.isConnected() &&
               connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_host,
                                         QDBusConnection::ExportAllSlots |
                                             QDBusConnection::ExportAllProperties);
    }
    void stop()
    {
        takeName();
        QDBusConnection::disconnectFromBus(m_connectionName);
        QMetaObject::invokeMethod(m_host, &QObject::deleteLater);
        m_thread.quit();
        m_thread.wait();
    }

    // The area comes up, or goes away.
    bool claimName() { return bus().registerService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
    bool takeName() { return bus().unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher")); }

    QDBusConnection bus() const { return QDBusConnection(m_connectionName); }
    TrayHost *host() const { return m_host; }
    bool onBus(const QString &service) const
    {
        return bus().interface()->isServiceRegistered(service).value();
    }

    // Calls an icon as the desktop does, without blocking the thread that
    // answers it.
    std::optional<QDBusMessage> call(const QDBusMessage &message) const
    {
        QDBusPendingCall pending = bus().asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kTestConditionLimitMs))
            return std::nullopt;
        return pending.reply();
    }

private:
    QString m_connectionName;
    QThread m_thread;
    TrayHost *m_host = nullptr;
};
