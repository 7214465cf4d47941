// A notification area that comes up after the program, on the private D-Bus
// session: the icon appears when the area does, and closing then hides the
// window; the icon is clicked and its menu quits; when the area goes away,
// closing quits again, and when it starts over the icon comes back. An area
// that draws the menu itself reads it over the bus and clicks its items.
#include "DBusMenuTypes.h"
#include "HostDisplay.h"
#include "HostWindow.h"
#include "StatusNotifierItem.h"
#include "TrayHostOnBus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingReply>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <optional>

namespace {

// The icon's menu while it is open.
QMenu *openMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}

// The tray's menu, shown or not: the one top-level menu.
QMenu *trayMenu()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *menu = qobject_cast<QMenu *>(widget))
            return menu;
    }
    return nullptr;
}

const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// What the exported menu announces, as the area hears it.
class MenuSignals : public QObject {
    Q_OBJECT
public:
    QList<uint> layoutRevisions;
    QList<int> layoutParents;
    DBusMenuItemList updatedItems;

public slots:
    void layoutUpdated(uint revision, int parent)
    {
        layoutRevisions.append(revision);
        layoutParents.append(parent);
    }
    void itemsPropertiesUpdated(const QDBusMessage &message)
    {
        updatedItems += qdbus_cast<DBusMenuItemList>(message.arguments().value(0));
    }
};

// Counts a signal the area hears.
class BusSignalCounter : public QObject {
    Q_OBJECT
public:
    explicit BusSignalCounter(int *count) : m_count(count) {}
public slots:
    void heard() { ++*m_count; }

private:
    int *m_count;
};

} // namespace

class TestHostTrayLater : public QObject {
    Q_OBJECT

    TrayHostOnBus m_area{QStringLiteral("late-tray-host")};

    static QDBusMessage methodCall(const QString &service, const QString &path, const QString &interface,
                                   const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        return call;
    }

    // Calls the icon as the desktop does.
    std::optional<QDBusMessage> callItem(const QString &service, const QString &interface,
                                         const QString &method, const QVariantList &arguments) const
    {
        return m_area.call(
            methodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method, arguments));
    }

    QVariantMap itemProperties(const QString &service) const
    {
        return allProperties(service, QStringLiteral("/StatusNotifierItem"),
                             QStringLiteral("org.kde.StatusNotifierItem"));
    }

    QVariantMap allProperties(const QString &service, const QString &path, const QString &interface) const
    {
        const std::optional<QDBusMessage> reply =
            m_area.call(methodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("GetAll"), {interface}));
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply->arguments().constFirst());
    }

    bool clickItem(const QString &service, const QString &method) const
    {
        const std::optional<QDBusMessage> reply =
            callItem(service, QStringLiteral("org.kde.StatusNotifierItem"), method, {40, 30});
        return reply && reply->type() == QDBusMessage::ReplyMessage;
    }

    // Calls the exported menu as an area that draws it does.
    std::optional<QDBusMessage> callMenu(const QString &service, const QString &path, const QString &method,
                                         const QVariantList &arguments) const
    {
        return m_area.call(methodCall(service, path, kMenuInterface, method, arguments));
    }

    // The whole menu; the revision goes to revision when given.
    std::optional<DBusMenuLayoutItem> menuLayout(const QString &service, const QString &path,
                                                 uint *revision = nullptr) const
    {
        const std::optional<QDBusMessage> reply =
            callMenu(service, path, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() != 2)
            return std::nullopt;
        if (revision)
            *revision = reply->arguments().constFirst().toUInt();
        return qdbus_cast<DBusMenuLayoutItem>(reply->arguments().at(1));
    }

    static QDBusMessage menuClick(const QString &service, const QString &path, int id)
    {
        return methodCall(service, path, kMenuInterface, QStringLiteral("Event"),
                          {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    }

    bool clickMenuItem(const QString &service, const QString &path, int id) const
    {
        const std::optional<QDBusMessage> reply = m_area.call(menuClick(service, path, id));
        return reply && reply->type() == QDBusMessage::ReplyMessage;
    }

private slots:
    // The desktop's area is not up yet: its service name comes later.
    void initTestCase() { QVERIFY(m_area.start()); }
    void cleanupTestCase() { m_area.stop(); }

    void theIconFollowsTheNotificationArea()
    {
        HostWindow window;
        window.installTrayIcon();
        QVERIFY(!window.hasTrayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());

        // The area starts: the icon registers with it and closing only hides.
        QVERIFY(m_area.claimName());
        QTRY_VERIFY(window.hasTrayIcon());
        QTRY_COMPARE(m_area.host()->items().size(), 1);
        const QString service = m_area.host()->items().constFirst();
        QCOMPARE(service,
                 QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        const QVariantMap properties = itemProperties(service);
        QCOMPARE(properties.value(QStringLiteral("Title")).toString(), QStringLiteral("Kestrano"));
        QCOMPARE(properties.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        const auto pixmaps =
            qdbus_cast<StatusNotifierPixmaps>(properties.value(QStringLiteral("IconPixmap")));
        QVERIFY(!pixmaps.isEmpty());
        QCOMPARE(pixmaps.constFirst().width, 16);
        QCOMPARE(pixmaps.constFirst().pixels.size(), 16 * 16 * 4);

        // The app's mark put on the window later reaches the area too.
        int newIcons = 0;
        BusSignalCounter counter(&newIcons);
        QVERIFY(m_area.bus().connect(service, QStringLiteral("/StatusNotifierItem"),
                                     QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("NewIcon"),
                                     &counter, SLOT(heard())));
        QPixmap mark(48, 48);
        mark.fill(QColor(0x12, 0x34, 0x56));
        window.setWindowIcon(QIcon(mark));
        QTRY_VERIFY(newIcons > 0);
        const auto marked =
            qdbus_cast<StatusNotifierPixmaps>(itemProperties(service).value(QStringLiteral("IconPixmap")));
        QVERIFY(!marked.isEmpty());
        // Pixels go in network order, alpha first.
        QCOMPARE(marked.constFirst().pixels.left(4), QByteArray("\xff\x12\x34\x56", 4));

        window.show();
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(clickItem(service, QStringLiteral("Activate")));
        QTRY_VERIFY(window.isVisible());

        // The area goes away: so does the icon, and closing quits again.
        QVERIFY(m_area.takeName());
        QTRY_VERIFY(!window.hasTrayIcon());
        QVERIFY(QApplication::quitOnLastWindowClosed());
        QTRY_VERIFY(!m_area.onBus(service));

        // It starts over: the icon is back, and its menu quits with 0.
        QVERIFY(m_area.claimName());
        QTRY_VERIFY(window.hasTrayIcon());
        QTRY_COMPARE(m_area.host()->items().size(), 2);
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QVERIFY(!window.close());
        // While the app's passcode lock is up (the app marks the application
        // object so) the menu does not open over it. The call is answered
        // once the icon has handled it.
        qApp->setProperty("kestranoLocked", true);
        QVERIFY(clickItem(service, QStringLiteral("ContextMenu")));
        QVERIFY(!openMenu());
        qApp->setProperty("kestranoLocked", false);
        QVERIFY(clickItem(service, QStringLiteral("ContextMenu")));
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = openMenu()) != nullptr);
        QCOMPARE(menu->actions().size(), 3);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Open Kestrano"));
        QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Quit Kestrano"));
        QTimer::singleShot(0, menu->actions().at(2), &QAction::trigger);
        QCOMPARE(runProgramLoop(), 0);
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(!m_area.onBus(service));
    }

    void anAreaThatDrawsTheMenuReadsAndClicksItOverTheBus()
    {
        QVERIFY(m_area.claimName());
        HostWindow window;
        window.installTrayIcon();
        QTRY_VERIFY(window.hasTrayIcon());
        const QString service =
            QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
        QTRY_VERIFY(m_area.onBus(service));
        const QString path =
            qvariant_cast<QDBusObjectPath>(itemProperties(service).value(QStringLiteral("Menu"))).path();
        QCOMPARE(path, QStringLiteral("/MenuBar"));
        const QVariantMap menuProperties = allProperties(service, path, kMenuInterface);
        QCOMPARE(menuProperties.value(QStringLiteral("Version")).toUInt(), 3u);
        QCOMPARE(menuProperties.value(QStringLiteral("TextDirection")).toString(), QStringLiteral("ltr"));
        QCOMPARE(menuProperties.value(QStringLiteral("Status")).toString(), QStringLiteral("normal"));

        MenuSignals heard;
        QVERIFY(m_area.bus().connect(service, path, kMenuInterface, QStringLiteral("LayoutUpdated"), &heard,
                                     SLOT(layoutUpdated(uint, int))));
        QVERIFY(m_area.bus().connect(service, path, kMenuInterface, QStringLiteral("ItemsPropertiesUpdated"),
                                     &heard, SLOT(itemsPropertiesUpdated(QDBusMessage))));

        // The same two items and separator as the popup, each with its own id.
        uint revision = 0;
        std::optional<DBusMenuLayoutItem> layout = menuLayout(service, path, &revision);
        QVERIFY(layout);
        QCOMPARE(layout->id, 0);
        QCOMPARE(layout->properties.value(QStringLiteral("children-display")).toString(),
                 QStringLiteral("submenu"));
        QCOMPARE(layout->children.size(), 3);
        const DBusMenuLayoutItem open = layout->children.at(0);
        const DBusMenuLayoutItem separator = layout->children.at(1);
        const DBusMenuLayoutItem quit = layout->children.at(2);
        QCOMPARE(open.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Open Kestrano"));
        QCOMPARE(open.properties.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(open.properties.value(QStringLiteral("visible")).toBool(), true);
        QCOMPARE(separator.properties.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
        QVERIFY(!separator.properties.contains(QStringLiteral("label")));
        QCOMPARE(quit.properties.value(QStringLiteral("label")).toString(), QStringLiteral("Quit Kestrano"));
        QCOMPARE(QSet<int>({0, open.id, separator.id, quit.id}).size(), 4);

        // Only the properties asked for; an unknown item is an error.
        const std::optional<QDBusMessage> group =
            callMenu(service, path, QStringLiteral("GetGroupProperties"),
                     {QVariant::fromValue(QList<int>{quit.id}), QStringList{QStringLiteral("label")}});
        QVERIFY(group && group->type() == QDBusMessage::ReplyMessage);
        const auto items = qdbus_cast<DBusMenuItemList>(group->arguments().value(0));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.constFirst().id, quit.id);
        QCOMPARE(items.constFirst().properties,
                 QVariantMap({{QStringLiteral("label"), QStringLiteral("Quit Kestrano")}}));
        QVERIFY(!clickMenuItem(service, path, 4242));

        // "Open Kestrano" clicked in the area brings the hidden window back.
        window.show();
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(clickMenuItem(service, path, open.id));
        QTRY_VERIFY(window.isVisible());

        // The area hears when an item changes and when the items do.
        QMenu *menu = trayMenu();
        QVERIFY(menu);
        menu->actions().at(0)->setEnabled(false);
        QTRY_VERIFY(!heard.updatedItems.isEmpty());
        QCOMPARE(heard.updatedItems.constLast().id, open.id);
        QCOMPARE(heard.updatedItems.constLast().properties.value(QStringLiteral("enabled")).toBool(), false);
        QVERIFY(heard.layoutRevisions.isEmpty());
        menu->actions().at(0)->setEnabled(true);
        menu->addAction(QStringLiteral("Later item"));
        QTRY_COMPARE(heard.layoutRevisions.size(), 1);
        QVERIFY(heard.layoutRevisions.constFirst() > revision);
        QCOMPARE(heard.layoutParents.constFirst(), 0);
        layout = menuLayout(service, path);
        QVERIFY(layout);
        QCOMPARE(layout->children.size(), 4);
        QCOMPARE(layout->children.at(3).properties.value(QStringLiteral("label")).toString(),
                 QStringLiteral("Later item"));
        QCOMPARE(layout->children.at(0).id, open.id);

        // A hidden item does nothing when clicked. Clicks run in the order
        // they came, so once the later item has run the hidden one had its
        // turn.
        window.hide();
        menu->actions().at(0)->setVisible(false);
        bool laterRan = false;
        connect(menu->actions().at(3), &QAction::triggered, this, [&laterRan] { laterRan = true; });
        QVERIFY(clickMenuItem(service, path, open.id));
        QVERIFY(clickMenuItem(service, path, layout->children.at(3).id));
        QTRY_VERIFY(laterRan);
        QVERIFY(!window.isVisible());

        // While the app's passcode lock is up the area hears that the menu
        // changed and reads it empty, and a click it sends anyway does
        // nothing; once the lock goes the items are back.
        const qsizetype revisionsBefore = heard.layoutRevisions.size();
        qApp->setProperty("kestranoLocked", true);
        QTRY_COMPARE(heard.layoutRevisions.size(), revisionsBefore + 1);
        const std::optional<DBusMenuLayoutItem> underLock = menuLayout(service, path);
        QVERIFY(underLock && underLock->children.isEmpty());
        laterRan = false;
        QVERIFY(clickMenuItem(service, path, layout->children.at(3).id));
        QCoreApplication::processEvents(); // the click's turn
        QVERIFY(!laterRan);
        qApp->setProperty("kestranoLocked", false);
        QTRY_COMPARE(heard.layoutRevisions.size(), revisionsBefore + 2);
        QCOMPARE(menuLayout(service, path).value_or(DBusMenuLayoutItem{}).children.size(), 4);

        // "Quit Kestrano" clicked there ends the program with 0 and the icon;
        // the click is answered first. Sent without waiting, so the program's
        // loop is running when the click arrives.
        const QDBusPendingCall quitting = m_area.bus().asyncCall(menuClick(service, path, quit.id));
        QCOMPARE(runProgramLoop(), 0);
        QTRY_VERIFY(quitting.isFinished());
        QVERIFY(!quitting.isError());
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(!m_area.onBus(service));
    }
};

int main(int argc, char **argv)
{
    return runOnPrivateDisplay<TestHostTrayLater>(argc, argv);
}

#include "moc_TrayHost.cpp"
#include "tst_host_tray_later.moc"
