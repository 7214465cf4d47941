#pragma once

#include "features/home/HomePage.h"
#include "models/DevicesModel.h"
#include "records/Device.h"

#include <QCoro/QCoroTask>

#include <optional>

class QListView;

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
    static QString lastActive(const Device &device) { return DevicesModel::lastActive(device); }
    static QString iconFor(const QString &platform) { return DevicesModel::iconFor(platform); }

private:
    void rebuild();
    bool signedInByQr() const;
    // Hands the devices and what may be done with them to both sections.
    void refreshModels();
    QListView *deviceList(DevicesModel *model, const QString &name, const QString &accessibleName);
    void onDeviceActivated(const QModelIndex &index);

    QList<Device> m_devices;
    bool m_loading = true;
    QString m_error;
    bool m_revokingOthers = false;
    DevicesModel *m_current;
    DevicesModel *m_others;
};
