#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

// The system's announcement that it is about to suspend or has woken
// (logind's PrepareForSleep on the system bus). Without a system bus or
// logind nothing is ever announced.
class SystemSleep : public QObject {
    Q_OBJECT
public:
    static SystemSleep &instance();

    // Listens on this bus instead (tests offer a logind of their own on a
    // private bus); the earlier bus is let go.
    void watch(const QDBusConnection &bus);

signals:
    // True just before the system suspends, false once it is back.
    void preparingForSleep(bool sleeping);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    SystemSleep();
    void disconnectBus();

    QDBusConnection m_bus;
};
