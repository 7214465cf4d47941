/*
 * Publishes one notification-area icon on the session bus and turns the area's calls into Qt
 * signals. The constructor prepares the pictures and the menu exporter; nothing is on the bus
 * until publish registers the object, then the service name, and then tells the watcher.
 * m_published records that this succeeded and decides whether setIcon announces a change and
 * whether the destructor has anything to withdraw.
 */
#include "StatusNotifierItem.h"

#include "AppLockMark.h"
#include "DBusMenuExporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPoint>
#include <QtCore/QtEndian>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCall>
#include <QtGui/QIcon>
#include <QtGui/QImage>

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");

StatusNotifierPixmap pixmapOf(const QIcon &icon, int size)
{
    // The icon may give a smaller picture than asked for, so the sizes below come from the image.
    // Four bytes a pixel make 1024 bytes for 16 by 16.
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    StatusNotifierPixmap pixmap{image.width(), image.height(), {}};
    pixmap.pixels.resize(qsizetype(image.width()) * image.height() * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.pixels.data());
    for (int y = 0; y < image.height(); ++y) {
        // Rows are read one at a time because an image may pad them, while the output is packed.
        // The swap puts each pixel in the byte order A, R, G, B on any machine.
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            *out++ = qToBigEndian(row[x]);
    }
    return pixmap;
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    // The order of the fields is the order on the wire, and the reading operator must match it.
    argument << pixmap.width << pixmap.height << pixmap.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, StatusNotifierPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.pixels;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(const QIcon &icon, const QString &title, QMenu *menu, QObject *parent)
    : QObject(parent), m_title(title),
      m_service(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      m_menu(new DBusMenuExporter(menu, this))
{
    // Qt needs both types registered before it can send IconPixmap over the bus.
    qDBusRegisterMetaType<StatusNotifierPixmap>();
    qDBusRegisterMetaType<StatusNotifierPixmaps>();
    m_pixmaps = pixmapsOf(icon);
}

StatusNotifierPixmaps StatusNotifierItem::pixmapsOf(const QIcon &icon) const
{
    StatusNotifierPixmaps pixmaps;
    for (const int size : {16, 22, 32, 48})
        pixmaps.append(pixmapOf(icon, size));
    return pixmaps;
}

void StatusNotifierItem::setIcon(const QIcon &icon)
{
    // Stored even before publishing, so a later publish offers the new picture. The signal carries
    // no image; the area reads IconPixmap again.
    m_pixmaps = pixmapsOf(icon);
    if (!m_published)
        return;
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(
        kItemPath, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon")));
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (!m_published)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_service);
    bus.unregisterObject(kItemPath);
}

bool StatusNotifierItem::publish()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes up before the name, so whoever sees the name appear finds the object there.
    // If the name is refused, the object is taken back and m_published stays false.
    if (!bus.registerObject(kItemPath, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return false;
    // Without the exported menu the item still works: the areas that ask for
    // a popup get one, and the rest see "no menu" in Menu.
    m_menu->publish();
    if (!bus.registerService(m_service)) {
        bus.unregisterObject(kItemPath);
        return false;
    }
    m_published = true;
    // Not waited for: the watcher answers when it likes, and the item is on
    // the bus either way.
    QDBusMessage call =
        QDBusMessage::createMethodCall(watcherService(), QStringLiteral("/StatusNotifierWatcher"),
                                       watcherService(), QStringLiteral("RegisterStatusNotifierItem"));
    call.setArguments({m_service});
    bus.asyncCall(call);
    return true;
}

QDBusObjectPath StatusNotifierItem::menu() const
{
    // The exporter's path is given only once the menu is really on the bus.
    return QDBusObjectPath(m_menu->isPublished() ? DBusMenuExporter::path() : QStringLiteral("/NO_DBUSMENU"));
}

// The slots are exported under their C++ names, so these are the method names the area calls;
// renaming one breaks that call.
void StatusNotifierItem::Activate(int, int)
{
    emit activated();
}

// Does nothing, but its presence lets the call succeed instead of failing as an unknown method.
void StatusNotifierItem::SecondaryActivate(int, int)
{
}

void StatusNotifierItem::ContextMenu(int x, int y)
{
    // Nothing may show above the app's passcode lock, this menu included.
    if (AppLockMark::locked())
        return;
    emit contextMenuRequested(QPoint(x, y));
}

void StatusNotifierItem::Scroll(int, const QString &)
{
}
