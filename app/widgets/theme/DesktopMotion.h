#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class QDBusVariant;
class QVariant;

// Whether the desktop asks applications to leave out animations (its
// accessibility setting), read through the settings portal: GNOME's
// "enable-animations" switched off, or KDE's animation speed set to
// instant. Followed while the app runs; without a portal, animations are on.
class DesktopMotion : public QObject {
    Q_OBJECT
public:
    static DesktopMotion &instance();

    bool animationsOff() const { return m_gnomeOff || m_kdeOff; }

    // Whether a portal value of that setting turns animations off (false for
    // other settings and for values that do not read).
    static bool turnsOff(const QString &group, const QString &key, const QVariant &value);

signals:
    void changed();

private slots:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    DesktopMotion();

    bool m_gnomeOff = false;
    bool m_kdeOff = false;
};
