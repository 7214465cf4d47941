#pragma once

#include "features/home/HomePage.h"
#include "records/Device.h"

#include <QCoro/QCoroTask>

#include <optional>

// The devices signed in to the account: this one, the others with their
// last activity, revoking one or all others, and the way to approve a new
// device by its sign-in QR code. A device signed in by QR code cannot sign
// out others.
class DevicesScreen : public HomePage {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget *parent = nullptr);

    const QList<Device> &devices() const { return m_devices; }
    const QString &error() const { return m_error; }
    bool loading() const { return m_loading; }

    QCoro::Task<> load();
    QCoro::Task<> revoke(QString deviceId);
    QCoro::Task<> revokeOthers();
    // "Active now", "Last active 5 minutes ago", with the app version in front.
    static QString lastActive(const Device &device);
    // The icon name of a platform.
    static QString iconFor(const QString &platform);

private:
    void rebuild();
    bool signedInByQr() const;

    QList<Device> m_devices;
    bool m_loading = true;
    QString m_error;
    std::optional<QString> m_revoking;
    bool m_revokingOthers = false;
};
