#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusUnixFileDescriptor>

class QDBusPendingCallWatcher;

// The system's announcement that it is about to suspend or has woken
// (logind's PrepareForSleep on the system bus), and a hold on the suspend
// while the app gets ready for it (a logind delay inhibitor: logind waits
// until it is let go, or for its own longest delay). Without a system bus or
// logind nothing is ever announced and nothing is held.
class SystemSleep : public QObject {
    Q_OBJECT
public:
    static SystemSleep &instance();

    // Listens on this bus instead (tests offer a logind of their own on a
    // private bus); the earlier bus is let go.
    void watch(const QDBusConnection &bus);

    // Asks logind to wait for the app before the next suspend; kept until
    // letGo(). Taking it while it is held or asked for does nothing.
    void holdSleep();
    void letGo();
    // Whether logind has granted the hold and it is kept.
    bool holding() const { return m_hold.isValid(); }

signals:
    // True just before the system suspends, false once it is back.
    void preparingForSleep(bool sleeping);

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    SystemSleep();
    void disconnectBus();
    void onHoldGranted(QDBusPendingCallWatcher *call);

    QDBusConnection m_bus;
    // Wanted from holdSleep() to letGo(), across a change of bus.
    bool m_holdWanted = false;
    QPointer<QDBusPendingCallWatcher> m_holdAsked;
    QDBusUnixFileDescriptor m_hold;
};
