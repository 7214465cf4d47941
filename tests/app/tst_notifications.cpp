// Notification targets and payloads, and desktop notifications drawn by a
// real notification server (dunst) on the test's private session bus for
// messages that arrive over the fake server's socket.
#include "DunstServer.h"
#include "StoreEventHarness.h"
#include "core/storage/EncryptedStore.h"
#include "services/CachedImage.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/alerts/DesktopNotifier.h"
#include "services/alerts/MessageActions.h"
#include "services/alerts/NotificationTargets.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace StoreJson;

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void messagePayloads_data();
    void messagePayloads();
    void storagePayloads_data();
    void storagePayloads();
    void encodedKeysKeepTheirOrder();
    void blankReplyDoesNothing();
    void arrivalRaisesReplacesAndClosesOneNotificationPerChat();
    void avatarIsStoredWholeAndReused();
};

void TestNotifications::messagePayloads_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("chatId");
    QTest::newRow("bare id") << "c1" << true << "c1";
    QTest::newRow("colon, not msg") << "call:{}" << false << "";
    QTest::newRow("msg list") << "msg:[1]" << false << "";
    QTest::newRow("empty chat id") << "msg:{\"chat_id\":\"\"}" << false << "";
    QTest::newRow("numeric chat id") << "msg:{\"chat_id\":5}" << false << "";
    QTest::newRow("broken json") << "msg:{" << false << "";
    QTest::newRow("object") << "msg:{\"chat_id\":\"c2\",\"topic_id\":7}" << true << "c2";
    QTest::newRow("empty") << "" << false << "";
}

void TestNotifications::messagePayloads()
{
    QFETCH(QString, payload);
    QFETCH(bool, decodes);
    QFETCH(QString, chatId);
    const std::optional<PushTarget> target = NotificationPayload::decodeMessage(payload);
    QCOMPARE(target.has_value(), decodes);
    if (target) {
        QCOMPARE(target->chatId, chatId);
        QVERIFY(!target->topicId); // a number is not a text
    }
}

void TestNotifications::storagePayloads_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("kind");
    QTest::newRow("requested") << QVariantMap{{"type", "media_requested"}} << "requests";
    QTest::newRow("decided with code")
        << QVariantMap{{"type", "share_access_decided"}, {"code", "k1"}} << "share";
    QTest::newRow("decided without code") << QVariantMap{{"type", "share_access_decided"}} << "";
    QTest::newRow("restored, drive") << QVariantMap{{"type", "media_restored"}} << "drive";
    QTest::newRow("restored in a chat") << QVariantMap{{"type", "media_restored"}, {"chat_id", "c1"}} << "";
    QTest::newRow("message") << QVariantMap{{"type", "message"}, {"chat_id", "c1"}} << "";
}

void TestNotifications::storagePayloads()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, kind);
    const std::optional<StorageTarget> target = StorageTarget::fromData(data);
    QCOMPARE(target ? target->kind : QString(), kind);
    if (target) // the payload travels and comes back whole
        QCOMPARE(NotificationPayload::decodeStorage(NotificationPayload::encodeStorage(*target)), target);
}

void TestNotifications::encodedKeysKeepTheirOrder()
{
    const PushTarget target{"c\"1", std::nullopt, "t1", "u1"};
    QCOMPARE(NotificationPayload::encodeMessage(target),
             QStringLiteral("msg:{\"chat_id\":\"c\\\"1\",\"topic_id\":\"t1\",\"account_user_id\":\"u1\"}"));
    QCOMPARE(NotificationPayload::decodeMessage(NotificationPayload::encodeMessage(target)), target);
    QCOMPARE(NotificationPayload::encodeStorage({"share", "k"}),
             QStringLiteral("storage:{\"kind\":\"share\",\"code\":\"k\"}"));
    QCOMPARE(NotificationPayload::decodeStorage(QStringLiteral("storage:{\"kind\":\"x\",\"code\":3}")),
             std::nullopt);
    QCOMPARE(NotificationPayload::decodeStorage(QStringLiteral("storage:{\"kind\":\"elsewhere\"}"))->kind,
             QStringLiteral("elsewhere"));
}

void TestNotifications::blankReplyDoesNothing()
{
    ApiFixture fx;
    QVERIFY(fx.start());
    runSync(MessageActions::perform(*fx.api, "reply", PushTarget{"c1", {}, {}, {}}, QStringLiteral("   ")));
    QCOMPARE(fx.server.requests().size(), 0);
}

void TestNotifications::arrivalRaisesReplacesAndClosesOneNotificationPerChat()
{
    if (!DunstServer::available())
        QSKIP("dunst or Xvfb is not installed (scripts/setup installs them)");
    DunstServer dunst;
    QVERIFY(dunst.start());
    StoreEventHarness h;
    QVERIFY(h.start({chat("c1", {{"name", "Zoë Quinn 🦊"}})}));
    h.server().route("POST", "/api/v1/chats/c1/read", FakeResponse::data(QJsonObject{}));
    DesktopNotifier notifier;
    std::optional<PushTarget> opened;
    runSync(notifier.init([&](const PushTarget &target) {
        opened = target;
        PopupRouting::openChatFromPopup(Navigator::root(), target.chatId, target.topicId, target.messageId);
    }));
    h.store->alerts().setNotifier(&notifier);
    h.store->onChatRead = [&](const QString &chatId) { runSync(notifier.clear(chatId)); };
    Navigator navigator;
    Navigator::setRoot(&navigator);
    PopupRouting::setDefaultChatPage([](const QString &chatId, auto, auto) {
        auto *page = new QWidget;
        page->setObjectName("chat-page-" + chatId);
        return page;
    });
    // The window is closed to the tray: new messages become notifications.
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);

    QVERIFY(
        h.push("message.new", message("m1", "c1", "u2", 1, {{"body", "Are we still on for <b>lunch</b>?"}})));
    QTRY_COMPARE(dunst.records().size(), 1);
    const DunstRecord first = dunst.records().at(0);
    QCOMPARE(first.summary, QStringLiteral("Zoë Quinn 🦊"));
    QCOMPARE(first.body, QStringLiteral("Are we still on for <b>lunch</b>?"));
    QCOMPARE(notifier.shownIdOf("c1"), first.id);

    QVERIFY(h.push("message.new", message("m2", "c1", "u2", 2, {{"body", "See you at noon"}})));
    QTRY_COMPARE(dunst.records().size(), 2);
    QCOMPARE(dunst.records().at(1).id, first.id); // replaced, not a second one
    QCOMPARE(dunst.records().at(1).body, QStringLiteral("See you at noon"));
    QTRY_COMPARE(DunstServer::displayed(), 1);

    // The default action brings the window forward and opens the chat.
    DunstServer::ctl({"action", "0"});
    QTRY_VERIFY(opened.has_value());
    QCOMPARE(opened->chatId, QStringLiteral("c1"));
    QCOMPARE(opened->accountUserId, std::optional<QString>("u1"));
    QTRY_COMPARE(navigator.top() ? navigator.top()->objectName() : QString(), QStringLiteral("chat-page-c1"));

    // Reading the chat closes its notification.
    runSync(h.store->markRead("c1", 2));
    QTRY_COMPARE(DunstServer::displayed(), 0);
    QCOMPARE(notifier.shownIdOf("c1"), 0u);
    Navigator::setRoot(nullptr);
}

void TestNotifications::avatarIsStoredWholeAndReused()
{
    ApiFixture fx;
    QVERIFY(fx.start());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
    }
    fx.server.route("GET", "/img/a.jpg", FakeResponse::raw(200, jpeg, "image/jpeg"));
    const QString url = fx.server.origin() + "/img/a.jpg";
    const std::optional<QString> file = runSync(DesktopNotifier::avatarFile(url));
    QVERIFY(file);
    QVERIFY(file->endsWith(".jpg"));
    QFile stored(*file);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), jpeg);
    // Nothing half-written is left beside it.
    QCOMPARE(QDir(DesktopNotifier::avatarFolder()).entryList(QDir::Files).size(), 1);
    const qsizetype asked = fx.server.requests().size();
    QCOMPARE(runSync(DesktopNotifier::avatarFile(url)), file);
    QCOMPARE(fx.server.requests().size(), asked);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    TestNotifications test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_notifications.moc"
