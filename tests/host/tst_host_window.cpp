// The main window on a private X display, with a notification-area host on
// the private D-Bus session: its title and size; without an icon, closing
// quits and a start with the OS leaves it minimised; with one, closing and an
// OS start keep it hidden, and the icon's menu opens it and quits with 0.
#include "HostWindow.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <csignal>
#include <optional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kHostConnection = QStringLiteral("tray-host");

// The desktop's side of the notification area, as a desktop shell offers it:
// icons register their service here. It answers on a thread of its own, since
// the window asks it while the test's thread waits.
class TrayHost : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

// One entry of a D-Bus menu layout: its id, label and type.
struct MenuEntry {
    int id = 0;
    QString label;
    QString type;
};

// The entries under the layout's root, in order.
QList<MenuEntry> entriesOf(const QDBusArgument &layout)
{
    QList<MenuEntry> entries;
    int rootId = 0;
    QVariantMap rootProperties;
    layout.beginStructure();
    layout >> rootId >> rootProperties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        MenuEntry entry;
        QVariantMap properties;
        item.beginStructure();
        item >> entry.id >> properties;
        item.beginArray();
        while (!item.atEnd()) {
            QDBusVariant grandchild;
            item >> grandchild;
        }
        item.endArray();
        item.endStructure();
        entry.label = properties.value(QStringLiteral("label")).toString();
        entry.type = properties.value(QStringLiteral("type")).toString();
        entries.append(entry);
    }
    layout.endArray();
    layout.endStructure();
    return entries;
}

} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT

    QThread m_hostThread;
    TrayHost *m_host = nullptr;

    QDBusConnection hostBus() const { return QDBusConnection(kHostConnection); }

    // The window's icon as the host knows it: its service name.
    std::optional<QString> itemService() const
    {
        const QStringList items = m_host->items();
        if (items.isEmpty())
            return std::nullopt;
        return items.last();
    }

    // Calls the icon's menu from the host's connection, without blocking the
    // thread that answers it.
    std::optional<QDBusMessage> callMenu(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(*itemService(), QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"), method);
        call.setArguments(arguments);
        QDBusPendingCall pending = hostBus().asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, kTestConditionLimitMs))
            return std::nullopt;
        return pending.reply();
    }

    QList<MenuEntry> menu() const
    {
        const std::optional<QDBusMessage> reply =
            callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (!reply || reply->type() != QDBusMessage::ReplyMessage || reply->arguments().size() < 2)
            return {};
        return entriesOf(reply->arguments().at(1).value<QDBusArgument>());
    }

    // Clicks the menu entry with that label as the desktop does.
    bool click(const QString &label) const
    {
        for (const MenuEntry &entry : menu()) {
            if (entry.label == label)
                return callMenu(QStringLiteral("Event"), {entry.id, QStringLiteral("clicked"),
                                                          QVariant::fromValue(QDBusVariant(0)), 0u})
                    .has_value();
        }
        return false;
    }

    // Runs the program's loop until something ends it; 99 when nothing does.
    static int runLoop()
    {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, qApp, [] { QApplication::exit(99); });
        giveUp.start(kTestConditionLimitMs);
        return QApplication::exec();
    }

private slots:
    void initTestCase()
    {
        m_hostThread.start();
        m_host = new TrayHost;
        m_host->moveToThread(&m_hostThread);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kHostConnection);
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_host,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(kWatcher));
    }

    void cleanupTestCase()
    {
        hostBus().unregisterService(kWatcher);
        QDBusConnection::disconnectFromBus(kHostConnection);
        QMetaObject::invokeMethod(m_host, &QObject::deleteLater);
        m_hostThread.quit();
        m_hostThread.wait();
    }

    void titleAndSize()
    {
        HostWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Kestrano"));
        QCOMPARE(window.size(), QSize(1280, 720));
        QVERIFY(window.container() && window.centralWidget() == window.container());
    }

    void withoutAnIconClosingQuitsAndAnOsStartMinimises()
    {
        // A program starts without an icon, whichever test installed one before.
        QApplication::setQuitOnLastWindowClosed(true);
        HostWindow window;
        QVERIFY(!window.hasTrayIcon());
        window.reveal(true);
        QVERIFY(window.isMinimized());
        window.reveal(false);
        QVERIFY(window.isVisible());
        // Closing the window ends the program's loop with 0.
        bool closed = false;
        QTimer::singleShot(0, this, [&] { closed = window.close(); });
        QCOMPARE(runLoop(), 0);
        QVERIFY(closed);
        QVERIFY(!window.isVisible());
    }

    void withAnIconClosingHidesAndTheMenuOpensAndQuits()
    {
        HostWindow window;
        window.installTrayIcon();
        QVERIFY(window.hasTrayIcon());
        QTRY_VERIFY(itemService().has_value());
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        // A start with the OS leaves only the icon.
        window.reveal(true);
        QVERIFY(!window.isVisible());
        QVERIFY(!window.isMinimized());

        QList<MenuEntry> entries;
        QTRY_VERIFY((entries = menu()).size() == 3);
        QCOMPARE(entries.at(0).label, QStringLiteral("Open Kestrano"));
        QCOMPARE(entries.at(1).type, QStringLiteral("separator"));
        QCOMPARE(entries.at(2).label, QStringLiteral("Quit Kestrano"));
        QVERIFY(click(QStringLiteral("Open Kestrano")));
        QTRY_VERIFY(window.isVisible());

        // Closing hides; the window and the icon stay.
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(hostBus().interface()->isServiceRegistered(*itemService()).value());
        window.showAndFocus();
        QVERIFY(window.isVisible());

        // Quit ends the program's loop with 0, closes the window and takes the icon away.
        bool clicked = false;
        QTimer::singleShot(0, this, [&] { clicked = click(QStringLiteral("Quit Kestrano")); });
        QCOMPARE(runLoop(), 0);
        QVERIFY(clicked);
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(!hostBus().interface()->isServiceRegistered(*itemService()).value());
    }
};

// The window needs a display that offers a notification area (a real X
// server: the offscreen platform has none), started before the application.
int main(int argc, char **argv)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeEnds[0]);
        const std::string fd = std::to_string(pipeEnds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                 static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // Xvfb picks a free display and writes its number on the pipe.
    std::string display;
    char c = 0;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        display += c;
    ::close(pipeEnds[0]);
    if (server < 0 || display.empty()) {
        if (server > 0)
            ::kill(server, SIGTERM);
        ::fprintf(stderr, "tst_host_window: no Xvfb display\n");
        return 1;
    }
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    int status = 0;
    {
        QApplication application(argc, argv);
        TestHostWindow test;
        status = QTest::qExec(&test, argc, argv);
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return status;
}

#include "tst_host_window.moc"
