#include "widgets/theme/DesktopColorScheme.h"

#include "widgets/theme/AppTheme.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
// The first read is made while the window is built: a portal that does not
// answer soon must not hold the start.
constexpr int readTimeoutMs = 500;

QVariant unwrapped(QVariant value)
{
    // "Read" answers a variant inside a variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopColorScheme &DesktopColorScheme::instance()
{
    static DesktopColorScheme *scheme = new DesktopColorScheme();
    return *scheme;
}

DesktopColorScheme::DesktopColorScheme()
{
    // The portal's signal carries its value as a variant.
    qRegisterMetaType<QDBusVariant>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    readPortal();
}

void DesktopColorScheme::readPortal()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, QStringLiteral("Read"));
    call << appearance << colorScheme;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, readTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_portal = fromPortalValue(reply.arguments().constFirst());
}

std::optional<Brightness> DesktopColorScheme::fromPortalValue(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrapped(value).toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return Brightness::Dark;
    if (scheme == 2)
        return Brightness::Light;
    return std::nullopt;
}

Brightness DesktopColorScheme::brightness() const
{
    if (m_portal)
        return *m_portal;
    return AppTheme::platformPalette().color(QPalette::Window).lightness() < 128 ? Brightness::Dark
                                                                                 : Brightness::Light;
}

void DesktopColorScheme::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != appearance || key != colorScheme)
        return;
    const std::optional<Brightness> now = fromPortalValue(value.variant());
    if (now == m_portal)
        return;
    m_portal = now;
    emit changed();
}
