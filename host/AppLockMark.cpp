/*
 * Watches the application object for changes of one dynamic property and passes them on as a
 * signal. The application must exist before instance() is first called, because the constructor
 * installs its filter there.
 */
#include "AppLockMark.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

AppLockMark &AppLockMark::instance()
{
    // Never deleted, so no static destructor runs for it after the application is gone.
    static AppLockMark *mark = new AppLockMark();
    return *mark;
}

AppLockMark::AppLockMark()
{
    qApp->installEventFilter(this);
}

bool AppLockMark::locked()
{
    return qApp && qApp->property(kProperty).toBool();
}

bool AppLockMark::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees events of other objects too, hence the check of
    // watched.
    if (watched == qApp && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == kProperty)
        emit lockedChanged(locked());
    return false;
}
