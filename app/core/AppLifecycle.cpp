/*
 * The application state signal, the watched window's events and the screen lockers' D-Bus signal
 * all lead to update(), which works out the state afresh through derive() and emits changed() only
 * when it differs. An override makes update() return early, but the lock flag is still recorded
 * meanwhile, so clearOverride() catches up in one step. The constructor sets the first state
 * without a signal, so a listener has to read state() once itself.
 */
#include "core/AppLifecycle.h"

#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>

AppLifecycle &AppLifecycle::instance()
{
    static AppLifecycle *lifecycle = new AppLifecycle();
    return *lifecycle;
}

AppLifecycle::AppLifecycle()
{
    // The first instance() call must come after the QGuiApplication exists, as this connection is
    // made only here.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifecycle::update);
    // The screen lockers of the desktops announce themselves under either name.
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const QString &name : {QStringLiteral("freedesktop"), QStringLiteral("gnome")}) {
        const QString service = QStringLiteral("org.%1.ScreenSaver").arg(name);
        // The empty service name accepts the signal from any sender on the session bus.
        bus.connect(QString(), QStringLiteral("/org/%1/ScreenSaver").arg(name), service,
                    QStringLiteral("ActiveChanged"), this, SLOT(onScreenLocked(bool)));
    }
    m_state = derive();
}

void AppLifecycle::setWindow(QWidget *window)
{
    // The pointer is null once the old window was destroyed, so the filter is removed only from a
    // live one.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    update();
}

void AppLifecycle::overrideState(State state)
{
    m_overridden = true;
    if (m_state != state) {
        m_state = state;
        emit changed(m_state);
    }
}

void AppLifecycle::clearOverride()
{
    m_overridden = false;
    update();
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        update();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::onScreenLocked(bool locked)
{
    m_screenLocked = locked;
    update();
}

AppLifecycle::State AppLifecycle::derive() const
{
    // Checked first, so a minimised window behind a locked screen is Paused and not Hidden.
    if (m_screenLocked)
        return State::Paused;
    if (m_window && (!m_window->isVisible() || m_window->isMinimized()))
        return State::Hidden;
    switch (QGuiApplication::applicationState()) {
    case Qt::ApplicationActive:
        return State::Resumed;
    case Qt::ApplicationInactive:
        return State::Inactive;
    case Qt::ApplicationHidden:
        return State::Hidden;
    case Qt::ApplicationSuspended:
        return State::Paused;
    }
    return State::Resumed;
}

void AppLifecycle::update()
{
    if (m_overridden)
        return;
    const State next = derive();
    if (next != m_state) {
        m_state = next;
        emit changed(m_state);
    }
}
