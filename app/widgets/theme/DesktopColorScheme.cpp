/*
 * Answers light or dark from a cached portal value, with the platform palette behind it. The
 * constructor subscribes and then reads once; after that settingChanged() keeps m_portal current,
 * so brightness() makes no bus call. An empty m_portal stands for both no answer and no
 * preference, and either one leads to the palette.
 */
#include "widgets/theme/DesktopColorScheme.h"

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/SettingsPortal.h"

#include <QtDBus/QDBusVariant>

namespace {

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

} // namespace

DesktopColorScheme &DesktopColorScheme::instance()
{
    static DesktopColorScheme *scheme = new DesktopColorScheme();
    return *scheme;
}

DesktopColorScheme::DesktopColorScheme()
{
    // Subscribing before reading keeps a change made between the two steps from being missed.
    if (SettingsPortal::watch(this, SLOT(settingChanged(QString, QString, QDBusVariant))))
        readPortal();
}

void DesktopColorScheme::readPortal()
{
    if (const std::optional<QVariant> value = SettingsPortal::read(appearance, colorScheme))
        m_portal = fromPortalValue(*value);
}

std::optional<Brightness> DesktopColorScheme::fromPortalValue(const QVariant &value)
{
    bool ok = false;
    const uint scheme = SettingsPortal::unwrapped(value).toUInt(&ok);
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
    // Lightness runs from 0 to 255, so a window colour at 127 counts as dark and one at 128 as
    // light.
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
