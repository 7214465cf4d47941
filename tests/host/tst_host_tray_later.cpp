// A notification area that comes up after the program, on the private D-Bus
// session: the icon appears when the area does, and closing then hides the
// window; the icon is clicked and its menu quits; when the area goes away,
// closing quits again, and when it starts over the icon comes back.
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

} // namespace

class TestHostTrayLater : public QObject {
    Q_OBJECT

    TrayHostOnBus m_area{QStringLiteral("late-tray-host")};

    // Calls the icon as the desktop does.
    std::optional<QDBusMessage> callItem(const QString &service, const QString &interface,
                                         const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"), interface, method);
        call.setArguments(arguments);
        return m_area.call(call);
    }

    QVariantMap itemProperties(const QString &service) const
    {
        const std::optional<QDBusMessage> reply =
            callItem(service, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                     {QStringLiteral("org.kde.StatusNotifierItem")});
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
};

int main(int argc, char **argv)
{
    return runOnPrivateDisplay<TestHostTrayLater>(argc, argv);
}

#include "moc_TrayHost.cpp"
#include "tst_host_tray_later.moc"
