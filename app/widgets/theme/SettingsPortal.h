#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <optional>

class QObject;

// The desktop's settings portal (org.freedesktop.portal.Settings on the
// session bus): the preferences the desktop shares with applications.
class SettingsPortal {
public:
    // One value, unwrapped from the variants it travels in; none when no
    // portal answers within half a second (a portal that is slow to answer
    // must not hold the start) or it knows no such setting.
    static std::optional<QVariant> read(const QString &group, const QString &key);
    // Connects the portal's "SettingChanged" (group, key, QDBusVariant value)
    // to `slot` of `receiver`; false without a session bus.
    static bool watch(QObject *receiver, const char *slot);
    // The value inside the variants of an answer or a change.
    static QVariant unwrapped(QVariant value);
};
