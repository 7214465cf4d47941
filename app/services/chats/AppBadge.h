#pragma once

#include <QtCore/QObject>

// The unread count on the application's launcher icon: the freedesktop
// launcher-entry protocol (the "Update" signal of
// com.canonical.Unity.LauncherEntry on the session bus), which docks and
// task bars that show counts listen to. Without a session bus there is no
// badge and every call does nothing.
class AppBadge : public QObject {
    Q_OBJECT
public:
    explicit AppBadge(QObject *parent = nullptr);

    // Whether a badge can be shown at all (a session bus is reachable).
    virtual bool isSupported();
    // Shows the count; 0 hides the badge. False when it could not be sent.
    virtual bool setCount(qint64 count);

    // The launcher entry the signal names.
    static QString appUri();
};
