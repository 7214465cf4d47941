#pragma once

#include "records/Device.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QList>

#include <optional>

// The devices of one section of the devices screen, this one or the others,
// in the server's order. Another device can be revoked unless the model is
// locked (this device was signed in by QR code, or all others are being
// signed out); the one being revoked shows a spinner.
class DevicesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        IconRole,
        CurrentRole,
        BusyRole,
        ActionRole,
        TappableRole,
    };

    // current: the section of this device, else of the others.
    explicit DevicesModel(bool current, QObject *parent = nullptr);

    // Keeps the devices of this model's section out of all of them.
    void setDevices(const QList<Device> &devices);
    void removeDevice(const QString &deviceId);
    void setRevoking(std::optional<QString> deviceId);
    // Revoke offered at all (false on a device signed in by QR code).
    void setRevocable(bool revocable);
    // No row reacts (while all others are signed out).
    void setLocked(bool locked);

    // "Active now", "Last active 5 minutes ago", with the app version in front.
    static QString lastActive(const Device &device);
    // The icon name of a platform.
    static QString iconFor(const QString &platform);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void refreshAll();
    bool tappable(const Device &device) const;

    bool m_current;
    QList<Device> m_devices;
    std::optional<QString> m_revoking;
    bool m_revocable = true;
    bool m_locked = false;
};
