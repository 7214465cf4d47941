#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusObjectPath>

class DBusMenuExporter;
class QIcon;
class QMenu;

// One picture of the icon as the notification area reads it: ARGB32 pixels in
// network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;
Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierPixmaps)

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap);
const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap);

// The notification-area icon spoken over the session bus, for a desktop whose
// notification area came up after the program: Qt decides once per process
// whether that kind of icon is possible and would never show one then. It
// offers the icon, the title and clicks, and registers with the desktop's
// watcher. The menu is offered both ways an area may want it: popped up at a
// position it asks for (ContextMenu), and exported on the bus (Menu) for the
// areas that draw it themselves.
class StatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(StatusNotifierPixmaps IconPixmap READ iconPixmap)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    StatusNotifierItem(const QIcon &icon, const QString &title, QMenu *menu, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item on the bus and tells the watcher; false when the bus
    // refused the name or the object.
    bool publish();
    QString serviceName() const { return m_service; }
    // The desktop's notification area on the session bus.
    static QString watcherService() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("kestrano"); }
    QString title() const { return m_title; }
    QString status() const { return QStringLiteral("Active"); }
    QString iconName() const { return {}; }
    StatusNotifierPixmaps iconPixmap() const { return m_pixmaps; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const;
    // Changes the picture and tells the area to read it again.
    void setIcon(const QIcon &icon);

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString &orientation);

signals:
    void activated();
    void contextMenuRequested(const QPoint &globalPosition);

private:
    QString m_title;
    QString m_service;
    StatusNotifierPixmaps pixmapsOf(const QIcon &icon) const;

    StatusNotifierPixmaps m_pixmaps;
    DBusMenuExporter *m_menu = nullptr;
    bool m_published = false;
};
