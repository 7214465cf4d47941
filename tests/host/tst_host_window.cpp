// The main window on a private X display, with a notification-area host on
// the private D-Bus session: its title and size; without an icon, closing
// quits and a start with the OS leaves it minimised; with one, closing and an
// OS start keep it hidden, and the icon's menu opens it and quits with 0.
#include "HostDisplay.h"
#include "HostWindow.h"
#include "TrayHostOnBus.h"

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

#include <optional>

namespace {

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

    TrayHostOnBus m_area{QStringLiteral("tray-host")};

    // The window's icon as the host knows it: its service name.
    std::optional<QString> itemService() const
    {
        const QStringList items = m_area.host()->items();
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
        return m_area.call(call);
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

private slots:
    void initTestCase()
    {
        QVERIFY(m_area.start());
        QVERIFY(m_area.claimName());
    }

    void cleanupTestCase() { m_area.stop(); }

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
        QCOMPARE(runProgramLoop(), 0);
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
        QVERIFY(m_area.onBus(*itemService()));
        window.showAndFocus();
        QVERIFY(window.isVisible());

        // Quit ends the program's loop with 0, closes the window and takes the icon away.
        bool clicked = false;
        QTimer::singleShot(0, this, [&] { clicked = click(QStringLiteral("Quit Kestrano")); });
        QCOMPARE(runProgramLoop(), 0);
        QVERIFY(clicked);
        QVERIFY(!window.isVisible());
        QTRY_VERIFY(!m_area.onBus(*itemService()));
    }
};

int main(int argc, char **argv)
{
    return runOnPrivateDisplay<TestHostWindow>(argc, argv);
}

#include "moc_TrayHost.cpp"
#include "tst_host_window.moc"
