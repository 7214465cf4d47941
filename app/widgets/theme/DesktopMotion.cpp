/*
 * Keeps one flag for each of two desktop settings and reports animations off when either is set.
 * The constructor subscribes, then reads both settings once; settingChanged() later updates only
 * the flag its group and key name. Both paths judge values through turnsOff(), so a start value
 * and a change are treated alike.
 */
#include "widgets/theme/DesktopMotion.h"

#include "widgets/theme/SettingsPortal.h"

#include <QtDBus/QDBusVariant>

namespace {

const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString kdeGroup = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kdeKey = QStringLiteral("AnimationDurationFactor");

} // namespace

DesktopMotion &DesktopMotion::instance()
{
    static DesktopMotion *motion = new DesktopMotion();
    return *motion;
}

DesktopMotion::DesktopMotion()
{
    if (!SettingsPortal::watch(this, SLOT(settingChanged(QString, QString, QDBusVariant))))
        return;
    if (const std::optional<QVariant> value = SettingsPortal::read(gnomeGroup, gnomeKey))
        m_gnomeOff = turnsOff(gnomeGroup, gnomeKey, *value);
    if (const std::optional<QVariant> value = SettingsPortal::read(kdeGroup, kdeKey))
        m_kdeOff = turnsOff(kdeGroup, kdeKey, *value);
}

bool DesktopMotion::turnsOff(const QString &group, const QString &key, const QVariant &value)
{
    const QVariant plain = SettingsPortal::unwrapped(value);
    // Only a real boolean counts here: the text "false" leaves animations on.
    if (group == gnomeGroup && key == gnomeKey)
        return plain.userType() == QMetaType::Bool && !plain.toBool();
    if (group == kdeGroup && key == kdeKey) {
        bool ok = false;
        const double factor = plain.toDouble(&ok);
        // A factor of 0 turns animations off; 0.5 leaves them on.
        return ok && factor <= 0;
    }
    return false;
}

void DesktopMotion::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    const bool before = animationsOff();
    if (group == gnomeGroup && key == gnomeKey)
        m_gnomeOff = turnsOff(group, key, value.variant());
    else if (group == kdeGroup && key == kdeKey)
        m_kdeOff = turnsOff(group, key, value.variant());
    // Compares the combined answer: when one flag is already set, setting the other emits nothing.
    if (animationsOff() != before)
        emit changed();
}
