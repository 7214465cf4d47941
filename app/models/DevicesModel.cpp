/*
 * Shows one half of the account's devices, either the current one or the rest, chosen at
 * construction. setDevices filters the full list by that choice, and removeDevice takes single
 * rows out afterwards. Three settings, the device being revoked, whether revoking is offered and
 * whether the list is locked, are kept beside the rows and read in data(), so changing one only
 * repaints.
 */
#include "models/DevicesModel.h"

#include "core/text/TimeTexts.h"
#include "records/IsoTime.h"

DevicesModel::DevicesModel(bool current, QObject *parent) : QAbstractListModel(parent), m_current(current)
{
}

QString DevicesModel::lastActive(const Device &device)
{
    const std::optional<QDateTime> seen = parseIsoTime(device.lastSeenAt);
    // Without a readable time the line is the app version, or the platform when there is no
    // version either.
    if (!seen)
        return device.appVersion.value_or(device.platform);
    const QString relative = relativeTime(seen->toLocalTime());
    // This compares the wording itself, so changing "Just now" in relativeTime means changing it
    // here too.
    const QString activity = relative == QLatin1String("Just now")
                                 ? QStringLiteral("Active now")
                                 : QStringLiteral("Last active ") + relative;
    return device.appVersion ? *device.appVersion + QStringLiteral(" · ") + activity : activity;
}

QString DevicesModel::iconFor(const QString &platform)
{
    // Anything unknown is taken to be the web.
    if (platform == QLatin1String("android"))
        return QStringLiteral("handset-android");
    if (platform == QLatin1String("ios"))
        return QStringLiteral("handset-ios");
    if (platform == QLatin1String("windows"))
        return QStringLiteral("monitor");
    if (platform == QLatin1String("macos"))
        return QStringLiteral("laptop");
    return QStringLiteral("globe");
}

void DevicesModel::setDevices(const QList<Device> &devices)
{
    beginResetModel();
    m_devices.clear();
    for (const Device &device : devices)
        if (device.isCurrent == m_current)
            m_devices.append(device);
    endResetModel();
}

void DevicesModel::removeDevice(const QString &deviceId)
{
    // Going backwards keeps the row numbers still to be visited valid after a removal, and the
    // loop runs on so that a repeated id goes as well.
    for (qsizetype row = m_devices.size() - 1; row >= 0; --row) {
        if (m_devices.at(row).id != deviceId)
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_devices.removeAt(row);
        endRemoveRows();
    }
}

// Passing no id ends the busy state. All rows are repainted, which covers both the earlier and the
// new device.
void DevicesModel::setRevoking(std::optional<QString> deviceId)
{
    m_revoking = std::move(deviceId);
    refreshAll();
}

void DevicesModel::setRevocable(bool revocable)
{
    m_revocable = revocable;
    refreshAll();
}

void DevicesModel::setLocked(bool locked)
{
    m_locked = locked;
    refreshAll();
}

void DevicesModel::refreshAll()
{
    if (!m_devices.isEmpty())
        emit dataChanged(index(0), index(int(m_devices.size()) - 1));
}

bool DevicesModel::tappable(const Device &device) const
{
    // With no device being revoked, the last comparison holds for every id.
    return !device.isCurrent && m_revocable && !m_locked && m_revoking != device.id;
}

int DevicesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

QVariant DevicesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const Device &device = m_devices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return device.deviceName;
    case Qt::AccessibleDescriptionRole:
    case SubtitleRole:
        return lastActive(device);
    case IdRole:
        return device.id;
    case IconRole:
        return iconFor(device.platform);
    case CurrentRole:
        return device.isCurrent;
    case BusyRole:
        return m_revoking == device.id;
    case ActionRole:
        // The action text does not depend on the lock or on a running revoke. A locked row
        // therefore still reads "Revoke" while TappableRole is false.
        return !device.isCurrent && m_revocable ? QStringLiteral("Revoke") : QString();
    case TappableRole:
        return tappable(device);
    default:
        return {};
    }
}
