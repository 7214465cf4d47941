/*
 * Reads the battery charge in percent from UPower on the system bus and, when that gives no level,
 * from the supply folders under the sysfs root. An empty result means that neither source had a
 * usable battery. watch() subscribes to property changes of the same UPower device and passes them
 * on as changed(), which carries no value, so a listener has to call read() again.
 */
#include "core/config/BatteryLevel.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QCoro/QCoroSignal>

#include <cmath>
#include <memory>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kDisplayDevice = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// A battery read must never hold the UI for long when the bus hangs.
constexpr int kCallTimeoutMs = 2000;

// Trims the trailing newline, so a capacity file reads as plain "87". A file that cannot be opened
// gives an empty string, which matches no type or scope and fails as a number.
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.read(64)).trimmed();
}

// Values out of range are rejected, not clamped: 87.5 is rounded to 88, but 100.4 gives no level.
std::optional<int> percentFrom(double value)
{
    if (!std::isfinite(value) || value < 0 || value > 100)
        return std::nullopt;
    return static_cast<int>(std::lround(value));
}

} // namespace

BatteryLevel::BatteryLevel(QObject *parent, QString sysfsRoot)
    : QObject(parent)
    , m_sysfsRoot(std::move(sysfsRoot))
{
}

QCoro::Task<std::optional<int>> BatteryLevel::read()
{
    // Copied first: this object may be gone when the bus answers.
    const QString sysfsRoot = m_sysfsRoot;
    const std::optional<int> fromUPower = co_await readUPower();
    if (fromUPower)
        co_return fromUPower;
    co_return readSysfs(sysfsRoot);
}

QCoro::Task<std::optional<int>> BatteryLevel::readUPower()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kDisplayDevice, kProperties, QStringLiteral("GetAll"));
    call << kDeviceInterface;
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, kCallTimeoutMs));
    // An answered call is taken at once; otherwise the coroutine suspends here, leaving the event
    // loop free until the reply or a timeout error arrives.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    QDBusPendingReply<QVariantMap> reply = *watcher;
    if (reply.isError())
        co_return std::nullopt;
    const QVariantMap properties = reply.value();
    // The display device exists on machines without a battery too; it then
    // reports no presence and 0 percent, which must not read as an empty battery.
    if (!properties.value(QStringLiteral("IsPresent")).toBool())
        co_return std::nullopt;
    co_return percentFrom(properties.value(QStringLiteral("Percentage")).toDouble());
}

std::optional<int> BatteryLevel::readSysfs(const QString &root)
{
    const QDir folder(root);
    // Sorting by name keeps the choice stable with several batteries: BAT0 is tried before BAT1,
    // and the first valid capacity wins.
    const QStringList supplies = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &supply : supplies) {
        const QString base = folder.filePath(supply) + QLatin1Char('/');
        if (readSmallFile(base + QStringLiteral("type")) != QLatin1String("Battery"))
            continue;
        // Mice and headsets report batteries of their own with scope "Device".
        if (readSmallFile(base + QStringLiteral("scope")) == QLatin1String("Device"))
            continue;
        bool ok = false;
        const int capacity = readSmallFile(base + QStringLiteral("capacity")).toInt(&ok);
        // A missing or non-numeric capacity moves on to the next supply instead of ending the
        // search.
        if (ok) {
            if (auto percent = percentFrom(capacity))
                return percent;
        }
    }
    return std::nullopt;
}

// A failed connect leaves m_watching false, so a later call tries again; once it is true, further
// calls do not subscribe twice.
void BatteryLevel::watch()
{
    if (m_watching)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_watching = bus.connect(kService, kDisplayDevice, kProperties, QStringLiteral("PropertiesChanged"), this,
                             SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

void BatteryLevel::unwatch()
{
    if (!m_watching)
        return;
    // The arguments must equal those given in watch(), or the subscription is not found.
    QDBusConnection::systemBus().disconnect(kService, kDisplayDevice, kProperties, QStringLiteral("PropertiesChanged"),
                                            this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_watching = false;
}

void BatteryLevel::onPropertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
{
    // The signal can also report other interfaces of the same object, which do not concern the
    // battery level.
    if (interface == kDeviceInterface)
        emit changed();
}
