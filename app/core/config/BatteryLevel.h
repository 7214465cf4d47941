#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QCoro/QCoroTask>

#include <optional>

// The device's battery charge in percent: the UPower display device over the
// system D-Bus first, else the first system battery under
// /sys/class/power_supply. Unknown (empty) when neither answers, e.g. on a
// desktop without a battery. Tests subclass it to feed levels.
class BatteryLevel : public QObject {
    Q_OBJECT
public:
    explicit BatteryLevel(QObject *parent = nullptr,
                          QString sysfsRoot = QStringLiteral("/sys/class/power_supply"));

    virtual QCoro::Task<std::optional<int>> read();
    // Starts or stops following UPower's change reports (changed()).
    virtual void watch();
    virtual void unwatch();

    // The first battery that powers the system under the given folder.
    static std::optional<int> readSysfs(const QString &root);

signals:
    void changed();

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changedProperties,
                             const QStringList &invalidated);

private:
    QCoro::Task<std::optional<int>> readUPower();

    QString m_sysfsRoot;
    bool m_watching = false;
};
