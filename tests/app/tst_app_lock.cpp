#include "AppFrame.h"
#include "CallActions.h"
#include "FakeConversation.h"
#include "FakeServer.h"
#include "FlakyKeyring.h"
#include "KestranoApp.h"
#include "ScreenShot.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/BootClock.h"
#include "core/SystemSleep.h"
#include "core/channel/MethodChannel.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"
#include "features/actions/ChatPicker.h"
#include "features/alerts/MessageBannerCard.h"
#include "features/auth/LockGate.h"
#include "features/auth/PasscodeLockScreen.h"
#include "features/calls/IncomingCallScreen.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/home/HomeShell.h"
#include "features/links/JoinChatSheet.h"
#include "features/stickers/StickerPackSheet.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/alerts/NotificationTargets.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallMedia.h"
#include "services/calls/IncomingCalls.h"
#include "services/chats/ChatsStore.h"
#include "services/links/LinkIntake.h"
#include "services/links/ShareIntake.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSocketNotifier>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtGui/QDesktopServices>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kPasscode = QStringLiteral("2468");
const QString kLogind = QStringLiteral("org.freedesktop.login1");

bool announceSleep(QDBusConnection &bus, bool sleeping)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return bus.send(signal);
}

// logind's inhibitors on the test's bus: each one granted is a pipe whose
// other end logind keeps, so it hears the app let go (the app's end closes).
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    ~FakeLogind() override
    {
        for (const int end : std::as_const(m_kept))
            ::close(end);
    }
    QStringList asked;
    int released = 0;
    // Called as the app lets one go.
    std::function<void()> onRelease;

public slots:
    // Marks where a call of the test's came among the app's own.
    void Ping() { asked.append(QStringLiteral("ping")); }
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &,
                                    const QString &mode)
    {
        asked.append(what + QLatin1Char('/') + mode);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        m_kept.append(ends[0]);
        auto *closed = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        connect(closed, &QSocketNotifier::activated, this, [this, closed] {
            closed->setEnabled(false);
            ++released;
            if (onRelease)
                onRelease();
        });
        const QDBusUnixFileDescriptor granted(ends[1]);
        ::close(ends[1]);
        return granted;
    }

private:
    QList<int> m_kept;
};

// The keyring, whose reads can also be held back and answered later.
class HeldKeyring : public FlakyKeyring {
public:
    using FlakyKeyring::FlakyKeyring;
    bool holdReads = false;
    int waiting = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++waiting;
        while (holdReads)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        --waiting;
        co_return co_await FlakyKeyring::read(key);
    }
};

// FakeLogind on a bus connection of its own, the app's sleep watch on the
// session bus, and the keyring wrapped so a test can make reads fail or
// wait; all put back as it goes.
struct LogindOnBus {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("logind-held"));
    FakeLogind logind;
    std::shared_ptr<SecureStoreBackend> real = SecureStore::backend();
    std::shared_ptr<HeldKeyring> keyring = std::make_shared<HeldKeyring>(real);

    bool start()
    {
        if (!bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                QDBusConnection::ExportAllSlots) ||
            !bus.registerService(kLogind))
            return false;
        SystemSleep::instance().watch(QDBusConnection::sessionBus());
        SecureStore::setBackend(keyring);
        return true;
    }
    ~LogindOnBus()
    {
        SecureStore::setBackend(real);
        SystemSleep::instance().watch(QDBusConnection::systemBus());
        bus.unregisterService(kLogind);
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-held"));
    }
    bool announce(bool sleeping) { return announceSleep(bus, sleeping); }
    // Whether logind heard the app's calls in this order, the test's mark
    // sent last over the app's own connection.
    bool heardUpToAMark(const QStringList &calls)
    {
        QDBusMessage ping = QDBusMessage::createMethodCall(kLogind, QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("Ping"));
        QDBusPendingCall sent = QDBusConnection::sessionBus().asyncCall(ping);
        if (!QTest::qWaitFor([&sent] { return sent.isFinished(); }) || sent.isError())
            return false;
        return logind.asked == calls + QStringList{QStringLiteral("ping")};
    }
};

QJsonObject ringing(const QString &id, const QString &chatId)
{
    return {{"id", id},
            {"chat_id", chatId},
            {"initiator_id", "u-bob"},
            {"type", "audio"},
            {"mode", "direct"},
            {"status", "ringing"},
            {"started_at", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
}

QJsonObject callPayload(const QString &callId, const QString &chatId, const QString &account = "u-ann")
{
    return {{"call_id", callId},
            {"chat_id", chatId},
            {"call_type", "audio"},
            {"caller_name", "Bob Okafor 🚲"},
            {"account_user_id", account}};
}

// Ann signed in against the fake server, with chats with Bob and with a
// long-named friend, in the app's own window.
struct SignedInApp {
    FakeServer server;
    std::unique_ptr<FakeConversation> conv;
    QString bobChat;
    QString cyChat;
    // Dee's account, stored here beside Ann's, when asked for before start().
    bool withDee = false;
    QString deeChat;
    QWidget window;
    std::unique_ptr<KestranoApp> app;

    bool start(bool lockedAtStart, QSize size = QSize(1280, 800))
    {
        if (!server.listen())
            return false;
        server.route("GET", "/api/v1/app/config", FakeResponse::data(QJsonObject{}));
        // An answered call stays connecting: its media wait on the server.
        server.route("GET", "/api/v1/calls/ice-servers", FakeResponse::later());
        conv = std::make_unique<FakeConversation>(server);
        conv->addUser({"u-ann", "Ann Lindqvist", {}, "ann"}, "tok-ann");
        conv->addUser({"u-bob", "Bob Okafor 🚲", {}, "bob"});
        conv->addUser({"u-cy", "Maximiliana Oyelaran-Nakamura von Hohenberg 🌸✨", {}, "cy"});
        bobChat = conv->addDirectChat("u-ann", "u-bob");
        conv->addMessage(bobChat, "u-bob", "Lunch at noon?");
        cyChat = conv->addDirectChat("u-ann", "u-cy");
        runSync(TokenStorage().clear());
        if (withDee) {
            conv->addUser({"u-dee", "Dee Ashworth", {}, "dee"}, "tok-dee");
            deeChat = conv->addDirectChat("u-dee", "u-bob");
            runSync(TokenStorage().addAccount(
                StoredAccount("u-dee", "+15550101", std::nullopt, "tok-dee", "refresh-dee")));
        }
        runSync(TokenStorage().addAccount(
            StoredAccount("u-ann", "+15550100", std::nullopt, "tok-ann", "refresh-ann")));
        window.resize(size);
        app = std::make_unique<KestranoApp>(lockedAtStart, &window);
        app->api()->setBaseUrl(server.origin());
        app->ws()->setBaseUrl(server.wsOrigin());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        return QTest::qWaitFor([this] { return app->store()->myId() == QStringLiteral("u-ann"); }, 60000) &&
               conv->waitForSocketOf(QStringLiteral("u-ann")) &&
               QTest::qWaitFor([this] { return home() != nullptr; });
    }

    ~SignedInApp()
    {
        // The state stays pinned: the pages outlive the app in the window,
        // and must not hear of a change once it is gone.
        PopupRouting::closeDesktopPopups();
        app.reset();
        runSync(TokenStorage().clear());
        runSync(PasscodeStore().clear());
    }

    Navigator *navigator() const { return app->frame()->navigator(); }
    HomeShell *home() const
    {
        QWidget *top = navigator()->top();
        return top ? top->findChild<HomeShell *>() : nullptr;
    }
    LockGate *gate() const { return app->frame()->lockGate(); }

    // Sets a passcode that locks at once, and leaves the app for a moment.
    bool lockByGoingAway()
    {
        runSync(PasscodeStore().setPasscode(kPasscode));
        runSync(PasscodeStore().setAutoLockSeconds(0));
        AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
        const bool locked = QTest::qWaitFor([this] { return app->locked(); });
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        return locked;
    }

    bool unlock()
    {
        PasscodeLockScreen *screen = gate()->lockScreen();
        if (!screen)
            return false;
        screen->field()->setText(kPasscode);
        screen->submit();
        return QTest::qWaitFor([this] { return !app->locked(); });
    }

    // What shows above the lock: empty when nothing does and no other
    // window of the app shows.
    QString whatShowsAboveTheLock() const
    {
        PasscodeLockScreen *screen = gate()->lockScreen();
        if (!screen || !screen->isVisible())
            return QStringLiteral("no lock screen");
        // The lock is the topmost layer of the window...
        const QObjectList layers = window.children();
        for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
            auto *layer = qobject_cast<QWidget *>(*it);
            if (!layer || layer->isWindow() || !layer->isVisible())
                continue;
            if (layer != screen)
                return QStringLiteral("layer %1 above").arg(layer->metaObject()->className());
            break;
        }
        // ...and whatever point is looked at, it is the lock screen's.
        for (int x = 5; x < window.width(); x += 60) {
            for (int y = 5; y < window.height(); y += 60) {
                QWidget *at = window.childAt(x, y);
                if (at != screen && !screen->isAncestorOf(at))
                    return QStringLiteral("%1 at %2,%3")
                        .arg(at ? at->metaObject()->className() : "nothing")
                        .arg(x)
                        .arg(y);
            }
        }
        for (QWidget *other : QApplication::topLevelWidgets()) {
            if (other != &window && other->isVisible() && other->windowType() != Qt::ToolTip)
                return QStringLiteral("window %1").arg(other->metaObject()->className());
        }
        return {};
    }
};

// Records what the app hands to the system's opener.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls()
    {
        for (const char *scheme : {"file", "https", "smb"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedUrls() override
    {
        for (const char *scheme : {"file", "https", "smb"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestAppLock : public QObject {
    Q_OBJECT
private slots:
    void init();
    void awayLongEnoughIsLocked_data();
    void awayLongEnoughIsLocked();
    void passcodeShowsAsBullets();
    void aLockedScreenIsAway();
    void timeAsleepCountsAsAway();
    void goingToSleepLocks();
    void sleepWaitsForThePaintedLock();
    void aSuspendHoldsOnlyItsOwnRound();
    void surfacesStayUnderTheLock_data();
    void surfacesStayUnderTheLock();
    void handOffsWaitForTheUnlock();
    void notificationTargetsWaitForTheUnlock();
    void callActionsWhileLocked();
    void theRingStaysAboveTheMessageBanner();
};

void TestAppLock::init()
{
    runSync(PasscodeStore().clear());
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
}

void TestAppLock::passcodeShowsAsBullets()
{
    SignedInApp running;
    QVERIFY(running.start(false));
    QVERIFY(running.lockByGoingAway());
    QLineEdit *field = running.gate()->lockScreen()->field();
    field->setText(QStringLiteral("2468"));
    QCOMPARE(field->displayText(), QString(4, QChar(0x2022)));
    field->clear();
    // The padlock takes the accent of the look in force, also of one that
    // changes while the lock is up (a desktop turning dark at night).
    auto *padlock = running.gate()->lockScreen()->findChild<QLabel *>(QStringLiteral("passcode-lock-icon"));
    QVERIFY(padlock);
    const auto ink = [padlock] {
        const QImage image = padlock->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return image.pixel(x, y) & RGB_MASK;
        return QRgb(0);
    };
    const auto restore = qScopeGuard([] { AppTheme::instance().apply(Brightness::Light); });
    for (const Brightness look : {Brightness::Dark, Brightness::Light}) {
        AppTheme::instance().apply(look);
        QCOMPARE(ink(), colors().accent.rgb() & RGB_MASK);
    }
    QVERIFY(running.unlock());
}

void TestAppLock::awayLongEnoughIsLocked_data()
{
    QTest::addColumn<int>("autoLock");
    QTest::addColumn<AppLifecycle::State>("away");
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<bool>("lockedWhileAway");
    QTest::addColumn<bool>("lockedOnReturn");
    using S = AppLifecycle::State;
    QTest::newRow("hidden, lock at once") << 0 << S::Hidden << 10 << true << true;
    QTest::newRow("screen locked, lock at once") << 0 << S::Paused << 10 << true << true;
    QTest::newRow("another window for a moment, lock at once") << 0 << S::Inactive << 10 << true << true;
    QTest::newRow("another window 5 s of 60") << 60 << S::Inactive << 5000 << false << false;
    QTest::newRow("another window 60 s of 1") << 1 << S::Inactive << 60000 << false << true;
    QTest::newRow("minimised 59 s of 60") << 60 << S::Hidden << 59000 << false << false;
    QTest::newRow("another window 119 s of 120") << 120 << S::Inactive << 119000 << false << false;
    QTest::newRow("another window 120 s of 120") << 120 << S::Inactive << 120000 << false << true;
}

// Away for the auto-lock time reads as locked while still away, so the
// notifications and their actions are protected when it matters. With
// "immediately" a moment in another window is time away; with a longer
// auto-lock time a glance at another window is not.
void TestAppLock::awayLongEnoughIsLocked()
{
    QFETCH(int, autoLock);
    QFETCH(AppLifecycle::State, away);
    QFETCH(int, awayMs);
    QFETCH(bool, lockedWhileAway);
    QFETCH(bool, lockedOnReturn);
    SignedInApp running;
    QVERIFY(running.start(false));
    qint64 now = 1000;
    running.gate()->setClock([&now] { return now; });
    runSync(PasscodeStore().setPasscode(kPasscode));
    runSync(PasscodeStore().setAutoLockSeconds(autoLock));
    QVERIFY(!running.app->locked());

    AppLifecycle::instance().overrideState(away);
    const PushTarget target{running.bobChat, std::nullopt, std::nullopt, "u-ann"};
    if (lockedWhileAway) {
        QTRY_VERIFY(running.app->locked());
        // A reply from a notification that showed before is refused.
        QCOMPARE(runSync(running.app->onMessageAction("reply", target, QStringLiteral("On my way"))), false);
        QCOMPARE(running.conv->messages(running.bobChat).size(), 1);
    } else {
        QTest::qWait(100);
        QVERIFY(!running.app->locked());
    }
    now += awayMs;
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    if (lockedOnReturn) {
        QTRY_VERIFY(running.app->locked());
        QVERIFY(running.gate()->lockScreen()->isVisible());
    } else {
        QTest::qWait(100);
        QVERIFY(!running.app->locked());
    }
}

// The desktop's screen locker saying it is on takes the app away.
void TestAppLock::aLockedScreenIsAway()
{
    AppLifecycle::instance().clearOverride();
    SignedInApp running;
    QVERIFY(running.start(false));
    runSync(PasscodeStore().setPasscode(kPasscode));
    auto announce = [](bool active) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        return QDBusConnection::sessionBus().send(signal);
    };
    auto unlockScreen = qScopeGuard([&] { announce(false); });
    QVERIFY(announce(true));
    QTRY_COMPARE(AppLifecycle::instance().state(), AppLifecycle::State::Paused);
    QTRY_VERIFY(running.app->locked());
    QVERIFY(announce(false));
    QTRY_VERIFY(AppLifecycle::instance().state() != AppLifecycle::State::Paused);
    QVERIFY(running.app->locked());
}

// A machine that slept: its monotonic clock stood still while the boot
// clock went on. The hours asleep are time away.
void TestAppLock::timeAsleepCountsAsAway()
{
    qint64 sleptMs = 0;
    BootClock::setReader([&sleptMs](clockid_t clock, timespec *now) {
        clock_gettime(clock, now);
        if (clock == CLOCK_BOOTTIME) {
            const qint64 ns = qint64(now->tv_nsec) + (sleptMs % 1000) * 1000000;
            now->tv_sec += sleptMs / 1000 + ns / 1000000000;
            now->tv_nsec = ns % 1000000000;
        }
    });
    auto realClock = qScopeGuard([] { BootClock::setReader({}); });
    SignedInApp running;
    QVERIFY(running.start(false));
    runSync(PasscodeStore().setPasscode(kPasscode));
    runSync(PasscodeStore().setAutoLockSeconds(60));

    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    sleptMs = 8 * 3600 * 1000;
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_VERIFY(running.app->locked());
}

// logind announcing the suspend locks at once, whatever the auto-lock time,
// so the window wakes covered; a sender that is not logind is not heard.
void TestAppLock::goingToSleepLocks()
{
    const QString service = QStringLiteral("org.freedesktop.login1");
    QDBusConnection logind =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind"));
    QDBusConnection stranger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-stranger"));
    auto closeBuses = qScopeGuard([&] {
        logind.unregisterService(service);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-stranger"));
    });
    QVERIFY(logind.registerService(service));
    SystemSleep::instance().watch(QDBusConnection::sessionBus());
    auto systemBus = qScopeGuard([] { SystemSleep::instance().watch(QDBusConnection::systemBus()); });
    QSignalSpy announced(&SystemSleep::instance(), &SystemSleep::preparingForSleep);
    const auto announce = &announceSleep;

    SignedInApp running;
    QVERIFY(running.start(false));
    runSync(PasscodeStore().setPasscode(kPasscode));
    runSync(PasscodeStore().setAutoLockSeconds(3600));
    // The stranger's announcement, then logind's waking one: only the
    // second is heard, and waking locks nothing.
    QVERIFY(announce(stranger, true));
    // A round trip behind it: the bus has passed the stranger's on before
    // logind's is sent.
    QVERIFY(stranger.interface()->isServiceRegistered(service));
    QVERIFY(announce(logind, false));
    QTRY_COMPARE(announced.size(), 1);
    QCOMPARE(announced.first().first().toBool(), false);
    QVERIFY(!running.app->locked());

    QVERIFY(announce(logind, true));
    QTRY_VERIFY(running.app->locked());
}

// The suspend waits (a logind delay, held from the start) until the lock is
// on the screen, and is held again after the wake. The lock comes on from
// what was known before, though the keyring cannot be read at that moment.
void TestAppLock::sleepWaitsForThePaintedLock()
{
    LogindOnBus system;
    QVERIFY(system.start());
    FakeLogind &logind = system.logind;
    FlakyKeyring *keyring = system.keyring.get();
    QDBusConnection &bus = system.bus;

    runSync(PasscodeStore().setPasscode(kPasscode));
    runSync(PasscodeStore().setAutoLockSeconds(3600));
    SignedInApp running;
    QVERIFY(running.start(true));
    QTRY_COMPARE(logind.asked, QStringList{QStringLiteral("sleep/delay")});
    QVERIFY(qApp->property("kestranoLocked").toBool());
    QVERIFY(running.unlock());
    QVERIFY(!qApp->property("kestranoLocked").toBool());

    keyring->failReads = true;
    bool coveredAtRelease = false;
    logind.onRelease = [&] {
        PasscodeLockScreen *screen = running.gate()->lockScreen();
        coveredAtRelease = running.app->locked() && screen && screen->isVisible();
    };
    QVERIFY(announceSleep(bus, true));
    QTRY_COMPARE(logind.released, 1);
    logind.onRelease = {};
    QVERIFY(coveredAtRelease);
    QCOMPARE(running.whatShowsAboveTheLock(), QString());

    QVERIFY(announceSleep(bus, false));
    QTRY_COMPARE(logind.asked.size(), 2);
    keyring->failReads = false;
    QVERIFY(running.unlock());
    QCOMPARE(logind.released, 1);
}

// The suspend is held only while a passcode is known to be set; a keyring
// that answers a suspend's check only after the wake leaves the hold to the
// next suspend, which then waits for the lock as the first one did.
void TestAppLock::aSuspendHoldsOnlyItsOwnRound()
{
    LogindOnBus system;
    QVERIFY(system.start());
    SignedInApp running;
    QVERIFY(running.start(false));
    QTRY_COMPARE(system.keyring->waiting, 0); // the start's own check is over
    QVERIFY(system.heardUpToAMark({}));

    // A passcode set in the settings is seen at the next look: going away.
    runSync(PasscodeStore().setPasscode(kPasscode));
    runSync(PasscodeStore().setAutoLockSeconds(3600));
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    QTRY_VERIFY(SystemSleep::instance().holding());
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_COMPARE(system.keyring->waiting, 0);
    QVERIFY(!running.app->locked());

    system.keyring->holdReads = true;
    QSignalSpy announced(&SystemSleep::instance(), &SystemSleep::preparingForSleep);
    QVERIFY(system.announce(true));
    QTRY_VERIFY(running.app->locked());
    QVERIFY(system.announce(false));
    QTRY_COMPARE(announced.size(), 2);
    system.keyring->holdReads = false;
    QTRY_COMPARE(system.keyring->waiting, 0);
    // A paint of the lock and what it queued: a release would have come.
    running.gate()->lockScreen()->repaint();
    QCoreApplication::processEvents();
    QVERIFY(SystemSleep::instance().holding());
    QCOMPARE(system.logind.released, 0);

    QVERIFY(system.announce(true));
    QTRY_COMPARE(system.logind.released, 1);
    QVERIFY(running.app->locked());
    QCOMPARE(system.logind.asked, (QStringList{QStringLiteral("ping"), QStringLiteral("sleep/delay")}));
}

void TestAppLock::surfacesStayUnderTheLock_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Everything the app shows over its pages (a popup, a dialog, a sheet, a
// window of its own, the full-window ring, the message banner) lies under the
// lock and takes no input; what opens while locked waits for the unlock, and
// everything is back as it was once unlocked.
void TestAppLock::surfacesStayUnderTheLock()
{
    QFETCH(bool, dark);
    SignedInApp running;
    QVERIFY(running.start(false));
    running.app->settings()->setThemeMode(dark ? AppSettings::ThemeMode::Dark
                                               : AppSettings::ThemeMode::Light);
    QWidget *home = running.home();
    QWidget *top = running.navigator()->top();

    auto *profile = new QPushButton(QStringLiteral("Message Bob"));
    QPointer<QWidget> popup = PopupRouting::openScreen(home, profile, {.anywhere = true});
    QVERIFY(popup && popup->isVisible());
    QPointer<QDialog> dialog = new QDialog();
    running.navigator()->showDialog(dialog);
    QPointer<QWidget> viewer = new QWidget(&running.window, Qt::Window);
    viewer->show();
    std::optional<QString> sheetAnswer;
    bool sheetClosed = false;
    auto askSheet = [&]() -> QCoro::Task<> {
        sheetAnswer = co_await SheetDialog::ask(home, QStringLiteral("Share"),
                                                {{QStringLiteral("copy"), QStringLiteral("Copy link")}},
                                                QStringLiteral("lock-test-sheet"));
        sheetClosed = true;
    };
    runDetached(askSheet(), QStringLiteral("test"), QStringLiteral("sheet"));
    QPointer<SheetDialog> sheet;
    QTRY_VERIFY((sheet = running.window.findChild<SheetDialog *>(QStringLiteral("lock-test-sheet"))) &&
                sheet->isVisible());
    running.conv->pushToUser("u-ann", "call.started", ringing("k1", running.bobChat));
    QTRY_VERIFY(running.app->store()->calls().incomingCall());
    running.app->callActions()->onCallAction("open", callPayload("k1", running.bobChat));
    QPointer<IncomingCallScreen> ring = running.app->callActions()->lockRingScreen();
    QVERIFY(ring && ring->isVisible());

    QVERIFY(running.lockByGoingAway());
    QCOMPARE(running.whatShowsAboveTheLock(), QString());
    // The lock wears the theme chosen: its page colour fills the window.
    QCOMPARE(AppTheme::instance().brightness(), dark ? Brightness::Dark : Brightness::Light);
    const QColor page = (dark ? AppColors::dark() : AppColors::light()).background;
    const QImage shown = running.window.grab().toImage();
    for (const QPoint &corner : {QPoint(2, 2), QPoint(shown.width() - 3, shown.height() - 3)})
        QCOMPARE(shown.pixelColor(corner), page);
    QVERIFY(saveScreenShot(&running.window, dark ? QStringLiteral("lock-over-ring-dark")
                                                 : QStringLiteral("lock-over-ring-light")));
    // Nothing beneath takes a key: the focus never leaves the passcode.
    running.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&running.window));
    PasscodeLockScreen *screen = running.gate()->lockScreen();
    QTRY_VERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    }
    QVERIFY(!popup->isEnabled() && !ring->isEnabled());

    // What opens while locked opens under the lock, or waits for it.
    QPointer<QWidget> later =
        PopupRouting::openScreen(home, new QPushButton(QStringLiteral("Later")), {.anywhere = true});
    QPointer<QDialog> laterDialog = new QDialog();
    running.navigator()->showDialog(laterDialog);
    QPointer<QWidget> laterWindow = new QWidget(&running.window, Qt::Window);
    laterWindow->show();
    running.conv->postAs("u-cy", running.cyChat, "Landing at 7 🛬");
    MessageBannerCard *card = nullptr;
    QTRY_VERIFY((card = running.window.findChild<MessageBannerCard *>()) != nullptr);
    QTRY_COMPARE(running.whatShowsAboveTheLock(), QString());
    // A click on the banner opens nothing. What an open does (the banner
    // dismissed, the chat shown in the pane) happens within the click, so
    // nothing is waited for.
    QVERIFY(running.app->store()->alerts().banner().has_value());
    QTest::mouseClick(card, Qt::LeftButton);
    QVERIFY(running.app->store()->alerts().banner().has_value());
    QCOMPARE(running.app->store()->viewingChatId(), std::nullopt);
    QCOMPARE(running.navigator()->top(), top);
    QVERIFY(!sheetClosed);

    QVERIFY(running.unlock());
    QTRY_VERIFY(popup && popup->isVisible() && popup->isEnabled());
    QVERIFY(later && later->isVisible());
    QVERIFY(dialog && dialog->isVisible() && laterDialog && laterDialog->isVisible());
    QVERIFY(viewer && viewer->isVisible() && laterWindow && laterWindow->isVisible());
    QVERIFY(sheet && sheet->isVisible());
    QVERIFY(ring && ring->isVisible() && ring->isEnabled());
    sheet->choose(QStringLiteral("copy"));
    QTRY_VERIFY(sheetClosed);
    QCOMPARE(sheetAnswer, std::optional<QString>(QStringLiteral("copy")));
    dialog->close();
    laterDialog->close();
    delete viewer;
    delete laterWindow;
}

// A link from a browser or a later start, and files shared with the app,
// wait in their intakes while locked and open once unlocked; a handed-over
// address reaches the system only when its scheme is one the app opens.
void TestAppLock::handOffsWaitForTheUnlock()
{
    runSync(PasscodeStore().setPasscode(kPasscode));
    SignedInApp running;
    QVERIFY(running.start(true));
    QVERIFY(running.app->locked());
    MethodChannel host(QStringLiteral("kestrano/links")), links(QStringLiteral("kestrano/links"));
    MethodChannel::link(host, links);
    host.setHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        throw MethodChannelError::notImplementedError(method);
    });
    LinkIntake &intake = LinkIntake::instance();
    intake.listen(&links);
    intake.start(&links, {});
    auto stopListening = qScopeGuard([&] { links.setHandler({}); });
    OpenedUrls opened;

    QVERIFY(
        runSync(host.invoke(QStringLiteral("link"), QStringLiteral("kestrano://join/hikers2026"))).toBool());
    SharedContent shared;
    shared.text = QStringLiteral("Sunrise over the ridge 🌄");
    ShareIntake::instance().offer(shared);
    QTest::qWait(200);
    QCOMPARE(running.whatShowsAboveTheLock(), QString());
    QVERIFY(!running.window.findChild<JoinChatSheet *>());
    QVERIFY(!running.window.findChild<ChatPicker *>());
    QCOMPARE(intake.currentLink(), QStringLiteral("kestrano://join/hikers2026"));

    QVERIFY(running.unlock());
    QTRY_VERIFY(running.window.findChild<JoinChatSheet *>() &&
                running.window.findChild<JoinChatSheet *>()->isVisible());
    QTRY_VERIFY(running.window.findChild<ChatPicker *>() &&
                running.window.findChild<ChatPicker *>()->isVisible());
    running.window.findChild<JoinChatSheet *>()->reject();
    running.window.findChild<ChatPicker *>()->reject();

    // Handed-over addresses go through the same allow-list as tapped ones.
    for (const QString &link : {QStringLiteral("file:///etc/passwd"), QStringLiteral("smb://host/share"),
                                QStringLiteral("https://example.org/trail")})
        QVERIFY(runSync(host.invoke(QStringLiteral("link"), link)).toBool());
    QTRY_COMPARE(opened.urls, (QList<QUrl>{QUrl("https://example.org/trail")}));
    QTest::qWait(100);
    QCOMPARE(opened.urls.size(), 1);

    // Sheets a screen opens by itself while locked wait too: not shown for
    // even one turn of the event loop.
    QVERIFY(running.lockByGoingAway());
    ChatPreview preview;
    preview.chatId = QStringLiteral("c-alpine");
    preview.type = QStringLiteral("channel");
    preview.title = QStringLiteral("Alpine Club 🏔️");
    QPointer<JoinChatSheet> join = JoinChatSheet::show(running.home(), std::nullopt, preview);
    StickerPack pack;
    pack.id = QStringLiteral("p-trail");
    pack.title = QStringLiteral("Trail Friends");
    QPointer<StickerPackSheet> stickers = StickerPackSheet::present(running.home(), {}, pack);
    QVERIFY(join && !join->isVisible());
    QVERIFY(stickers && !stickers->isVisible());
    QCOMPARE(running.whatShowsAboveTheLock(), QString());
    QVERIFY(running.unlock());
    QTRY_VERIFY(join && join->isVisible() && stickers && stickers->isVisible());
    join->reject();
    stickers->reject();
}

// A message or drive notification opened while locked opens after the
// unlock, the latest one only. One opened before the lock that was still
// switching accounts when the lock came on opens nothing under the lock.
// Replies and marks stay refused while locked (awayLongEnoughIsLocked).
void TestAppLock::notificationTargetsWaitForTheUnlock()
{
    SignedInApp running;
    running.withDee = true;
    QVERIFY(running.start(false));
    ChatsStore *store = running.app->store();
    const PushTarget bob{running.bobChat, std::nullopt, std::nullopt, "u-ann"};
    const PushTarget cy{running.cyChat, std::nullopt, std::nullopt, "u-ann"};
    const auto driveDialog = [&] { return running.window.findChild<CloudStorageDialog *>(); };

    QVERIFY(running.lockByGoingAway());
    runSync(running.app->openPushTarget(bob));
    QCOMPARE(store->viewingChatId(), std::nullopt);
    QVERIFY(running.unlock());
    QTRY_COMPARE(store->viewingChatId(), std::optional<QString>(running.bobChat));

    QVERIFY(running.lockByGoingAway());
    runSync(running.app->openPushTarget(cy));
    runSync(running.app->openStorageTargetNow({QStringLiteral("requests"), std::nullopt}));
    QVERIFY(!driveDialog());
    QVERIFY(running.unlock());
    QTRY_VERIFY(driveDialog() && driveDialog()->isVisible());
    QCOMPARE(store->viewingChatId(), std::optional<QString>(running.bobChat));
    driveDialog()->reject();
    delete driveDialog();

    // Dee's notification: the switch to her account waits on her chats, and
    // the lock comes on meanwhile.
    running.server.failNextOn("GET", "/api/v1/chats", FakeFault::hang());
    QPointer<QWidget> annPage = running.navigator()->top();
    runDetached(running.app->openPushTarget({running.deeChat, std::nullopt, std::nullopt, "u-dee"}),
                QStringLiteral("test"), QStringLiteral("open"));
    QTRY_VERIFY(!running.server.pendingRequests().isEmpty());
    QVERIFY(running.lockByGoingAway());
    for (int request : running.server.pendingRequests())
        running.server.answerPending(request);
    // The switch ends with Dee's home replacing every page; an open would
    // follow at once.
    QTRY_VERIFY(store->myId() == QStringLiteral("u-dee") && running.navigator()->top() != annPage);
    QCOMPARE(store->viewingChatId(), std::nullopt);
    QCOMPARE(running.whatShowsAboveTheLock(), QString());
    QVERIFY(running.unlock());
    QTRY_COMPARE(store->viewingChatId(), std::optional<QString>(running.deeChat));
}

// A locked app rings, but "answer" and "open" from a notification wait for
// the unlock and then act only on a call that still rings. "Decline" goes
// through, for its own account only.
void TestAppLock::callActionsWhileLocked()
{
    const std::chrono::milliseconds iceWait = CallMedia::iceServersTimeout();
    CallMedia::setIceServersTimeout(std::chrono::hours(1));
    auto restore = qScopeGuard([iceWait] { CallMedia::setIceServersTimeout(iceWait); });
    SignedInApp running;
    QVERIFY(running.start(false));
    QList<std::shared_ptr<ActiveCall>> shown;
    ActiveCall::screenOpener() = [&shown](const std::shared_ptr<ActiveCall> &call) { shown.append(call); };
    auto resetOpener = qScopeGuard([] {
        ActiveCall::screenOpener() = {};
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
    });
    CallActions *actions = running.app->callActions();
    IncomingCalls &calls = running.app->store()->calls();
    const auto declines = [&](const QString &callId) {
        return running.server.requests("POST", "/api/v1/calls/" + callId + "/decline").size();
    };

    running.conv->pushToUser("u-ann", "call.started", ringing("k1", running.bobChat));
    QTRY_VERIFY(calls.incomingCall());
    QVERIFY(running.lockByGoingAway());
    actions->onCallAction("answer", callPayload("k1", running.bobChat));
    actions->onCallAction("open", callPayload("k1", running.bobChat));
    QTest::qWait(100);
    QVERIFY(!ActiveCall::current());
    QVERIFY(!actions->lockRing());
    QVERIFY(calls.incomingCall() && calls.incomingCall()->id == QStringLiteral("k1"));
    // A decline from another account's notification is not sent as this one.
    actions->onCallAction("decline", callPayload("k1", running.bobChat, "u-zed"));
    QTest::qWait(100);
    QVERIFY(calls.incomingCall());
    QCOMPARE(declines("k1"), 0);

    QVERIFY(running.unlock());
    QTRY_VERIFY(ActiveCall::current());
    QCOMPARE(ActiveCall::current()->callId(), QStringLiteral("k1"));
    // The held "open" then shows the call it finds running.
    QVERIFY(!shown.isEmpty() && shown.last() == ActiveCall::current());
    ActiveCall::current()->hangUp();
    QTRY_VERIFY(!ActiveCall::current());

    // A call that stopped ringing before the unlock is not answered after it.
    running.conv->pushToUser("u-ann", "call.started", ringing("k2", running.bobChat));
    QTRY_VERIFY(calls.incomingCall() && calls.incomingCall()->id == QStringLiteral("k2"));
    QVERIFY(running.lockByGoingAway());
    actions->onCallAction("answer", callPayload("k2", running.bobChat));
    running.conv->pushToUser("u-ann", "call.ended", {{"call_id", "k2"}});
    QTRY_VERIFY(!calls.incomingCall());
    QVERIFY(running.unlock());
    QTest::qWait(100);
    QVERIFY(!ActiveCall::current());
    // Declined from its own notification while locked, the server is told.
    running.conv->pushToUser("u-ann", "call.started", ringing("k3", running.bobChat));
    QTRY_VERIFY(calls.incomingCall() && calls.incomingCall()->id == QStringLiteral("k3"));
    QVERIFY(running.lockByGoingAway());
    actions->onCallAction("decline", callPayload("k3", running.bobChat));
    QVERIFY(!calls.incomingCall());
    QTRY_COMPARE(declines("k3"), 1);
}

// The full-window ring lies above the in-app message banner: a message that
// comes in while a call rings is not drawn over the ring, whichever showed
// first.
void TestAppLock::theRingStaysAboveTheMessageBanner()
{
    SignedInApp running;
    QVERIFY(running.start(false));
    // Above it in the window's stacking.
    const auto onTop = [&](QWidget *layer, QWidget *card) {
        const QObjectList layers = running.window.children();
        return layers.indexOf(layer) > layers.indexOf(card->parentWidget());
    };
    running.conv->postAs("u-cy", running.cyChat, "Landing at 7 🛬");
    MessageBannerCard *card = nullptr;
    QTRY_VERIFY((card = running.window.findChild<MessageBannerCard *>()) && card->isVisible());

    running.conv->pushToUser("u-ann", "call.started", ringing("k1", running.bobChat));
    QTRY_VERIFY(running.app->store()->calls().incomingCall());
    running.app->callActions()->onCallAction("open", callPayload("k1", running.bobChat));
    QPointer<IncomingCallScreen> ring = running.app->callActions()->lockRingScreen();
    QVERIFY(ring && ring->isVisible());
    QVERIFY(onTop(ring, card));

    running.conv->postAs("u-cy", running.cyChat, "Gate B12, see you there ✈️");
    QTRY_VERIFY((card = running.window.findChild<MessageBannerCard *>()) && card->isVisible() &&
                card->banner().line().contains(QStringLiteral("Gate B12")));
    QVERIFY(onTop(ring, card));
    QVERIFY(saveScreenShot(&running.window, QStringLiteral("ring-over-banner-light")));
    running.app->callActions()->onCallAction("decline", callPayload("k1", running.bobChat));
    QTRY_VERIFY(!ring);
}

QTEST_MAIN(TestAppLock)
#include "tst_app_lock.moc"
