#pragma once

#include <QtCore/QObject>

// Whether the app's passcode lock is up, for the host's surfaces (the
// notification icon, its menu and the menu exported on the bus). The host
// does not link the app: the app's lock marks the application object while
// it is up, and this is the one place in the host that reads that mark.
class AppLockMark : public QObject {
    Q_OBJECT
public:
    static AppLockMark &instance();
    static bool locked();

    // The name of the application object's property the app's lock sets.
    static constexpr const char *kProperty = "kestranoLocked";

signals:
    void lockedChanged(bool locked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLockMark();
};
