// Notification targets and payloads, and desktop notifications drawn by a
// real notification server (dunst) on the test's private session bus for
// messages that arrive over the fake server's socket; the actions a
// notification offers, acting for the account it was made for, and none
// while the passcode lock is on; and chat links handed to the running program
// by a later start.
#include "AppFrame.h"
#include "DunstServer.h"
#include "FakeConversation.h"
#include "KestranoApp.h"
#include "StoreEventHarness.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/channel/MethodChannel.h"
#include "core/net/WebSocketService.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/LockGate.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/alerts/DesktopNotifier.h"
#include "services/alerts/MessageActions.h"
#include "services/alerts/NotificationTargets.h"
#include "services/chats/ChatsStore.h"
#include "services/links/LinkIntake.h"
#include "services/media/CachedImage.h"
#include "services/session/PushService.h"
#include "services/session/SessionService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtDBus/QDBusConnection>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace StoreJson;

namespace {

// A notification server of our own on the session bus, for what dunst cannot
// do: take an inline reply. It offers "actions", "body" and "inline-reply",
// records every Notify and CloseNotification, and sends the signal a reply
// typed into a notification causes. It sits on a connection of its own, so
// the app talks to it over the bus as to any other server.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id = 0;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotifications() : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {}
    ~FakeNotifications() override
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(kConnection);
    }

    // False when another server holds the name.
    bool start()
    {
        return m_bus.isConnected() &&
               m_bus.registerObject(kPath, this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(kService);
    }

    void reply(uint id, const QString &text) { emit NotificationReplied(id, text); }

    QList<Notice> notices;
    QList<uint> closed;

public slots:
    QStringList GetCapabilities() { return {"actions", "body", "inline-reply"}; }
    uint Notify(const QString &, uint replaces, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int)
    {
        const uint id = replaces ? replaces : ++m_lastId;
        notices.append({id, replaces, summary, body, actions, hints});
        return id;
    }
    void CloseNotification(uint id)
    {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }

signals:
    void ActionInvoked(uint id, const QString &key);
    void NotificationReplied(uint id, const QString &text);
    void NotificationClosed(uint id, uint reason);

private:
    static inline const QString kConnection = QStringLiteral("fake-notifications");
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    QDBusConnection m_bus;
    uint m_lastId = 0;
};

// Ann and Cy both signed in on this device, Cy's account the active one,
// against the fake server; Ann has a chat with Bob and Cy one with Dee.
struct TwoAccounts {
    FakeServer server;
    std::unique_ptr<FakeConversation> conv;
    QString annChat;
    QString annOtherChat;
    QString cyChat;

    bool start()
    {
        if (!server.listen())
            return false;
        server.route("GET", "/api/v1/app/config", FakeResponse::data(QJsonObject{}));
        conv = std::make_unique<FakeConversation>(server);
        conv->addUser({"u-ann", "Ann Lindqvist", {}, "ann"}, "tok-ann");
        conv->addUser({"u-cy", "Cy Moreau 🦊", {}, "cy"}, "tok-cy");
        conv->addUser({"u-bob", "Bob Okafor", {}, "bob"});
        conv->addUser({"u-dee", "Dee Ashworth", {}, "dee"});
        annChat = conv->addDirectChat("u-ann", "u-bob");
        conv->addMessage(annChat, "u-bob", "Lunch at noon?");
        annOtherChat = conv->addGroupChat("Allotment 🌱", {"u-ann", "u-bob"});
        cyChat = conv->addDirectChat("u-cy", "u-dee");
        runSync(TokenStorage().clear());
        for (const QString &who : {QStringLiteral("ann"), QStringLiteral("cy")})
            runSync(
                TokenStorage().addAccount(StoredAccount("u-" + who, "+1555010" + QString::number(who.size()),
                                                        std::nullopt, "tok-" + who, "refresh-" + who)));
        return true;
    }
    ~TwoAccounts() { runSync(TokenStorage().clear()); }

    std::optional<QString> active() const { return runSync(TokenStorage().activeUserId()); }
    // The requests for a chat's messages made with one account's token.
    int messageLoadsAs(const QString &chatId, const QByteArray &token) const
    {
        int count = 0;
        for (const FakeRequest &r : server.requests("GET", "/api/v1/chats/" + chatId + "/messages"))
            count += r.header("authorization") == "Bearer " + token;
        return count;
    }
};

// The app's root object in a window, for the accounts above.
struct RunningRoot {
    QWidget window;
    std::unique_ptr<KestranoApp> app;

    explicit RunningRoot(TwoAccounts &accounts, bool locked = false)
    {
        window.resize(800, 600);
        app = std::make_unique<KestranoApp>(locked, &window);
        app->api()->setBaseUrl(accounts.server.origin());
        app->ws()->setBaseUrl(accounts.server.wsOrigin());
        window.show();
    }
    ~RunningRoot() { app.reset(); }
    // The account comes on screen once its tokens were read from the keyring
    // and its user loaded, which a loaded machine makes slow: every change
    // of the store is checked, with no time that the start must keep.
    bool serves(const QString &userId) const
    {
        QSignalSpy changes(app->store(), &ChatsStore::changed);
        while (app->store()->myId() != userId) {
            if (!changes.wait(120000)) // only a start that hangs fails here
                return false;
        }
        return true;
    }
};

} // namespace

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
    void replyActsForItsAccountAndIsAnsweredOnceSent();
    void readIsAnsweredOnceTheServerTookTheMark();
    void nothingIsDoneFromANotificationWhileLocked();
    void theLockHidesNotificationsShownBeforeIt();
    void laterStartLinksOpenInTheAccountOnScreen();
    void signOutDropsThePushRegistration();
    void handedLinksKeepOnlyAddresses();
    void chatPictureShowsAsACircle();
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

void TestNotifications::replyActsForItsAccountAndIsAnsweredOnceSent()
{
    FakeNotifications notifications;
    QVERIFY(notifications.start());
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    RunningRoot root(accounts);
    QVERIFY(root.serves("u-cy"));
    DesktopNotifier *notifier = root.app->notifier();
    QTRY_VERIFY(notifier->canReply());
    // Ann's notification, raised before Cy's account came on screen.
    const PushTarget target{accounts.annChat, std::nullopt, std::nullopt, "u-ann"};
    const auto show = [&] {
        runSync(notifier->show(std::nullopt, "Lunch at noon?", target, "Bob Okafor"));
        return QTest::qWaitFor([&] { return notifier->shownIdOf(accounts.annChat) != 0; },
                               kTestConditionLimitMs);
    };
    QVERIFY(show());
    const uint first = notifier->shownIdOf(accounts.annChat);
    QCOMPARE(notifications.notices.last().actions, (QStringList{"default", "Open", "inline-reply", "Reply"}));

    // Sent as Ann; the notification stays until the server has the text.
    accounts.conv->holdNextSends();
    notifications.reply(first, "  On my way  ");
    QTRY_COMPARE(accounts.conv->heldSendCount(), 1);
    const QJsonObject sent = accounts.conv->messages(accounts.annChat).last();
    QCOMPARE(sent.value("sender_id").toString(), QStringLiteral("u-ann"));
    QCOMPARE(sent.value("body").toString(), QStringLiteral("On my way"));
    QTest::qWait(200);
    QVERIFY(notifications.closed.isEmpty());
    QCOMPARE(accounts.conv->releaseHeldSends(), 1);
    QTRY_COMPARE(notifications.closed, QList<uint>{first});
    QTRY_COMPARE(accounts.conv->readMark(accounts.annChat, "u-ann"),
                 accounts.conv->lastSequence(accounts.annChat));
    // Cy's account stays the one on screen.
    QCOMPARE(accounts.active(), std::optional<QString>("u-cy"));
    QCOMPARE(root.app->store()->myId(), std::optional<QString>("u-cy"));

    // A reply the server refuses comes back with its text kept.
    QVERIFY(show());
    const uint second = notifier->shownIdOf(accounts.annChat);
    const int stored = accounts.conv->messages(accounts.annChat).size();
    accounts.server.route("POST", "/api/v1/chats/" + accounts.annChat + "/messages",
                          FakeResponse::error(503, "unavailable", "Try again later."));
    notifications.reply(second, "Running late");
    QTRY_COMPARE(notifications.notices.last().summary, QStringLiteral("Reply not sent"));
    QCOMPARE(notifications.notices.last().body, QStringLiteral("Running late"));
    QCOMPARE(notifications.notices.last().replaces, second);
    QVERIFY(!notifications.closed.contains(second));
    QCOMPARE(accounts.conv->messages(accounts.annChat).size(), stored);
}

void TestNotifications::readIsAnsweredOnceTheServerTookTheMark()
{
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    RunningRoot root(accounts);
    QVERIFY(root.serves("u-cy"));
    PushService *push = root.app->push();
    std::optional<bool> answer;
    const auto respond = [&](const QString &action, const QString &account) {
        answer.reset();
        const PushTarget target{accounts.annChat, std::nullopt, std::nullopt, account};
        runDetached(
            [](PushService *push, QString action, QString payload,
               std::optional<bool> *answer) -> QCoro::Task<> {
                *answer = co_await push->onNotificationResponse(action, payload, std::nullopt);
            }(push, action, NotificationPayload::encodeMessage(target), &answer),
            "test", "response");
    };
    const QString readPath = "/api/v1/chats/" + accounts.annChat + "/read";
    accounts.server.route("POST", readPath, FakeResponse::later());
    for (const bool taken : {true, false}) {
        respond("read", "u-ann");
        QVERIFY(accounts.server.waitForRequests("POST", readPath, taken ? 1 : 2));
        const FakeRequest mark = accounts.server.requests("POST", readPath).last();
        QCOMPARE(mark.header("authorization"), QByteArray("Bearer tok-ann"));
        QTest::qWait(200);
        QVERIFY(!answer); // not before the server answered
        const QList<int> held = accounts.server.pendingRequests();
        QCOMPARE(held.size(), 1);
        accounts.server.answerPending(held.first(), taken
                                                        ? FakeResponse::data(QJsonObject{})
                                                        : FakeResponse::error(503, "unavailable", "Later."));
        QTRY_COMPARE(answer, std::optional<bool>(taken));
    }
    // An account no longer on this device: nothing reaches the server.
    const qsizetype before = accounts.server.requests().size();
    for (const QString &action : {QStringLiteral("read"), QStringLiteral("reply")}) {
        respond(action, "u-gone");
        QTRY_COMPARE(answer, std::optional<bool>(true));
    }
    QCOMPARE(accounts.server.requests().size(), before);
    QCOMPARE(accounts.active(), std::optional<QString>("u-cy"));
}

// While the passcode lock covers the app a notification offers no reply,
// and a reply, a mark or an open that arrives anyway (the notification may
// have shown before the lock came on) does nothing: nothing reaches the
// server and no other account comes on screen.
void TestNotifications::nothingIsDoneFromANotificationWhileLocked()
{
    FakeNotifications notifications;
    QVERIFY(notifications.start());
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    RunningRoot root(accounts, true);
    QVERIFY(root.serves("u-cy"));
    QVERIFY(root.app->locked());
    DesktopNotifier *notifier = root.app->notifier();
    QTRY_VERIFY(notifier->canReply());
    const PushTarget target{accounts.annChat, std::nullopt, std::nullopt, "u-ann"};
    runSync(notifier->show(std::nullopt, "Lunch at noon?", target, "Bob Okafor"));
    QTRY_VERIFY(notifier->shownIdOf(accounts.annChat) != 0);
    QCOMPARE(notifications.notices.last().actions, (QStringList{"default", "Open"}));

    const auto annPosts = [&] {
        int count = 0;
        for (const FakeRequest &r : accounts.server.requests())
            count += r.method == "POST" && r.path.startsWith("/api/v1/chats/" + accounts.annChat);
        return count;
    };
    const int stored = accounts.conv->messages(accounts.annChat).size();
    for (const QString &action : {QStringLiteral("reply"), QStringLiteral("read")})
        QCOMPARE(runSync(root.app->onMessageAction(action, target, QStringLiteral("On my way"))), false);
    runSync(root.app->openPushTarget(target));
    // A reply typed anyway comes back unsent, its text kept, with no reply offered.
    notifications.reply(notifier->shownIdOf(accounts.annChat), "Running late");
    QTRY_COMPARE(notifications.notices.last().summary, QStringLiteral("Reply not sent"));
    QCOMPARE(notifications.notices.last().actions, (QStringList{"default", "Open"}));
    QCOMPARE(accounts.conv->messages(accounts.annChat).size(), stored);
    QCOMPARE(annPosts(), 0);
    QCOMPARE(accounts.active(), std::optional<QString>("u-cy"));
}

// A notification drawn while the auto-lock time runs out keeps the chat's
// name and the message in the notification centre unless the lock takes
// them back: when it comes on, the notification is replaced in place by its
// locked form.
void TestNotifications::theLockHidesNotificationsShownBeforeIt()
{
    if (!DunstServer::available())
        QSKIP("dunst or Xvfb is not installed (scripts/setup installs them)");
    DunstServer dunst;
    QVERIFY(dunst.start());
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    qint64 now = 1000;
    RunningRoot root(accounts);
    QVERIFY(root.serves("u-cy"));
    QVERIFY(accounts.conv->waitForSocketOf(QStringLiteral("u-cy")));
    auto restore = qScopeGuard([] {
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        runSync(PasscodeStore().clear());
    });
    root.app->frame()->lockGate()->setClock([&now] { return now; });
    runSync(PasscodeStore().setPasscode(QStringLiteral("2468")));
    runSync(PasscodeStore().setAutoLockSeconds(300));
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);

    accounts.conv->postAs("u-dee", accounts.cyChat, "The spare key is under the blue pot 🔑");
    QTRY_COMPARE(dunst.records().size(), 1);
    const DunstRecord shown = dunst.records().at(0);
    QCOMPARE(shown.summary, QStringLiteral("Dee Ashworth"));
    QCOMPARE(shown.body, QStringLiteral("The spare key is under the blue pot 🔑"));
    QVERIFY(!root.app->locked());

    // Five minutes on, the app still away: the lock comes on.
    now += 300 * 1000;
    AppLifecycle::instance().overrideState(AppLifecycle::State::Paused);
    QTRY_VERIFY(root.app->locked());
    QTRY_COMPARE(dunst.records().size(), 2);
    const DunstRecord locked = dunst.records().at(1);
    QCOMPARE(locked.id, shown.id);
    QCOMPARE(locked.summary, QStringLiteral("New message"));
    QCOMPARE(locked.body, QString());
}

// The real program runs; a later start with a chat link hands it over and
// ends, and the running one opens the chat in the account on screen. A link
// naming another account (anyone can write one into a message or a web
// page) never switches to it.
void TestNotifications::laterStartLinksOpenInTheAccountOnScreen()
{
    const QString program = qEnvironmentVariable("KESTRANO_BIN_DIR") + "/kestrano";
    if (!QFileInfo(program).isExecutable())
        QSKIP("the program is not built");
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KESTRANO_API_ORIGIN", accounts.server.origin());
    environment.insert("KESTRANO_WEB_ORIGIN", accounts.server.origin());
    const auto start = [&](QProcess &process, const QStringList &arguments) {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
    };
    QProcess running;
    start(running, {});
    const auto stop = qScopeGuard([&] {
        running.terminate();
        if (!running.waitForFinished(10000))
            running.kill();
    });
    QVERIFY(running.waitForStarted(10000));
    QVERIFY(accounts.server.waitForRequests("GET", "/api/v1/chats/removed", 1, 60000));
    const auto handOver = [&](const QString &link) {
        QProcess later;
        start(later, {link});
        return later.waitForFinished(60000) && later.exitStatus() == QProcess::NormalExit &&
               later.exitCode() == 0;
    };

    // Handed over in order: the second opens only after the first was dealt with.
    QVERIFY(handOver("kestrano://chats/" + accounts.annChat + "?account=u-ann"));
    QVERIFY(handOver("kestrano://chats/" + accounts.cyChat));
    QVERIFY(QTest::qWaitFor([&] { return accounts.messageLoadsAs(accounts.cyChat, "tok-cy") > 0; },
                            kTestConditionLimitMs));
    QCOMPARE(accounts.active(), std::optional<QString>("u-cy"));
    QCOMPARE(accounts.messageLoadsAs(accounts.annChat, "tok-ann"), 0);
}

// Before the account leaves, while its tokens still work, the server is told
// to forget this device's push token for it; the account that comes on
// screen then registers again (which on this platform fails quietly).
void TestNotifications::signOutDropsThePushRegistration()
{
    TwoAccounts accounts;
    QVERIFY(accounts.start());
    accounts.server.route("POST", "/api/v1/devices/push-token", FakeResponse::data(QJsonObject{}));
    accounts.server.route("POST", "/api/v1/auth/logout", FakeResponse::data(QJsonObject{}));
    RunningRoot root(accounts);
    QVERIFY(root.serves("u-cy"));
    QTest::ignoreMessage(QtInfoMsg,
                         "push: token registration failed: no push-messaging client on this platform");
    runSync(root.app->session()->signOut());
    QVERIFY(root.serves("u-ann"));
    QStringList seen;
    for (const FakeRequest &r : accounts.server.requests()) {
        if (r.method == "POST" && (r.path.endsWith("/push-token") || r.path.endsWith("/logout")))
            seen.append(r.path + " " + QString::fromUtf8(r.header("authorization")) + " " +
                        QString::fromUtf8(r.body));
    }
    QCOMPARE(seen, (QStringList{"/api/v1/devices/push-token Bearer tok-cy {\"push_token\":\"\"}",
                                "/api/v1/auth/logout Bearer tok-cy {\"refresh_token\":\"refresh-cy\"}"}));
    QCOMPARE(accounts.active(), std::optional<QString>("u-ann"));
}

// The host hands links over as texts: only an address is held, the one held
// already is not told again, and whatever comes is taken without an error.
void TestNotifications::handedLinksKeepOnlyAddresses()
{
    MethodChannel host(QStringLiteral("kestrano/links")), app(QStringLiteral("kestrano/links"));
    MethodChannel::link(host, app);
    host.setHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (method != QLatin1String("initial"))
            throw MethodChannelError::notImplementedError(method);
        co_return QStringLiteral("kestrano://start");
    });
    LinkIntake &intake = LinkIntake::instance();
    intake.takeLink();
    QSignalSpy received(&intake, &LinkIntake::linkReceived);
    intake.start(&app, {});
    // The start-up link first: from then on hand-overs are passed on at once.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(intake.takeLink(), QStringLiteral("kestrano://start"));
    const struct {
        QVariant handed;
        int told;
    } cases[] = {{QStringLiteral("not a link at all"), 1},
                 {7, 1},
                 {QString(), 1},
                 {QStringLiteral("kestrano://u/bob"), 2},
                 {QStringLiteral("kestrano://u/bob"), 2},
                 {QStringLiteral("kestrano://chats/c1"), 3}};
    for (const auto &c : cases) {
        QCOMPARE(runSync(host.invoke(QStringLiteral("link"), c.handed)), QVariant(true));
        QCOMPARE(received.size(), c.told);
    }
    QCOMPARE(intake.takeLink(), QStringLiteral("kestrano://chats/c1"));
    // Taken, the same link handed over again is told again.
    runSync(host.invoke(QStringLiteral("link"), QStringLiteral("kestrano://chats/c1")));
    QCOMPARE(received.size(), 4);
    intake.takeLink();
}

// The chat's picture is cut to a circle for the notification, once: the
// stored picture stays whole, and the round copy is made from the middle.
void TestNotifications::chatPictureShowsAsACircle()
{
    FakeNotifications notifications;
    QVERIFY(notifications.start());
    ApiFixture fx;
    QVERIFY(fx.start());
    QImage wide(90, 60, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QPainter(&wide).fillRect(QRect(15, 0, 60, 60), Qt::red); // the middle square
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        wide.save(&buffer, "PNG");
    }
    fx.server.route("GET", "/img/round.png", FakeResponse::raw(200, png, "image/png"));
    DesktopNotifier notifier;
    runSync(notifier.init({}));
    const PushTarget target{"c1", std::nullopt, std::nullopt, "u1"};
    runSync(notifier.show(fx.server.origin() + "/img/round.png", "hi", target, "Ann"));
    QTRY_COMPARE(notifications.notices.size(), 1);
    const QUrl shown(notifications.notices.last().hints.value("image-path").toString());
    QVERIFY(shown.isLocalFile());
    const QImage round(shown.toLocalFile());
    QCOMPARE(round.size(), QSize(60, 60));
    QCOMPARE(round.pixelColor(1, 1).alpha(), 0); // outside the circle
    QCOMPARE(round.pixelColor(59, 58).alpha(), 0);
    QCOMPARE(round.pixelColor(30, 30).rgba(), QColor(Qt::red).rgba());
    QCOMPARE(round.pixelColor(2, 30).rgba(), QColor(Qt::red).rgba()); // no blue from the sides
    // The stored picture is the server's bytes, untouched.
    const std::optional<QString> stored =
        runSync(DesktopNotifier::avatarFile(fx.server.origin() + "/img/round.png"));
    QVERIFY(stored);
    QFile whole(*stored);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QCOMPARE(whole.readAll(), png);
    // A second notification of the chat reuses both files without a fetch.
    const qsizetype asked = fx.server.requests().size();
    runSync(notifier.show(fx.server.origin() + "/img/round.png", "again", target, "Ann"));
    QTRY_COMPARE(notifications.notices.size(), 2);
    QCOMPARE(notifications.notices.last().hints.value("image-path").toString(), shown.toString());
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
