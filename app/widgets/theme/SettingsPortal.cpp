/*
 * Reads desktop settings over the session bus and subscribes to their changes. read() makes one
 * blocking call and watch() ties the change signal to a slot; both give up at once when the bus is
 * not connected.
 */
#include "widgets/theme/SettingsPortal.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
constexpr int readTimeoutMs = 500;

} // namespace

std::optional<QVariant> SettingsPortal::read(const QString &group, const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << group << key;
    // Blocks the calling thread without running an event loop. A timeout comes back as an error
    // message, which the type check below turns into no value.
    const QDBusMessage reply = bus.call(call, QDBus::Block, readTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrapped(reply.arguments().constFirst());
}

bool SettingsPortal::watch(QObject *receiver, const char *slot)
{
    // The portal's signal carries its value as a variant.
    qRegisterMetaType<QDBusVariant>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Qt finds the slot by its signature text, so it must come from SLOT() and fit the signal's
    // arguments.
    return bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), receiver,
                       slot);
}

// Loops rather than peeling one layer, so a value wrapped twice, once or not at all ends up plain.
QVariant SettingsPortal::unwrapped(QVariant value)
{
    // "Read" answers a variant inside a variant.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}
