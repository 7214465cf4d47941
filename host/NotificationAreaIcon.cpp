#include "NotificationAreaIcon.h"

#include "AppLockMark.h"
#include "StatusNotifierItem.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusServiceWatcher>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QWidget>

namespace {

const QString kIconTitle = QStringLiteral("Kestrano");

bool watcherRunning()
{
    const QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(StatusNotifierItem::watcherService()).value();
}

} // namespace

NotificationAreaIcon::NotificationAreaIcon(const QIcon &icon, QMenu *menu, QObject *parent)
    : QObject(parent), m_icon(icon), m_menu(menu)
{
    m_watcher = new QDBusServiceWatcher(
        StatusNotifierItem::watcherService(), QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &NotificationAreaIcon::refresh);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &NotificationAreaIcon::refresh);
    // The app puts its own mark on the window once it has loaded; the icon in
    // the area, whichever kind it is and whenever it came, shows the same.
    if (parent)
        parent->installEventFilter(this);
    refresh();
}

bool NotificationAreaIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowIconChange && watched == parent()) {
        if (auto *window = qobject_cast<QWidget *>(watched); window && !window->windowIcon().isNull()) {
            m_icon = window->windowIcon();
            if (m_qtIcon)
                m_qtIcon->setIcon(m_icon);
            if (m_ownIcon)
                m_ownIcon->setIcon(m_icon);
        }
    }
    return QObject::eventFilter(watched, event);
}

NotificationAreaIcon::~NotificationAreaIcon()
{
    takeDown();
}

void NotificationAreaIcon::remove()
{
    m_removed = true;
    takeDown();
}

void NotificationAreaIcon::refresh()
{
    const bool wasShown = isShown();
    takeDown();
    if (!m_removed) {
        // Qt's own icon where Qt finds an area (its answer about the bus kind
        // is fixed at the first question); ours where only the bus has one.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            showQtIcon();
        else if (watcherRunning())
            showOwnIcon();
    }
    if (isShown() != wasShown)
        emit shownChanged(isShown());
}

void NotificationAreaIcon::takeDown()
{
    if (m_qtIcon) {
        m_qtIcon->hide();
        delete m_qtIcon;
        m_qtIcon = nullptr;
    }
    delete m_ownIcon;
    m_ownIcon = nullptr;
}

void NotificationAreaIcon::showQtIcon()
{
    m_qtIcon = new QSystemTrayIcon(m_icon, this);
    m_qtIcon->setToolTip(kIconTitle);
    // Qt opens (or exports) the menu of its icon by itself: the icon has
    // one only while the app's passcode lock is down.
    const auto followLock = [this](bool locked) { m_qtIcon->setContextMenu(locked ? nullptr : m_menu); };
    followLock(AppLockMark::locked());
    connect(&AppLockMark::instance(), &AppLockMark::lockedChanged, m_qtIcon, followLock);
    connect(m_qtIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    m_qtIcon->show();
}

void NotificationAreaIcon::showOwnIcon()
{
    m_ownIcon = new StatusNotifierItem(m_icon, kIconTitle, m_menu, this);
    connect(m_ownIcon, &StatusNotifierItem::activated, this, &NotificationAreaIcon::activated);
    connect(m_ownIcon, &StatusNotifierItem::contextMenuRequested, m_menu,
            [this](const QPoint &position) { m_menu->popup(position); });
    if (!m_ownIcon->publish()) {
        delete m_ownIcon;
        m_ownIcon = nullptr;
    }
}
