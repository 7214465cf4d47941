#pragma once

#include "widgets/theme/AppColors.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

class QDBusVariant;

// The brightness the desktop prefers, for the "System" theme mode: the
// settings portal's appearance colour scheme when a portal answers, else the
// platform palette as it was before the app replaced it. It follows the
// portal's changes while the app runs.
class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    static DesktopColorScheme &instance();

    Brightness brightness() const;

    // The portal's "color-scheme" value: 1 prefers dark, 2 light, anything
    // else states no preference.
    static std::optional<Brightness> fromPortalValue(const QVariant &value);

signals:
    void changed();

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    DesktopColorScheme();
    void readPortal();

    std::optional<Brightness> m_portal;
};
