#include "AnimatedPictures.h"
#include "AppFrame.h"
#include "AppScope.h"
#include "FakeSecret.h"
#include "FakeServer.h"
#include "FlakyKeyring.h"
#include "KestranoApp.h"
#include "ScreenShot.h"
#include "StartUp.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/channel/MethodChannel.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SignOutIncomplete.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"
#include "core/text/Country.h"
#include "core/webrtc/TestMediaDevices.h"
#include "e2e/OlmLib.h"
#include "e2e/SecretChats.h"
#include "features/auth/AccountsScreen.h"
#include "features/auth/BannedScreen.h"
#include "features/auth/CountryScreen.h"
#include "features/auth/LockGate.h"
#include "features/auth/LoginScreen.h"
#include "features/auth/PagerDots.h"
#include "features/auth/PasscodeLockScreen.h"
#include "features/auth/ProfileSetupScreen.h"
#include "features/auth/WelcomePage.h"
#include "features/auth/WelcomePager.h"
#include "features/auth/WelcomeScreen.h"
#include "features/calls/ActiveCallBar.h"
#include "features/home/ChatListScreen.h"
#include "features/home/HomeDrawer.h"
#include "features/home/HomeShell.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallMedia.h"
#include "services/chats/ChatsStore.h"
#include "services/links/LinkIntake.h"
#include "services/media/CachedImage.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/session/Autostart.h"
#include "services/session/PasscodeLock.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/frame/TransitionOverlay.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

StoredAccount account(const QString &id, const QString &name = {})
{
    return StoredAccount(id, QStringLiteral("+1555000") + id,
                         name.isEmpty() ? std::nullopt : std::optional(name), QStringLiteral("access-") + id,
                         QStringLiteral("refresh-") + id);
}

SignedInAccount listed(const QString &id, const QString &name = {})
{
    return {id, QStringLiteral("+1555000") + id, name.isEmpty() ? std::nullopt : std::optional(name)};
}

ServerRefusal banOf(QJsonObject details = {})
{
    return {403, QStringLiteral("account_banned"), QStringLiteral("x"), std::nullopt,
            details.isEmpty() ? std::nullopt : std::optional(details)};
}

// The account's media index, naming one media kept in its own folder.
bool seedMediaIndex(const QString &userId)
{
    const QString kept =
        MediaIndex::ownFolderOf(QStringLiteral("downloads"), userId) + QStringLiteral("/photo.jpg");
    QFile photo(kept);
    if (!QDir().mkpath(QFileInfo(kept).absolutePath()) || !photo.open(QIODevice::WriteOnly) ||
        photo.write("jpeg") != 4)
        return false;
    const QString mediaId = QStringLiteral("m") + userId;
    const QJsonObject index{{QStringLiteral("v"), 2},
                            {QStringLiteral("paths"), QJsonObject{{mediaId, kept}}},
                            {QStringLiteral("chats"), QJsonObject{{mediaId, QStringLiteral("c") + userId}}}};
    QFile file(MediaIndex::indexFileOf(userId));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(index).toJson()) > 0;
}

// Whether the account's media index is on disk and still names its media,
// which is there too.
bool mediaIndexKept(const QString &userId)
{
    QFile file(MediaIndex::indexFileOf(userId));
    return file.open(QIODevice::ReadOnly) &&
           QJsonDocument::fromJson(file.readAll())
               .object()
               .value(QStringLiteral("paths"))
               .toObject()
               .contains(QStringLiteral("m") + userId) &&
           QFileInfo::exists(MediaIndex::ownFolderOf(QStringLiteral("downloads"), userId) +
                             QStringLiteral("/photo.jpg"));
}

bool mediaIndexGone(const QString &userId)
{
    return !QFileInfo::exists(MediaIndex::indexFileOf(userId)) &&
           !QFileInfo::exists(MediaIndex::ownFolderOf(QStringLiteral("downloads"), userId));
}

// Puts an in-memory keyring in place for one test, and the real one back
// however the test ends.
struct MemoryKeyring {
    // Reads answer on a later turn of the event loop, as the real keyring
    // does, so the app under test is set up before its first request.
    class Backend : public SecureMemoryBackend {
    public:
        QCoro::Task<std::optional<QString>> read(QString key) override
        {
            co_await sleepMs(1);
            co_return co_await SecureMemoryBackend::read(std::move(key));
        }
    };
    std::shared_ptr<SecureStoreBackend> real = SecureStore::backend();
    std::shared_ptr<Backend> memory = std::make_shared<Backend>();
    MemoryKeyring() { SecureStore::setBackend(memory); }
    ~MemoryKeyring() { SecureStore::setBackend(real); }
};

QJsonObject user(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("display_name"), name},
            {QStringLiteral("username"), QStringLiteral("u") + id}};
}

// A list as a person has it: the service chat, a long name with emoji, a
// group with unread messages and a plain direct chat.
QJsonArray homeChats()
{
    const auto chat = [](const QString &id, const QString &type, const QString &name, const QString &body,
                         int unread) {
        QJsonObject peer{{"id", id + "-peer"}, {"display_name", name}};
        return QJsonObject{{"id", id},
                           {"type", type},
                           {"name", name},
                           {"peer", type == "direct" ? QJsonValue(peer) : QJsonValue()},
                           {"unread_count", unread},
                           {"last_sequence", 3},
                           {"created_at", "2026-12-01T09:00:00Z"},
                           {"last_message_at", "2026-12-15T08:30:00Z"},
                           {"last_message", QJsonObject{{"id", id + "-m"},
                                                        {"sender_id", "9"},
                                                        {"type", "text"},
                                                        {"body", body},
                                                        {"sequence", 3},
                                                        {"created_at", "2026-12-15T08:30:00Z"}}}};
    };
    QJsonObject service =
        chat("c-service", "direct", "Kestrano", "Your sign-in code is 41207. Do not share it.", 1);
    service.insert("is_service", true);
    return {
        service,
        chat("c-long", "direct", "Maximiliana Oyelaran-Nakamura von Hohenberg 🌸✨",
             "Landing at 7 — can you pick me up at the north terminal? 🛬", 0),
        chat("c-group", "group", "Hiking club 🏔️ Sunday trips", "Who brings the stove this time?", 12),
        chat("c-plain", "direct", "Ann Lee", "See you tomorrow", 0)};
}

// One running app in a window, against the fake server.
struct RunningApp {
    QWidget window;
    std::unique_ptr<KestranoApp> app;

    RunningApp(FakeServer &server, bool lockedAtStart = false)
    {
        window.resize(800, 600);
        app = std::make_unique<KestranoApp>(lockedAtStart, &window);
        app->api()->setBaseUrl(server.origin());
        app->ws()->setBaseUrl(server.wsOrigin());
        window.show();
    }
    ~RunningApp() { app.reset(); }
    Navigator *navigator() const { return app->frame()->navigator(); }
    template <typename T> T *top() const { return qobject_cast<T *>(navigator()->top()); }
    template <typename T> T *shown() const
    {
        return navigator()->top() ? navigator()->top()->findChild<T *>() : nullptr;
    }
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutAccountShowsWelcome();
    void withAccountShowsHomeAndStartsStore();
    void lockedKeyringIsToldOnTheWelcomeScreen();
    void textSizeScalesEveryFontAtOnce();
    void refusedRenewalMovesToNextAccount();
    void bannedSessionShowsNoticeFirst();
    void passcodeLocksAtStartAndUnlocks();
    void autoLockAfterTimeAway_data();
    void autoLockAfterTimeAway();
    void secretChatsSyncOnReturn();
    void bannedTexts();
    void accountTitles();
    void autostartAnswers();
    void anotherAccountsSessionEndLeavesTheScreen();
    void aCallEndsWithItsAccount_data();
    void aCallEndsWithItsAccount();
    void lockDisablesWhatLiesBeneath();
    void dialogOpenedWhileLockedWaitsForUnlock();
    void failedSwitchShowsWhyAndAllowsAnotherTry();
    void drawerSwitchesToAnotherAccount();
    void backingOutOfAddingAnAccountReadsTheListAgain();
    void signOutRaisesAFailureToForget();
    void signOutTheKeyringWillNotFinishMovesOnAndSaysSo();
    void signOutTakesOnlyItsOwnMediaIndex();
    void sessionEndStopsWhenTheServiceGoes();
    void linkHandedOverBeforeStartIsKept();
    void failedStartShowsTheReason();
    void oldCopiesArePrunedAtStart();
    void welcomeLeadsToSignInAndBack();
    void welcomePagesDrawTheirIconsWhenShown();
    void welcomePagesFitTheWindow();
    void welcomePagerTurnsByHand();
    void pageChangesZoomUnlessMotionIsReduced();
    void largeAvatarsPlayAnimatedPhotos();
    void themeChangeBlendsButNeverOverTheLock();
    void renderKeyScreens_data();
    void renderKeyScreens();

private:
    QCoro::Task<> seedAccounts(QList<StoredAccount> accounts);
    // The user record of "1" (First) or "2" (Second), by the token asking.
    void serveFirstAndSecond();

    std::unique_ptr<FakeServer> m_server;
};

void TestAppShell::init()
{
    m_server = std::make_unique<FakeServer>();
    QVERIFY(m_server->listen());
    m_server->route("POST", "/api/v1/ws/ticket", FakeResponse::data(QJsonObject{{"ticket", "t1"}}));
    runSync(TokenStorage().clear());
    runSync(PasscodeStore().clear());
}

void TestAppShell::cleanup()
{
    AppLifecycle::instance().clearOverride();
    m_server.reset();
}

QCoro::Task<> TestAppShell::seedAccounts(QList<StoredAccount> accounts)
{
    TokenStorage tokens;
    for (const StoredAccount &a : accounts)
        co_await tokens.addAccount(a);
}

void TestAppShell::serveFirstAndSecond()
{
    m_server->route("GET", "/api/v1/users/me", [](const FakeRequest &r) {
        return FakeResponse::data(r.header("authorization") == "Bearer access-1" ? user("1", "First")
                                                                                 : user("2", "Second"));
    });
}

void TestAppShell::withoutAccountShowsWelcome()
{
    RunningApp running(*m_server);
    auto *gate = running.navigator()->top();
    QVERIFY(gate);
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    QCOMPARE(running.navigator()->depth(), 1);
    QVERIFY(!running.app->store()->started());
    QCOMPARE(m_server->requestCount("GET", "/api/v1/users/me"), 0);
}

void TestAppShell::withAccountShowsHomeAndStartsStore()
{
    runSync(seedAccounts({account("7", "Ann")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("7", "Ann Lee")));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Ann Lee"));
    QCOMPARE(m_server->requests("GET", "/api/v1/users/me").first().header("authorization"),
             QByteArray("Bearer access-7"));
    QTRY_VERIFY(m_server->requestCount("POST", "/api/v1/ws/ticket") >= 1);
}

// A keyring that cannot be read at start (locked, or its service gone)
// keeps the stored accounts, but the welcome screen that shows instead of
// the home says why, for 10 seconds. A later start that reads it is signed
// in again, with no notice.
void TestAppShell::lockedKeyringIsToldOnTheWelcomeScreen()
{
    runSync(seedAccounts({account("7", "Ann")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("7", "Ann Lee")));
    const std::shared_ptr<SecureStoreBackend> real = SecureStore::backend();
    auto locked = std::make_shared<FlakyKeyring>(real);
    locked->failReads = true;
    SecureStore::setBackend(locked);
    auto restore = qScopeGuard([real] { SecureStore::setBackend(real); });
    {
        RunningApp running(*m_server);
        QTRY_VERIFY(running.shown<WelcomeScreen>());
        SnackBarHost *notice = SnackBarHost::of(&running.window);
        QTRY_VERIFY(notice->showing());
        QCOMPARE(
            notice->currentText(),
            QStringLiteral("This device's secure storage couldn't be read, so you've been signed out to keep "
                           "your account safe. Sign in again to continue."));
        QCOMPARE(notice->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly)->interval(), 10000);
    }
    locked->failReads = false;
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    QVERIFY(!SnackBarHost::of(&running.window)->showing());
}

void TestAppShell::textSizeScalesEveryFontAtOnce()
{
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    AppSettings *settings = running.app->settings();
    const auto restore = qScopeGuard([settings] { settings->setTextScale(1.0); });
    QCOMPARE(AppTheme::font(16).pixelSize(), 16);
    QSignalSpy themed(&AppTheme::instance(), &AppTheme::changed);
    settings->setTextScale(1.25);
    // The theme's fonts, the application's own and the style sheet's.
    QCOMPARE(AppTheme::font(16).pixelSize(), 20);
    QCOMPARE(AppTheme::font(15, QFont::DemiBold).pixelSize(), 19);
    QCOMPARE(QApplication::font().pixelSize(), 18);
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("font-size: 19px")));
    QCOMPARE(themed.size(), 1);
    // Sizes written into a screen's own sheets and rich text scale too: every
    // size in a sheet, with or without a space, and nothing else.
    QCOMPARE(AppTheme::scaled(QStringLiteral("color: #fff; font-size: 12px; padding: 8px;"
                                             " QLabel { font-size:16px; }")),
             QStringLiteral("color: #fff; font-size: 15px; padding: 8px; QLabel { font-size: 20px; }"));
    QCOMPARE(AppTheme::scaled(QStringLiteral("<span style='font-size:24px'>24</span>")),
             QStringLiteral("<span style='font-size: 30px'>24</span>"));
    LoginScreen login;
    login.ensurePolished();
    auto *title = login.findChild<QLabel *>(QStringLiteral("login-title"));
    QVERIFY(title);
    title->ensurePolished();
    QCOMPARE(title->font().pixelSize(), 30);
    // Nothing else changed: the theme is not applied again.
    settings->setTextScale(1.25);
    QCOMPARE(themed.size(), 1);
    settings->setTextScale(1.0);
    QCOMPARE(AppTheme::font(16).pixelSize(), 16);
    QCOMPARE(QApplication::font().pixelSize(), 14);
}

void TestAppShell::refusedRenewalMovesToNextAccount()
{
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    // The active account (the last added, "2") is refused; "1" remains.
    m_server->route("GET", "/api/v1/users/me", [](const FakeRequest &r) {
        if (r.header("authorization") == "Bearer access-2")
            return FakeResponse::error(401, "unauthorized");
        return FakeResponse::data(user("1", "First"));
    });
    m_server->route("POST", "/api/v1/auth/refresh", FakeResponse::error(401, "invalid_token"));
    // Each account has an offline copy the store itself never writes.
    const QString kept = QStringLiteral("/api/v1/kept-copy");
    for (const char *userId : {"1", "2"})
        runSync(ApiCache(QString::fromLatin1(userId)).write(kept, QJsonObject{{"user", userId}}));
    RunningApp running(*m_server);
    QTRY_VERIFY(m_server->requestCount("POST", "/api/v1/auth/refresh") == 1);
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    QTRY_VERIFY(running.top<HomeShell>());
    QCOMPARE(running.navigator()->depth(), 1);
    const auto accounts = runSync(TokenStorage().accounts());
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts.first().userId(), QStringLiteral("1"));
    // The account the server signed out leaves no copies; the other keeps its own.
    QTRY_VERIFY(!QFileInfo::exists(ApiCache(QStringLiteral("2")).folderPath()));
    QCOMPARE(runSync(ApiCache(QStringLiteral("1")).read(kept)).value_or(QJsonValue()),
             QJsonValue(QJsonObject{{"user", "1"}}));
    runSync(ApiCache(QStringLiteral("1")).clear());
}

void TestAppShell::bannedSessionShowsNoticeFirst()
{
    runSync(seedAccounts({account("9")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::error(401, "unauthorized"));
    m_server->route(
        "POST", "/api/v1/auth/refresh",
        FakeResponse::error(403, "account_banned", "Banned.", {}, QJsonObject{{"reason", "  Spam  "}}));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.top<BannedScreen>());
    QCOMPARE(running.navigator()->depth(), 1);
    auto *banned = running.top<BannedScreen>();
    QCOMPARE(banned->findChild<QLabel *>(QStringLiteral("banned-title"))->text(),
             QStringLiteral("Your account is banned"));
    QCOMPARE(banned->findChild<QLabel *>(QStringLiteral("banned-reason"))->text(),
             QStringLiteral("Reason: Spam"));
    // The column's content spans the width inside its 24 margins, the button too.
    auto *ok = banned->findChild<QPushButton *>(QStringLiteral("banned-ok"));
    QTRY_COMPARE(ok->width(), banned->width() - 48);
    ok->click();
    QTRY_VERIFY(running.top<WelcomeScreen>());
    QCOMPARE(running.navigator()->depth(), 1);
    QVERIFY(!running.app->api()->takeBannedError());
}

void TestAppShell::passcodeLocksAtStartAndUnlocks()
{
    runSync(PasscodeStore().setPasscode(QStringLiteral("1234")));
    RunningApp running(*m_server, true);
    LockGate *gate = running.app->frame()->lockGate();
    QVERIFY(gate->locked());
    PasscodeLockScreen *screen = gate->lockScreen();
    QVERIFY(screen && screen->isVisible());

    QTest::keyClicks(screen->field(), QStringLiteral("12a9"));
    QCOMPARE(screen->field()->text(), QStringLiteral("129"));
    screen->submit();
    screen->submit(); // a second press while checking is ignored
    QTRY_COMPARE(screen->errorText(), QStringLiteral("That passcode is wrong."));
    QVERIFY(gate->locked());
    QCOMPARE(screen->field()->text(), QString());

    QTest::keyClicks(screen->field(), QStringLiteral("1234"));
    QTest::keyClick(screen->field(), Qt::Key_Return);
    QTRY_VERIFY(!gate->locked());
}

void TestAppShell::autoLockAfterTimeAway_data()
{
    QTest::addColumn<int>("autoLock");
    QTest::addColumn<int>("awayMs");
    QTest::addColumn<bool>("locks");
    QTest::newRow("immediately, short absence") << 0 << 10 << true;
    QTest::newRow("59 s of 60") << 60 << 59000 << false;
    QTest::newRow("60 s of 60") << 60 << 60000 << true;
}

void TestAppShell::autoLockAfterTimeAway()
{
    QFETCH(int, autoLock);
    QFETCH(int, awayMs);
    QFETCH(bool, locks);
    RunningApp running(*m_server);
    LockGate *gate = running.app->frame()->lockGate();
    qint64 now = 1000;
    gate->setClock([&now] { return now; });
    QTest::qWait(50);
    QVERIFY(!gate->locked());
    runSync(PasscodeStore().setPasscode(QStringLiteral("1111")));
    runSync(PasscodeStore().setAutoLockSeconds(autoLock));

    AppLifecycle::instance().overrideState(AppLifecycle::State::Inactive);
    now += 5; // the away time counts from the first change away
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    now += awayMs - 5;
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    if (locks) {
        QTRY_VERIFY(gate->locked());
    } else {
        QTest::qWait(100);
        QVERIFY(!gate->locked());
    }
}

// Coming back to the foreground pulls what reached the secret queue meanwhile.
void TestAppShell::secretChatsSyncOnReturn()
{
    if (!OlmLib::secretChatsAvailable()) {
        runSync(OlmLib::init());
        OlmLib::markAvailable();
    }
    QTemporaryDir data;
    EncryptedStore::setDirectoryFor([path = data.path()] { return path; });
    EncryptedStore::setPlainDirectoryFor([path = data.path() + QStringLiteral("/plain")] { return path; });
    const auto forget = qScopeGuard([] {
        EncryptedStore::setDirectoryFor({});
        EncryptedStore::setPlainDirectoryFor({});
    });
    FakeConversation conversation(*m_server);
    FakeSecret secret(*m_server, conversation);
    const QString token = secret.addDevice(QStringLiteral("7"), QStringLiteral("ann-pc"));
    runSync(seedAccounts({StoredAccount(QStringLiteral("7"), QStringLiteral("+15550007"),
                                        QStringLiteral("Ann"), token, QStringLiteral("refresh-7"))}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("7", "Ann Lee")));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.app->store()->secretChats());
    const auto pulls = [&] { return m_server->requestCount("GET", "/api/v1/to-device"); };
    QTRY_VERIFY(pulls() >= 1);
    AppLifecycle::instance().overrideState(AppLifecycle::State::Hidden);
    QTest::qWait(300);
    const int before = pulls();
    AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
    QTRY_VERIFY(pulls() > before);
}

void TestAppShell::bannedTexts()
{
    const QDateTime noonUtc(QDate(2031, 7, 18), QTime(12, 0), Qt::UTC);
    const ServerRefusal suspended = banOf({{"until", noonUtc.toString(Qt::ISODate)}});
    const auto until = BannedScreen::untilOf(suspended);
    QVERIFY(until);
    QCOMPARE(until->toUTC(), noonUtc);
    QVERIFY(!BannedScreen::reasonOf(suspended));
    QCOMPARE(BannedScreen::untilText(QDateTime(QDate(2031, 7, 18), QTime(15, 7))),
             QStringLiteral("You can use Kestrano again after Fri, Jul 18, 3:07 PM."));

    const ServerRefusal unparsable = banOf({{"until", "next week"}, {"reason", "   "}});
    QVERIFY(!BannedScreen::untilOf(unparsable));
    QVERIFY(!BannedScreen::reasonOf(unparsable));
    QVERIFY(!BannedScreen::untilOf(banOf()));
}

void TestAppShell::accountTitles()
{
    const SignedInAccount named = listed("1", "Stored");
    const SignedInAccount unnamed = listed("2");
    QCOMPARE(AccountsScreen::titleFor(named, true, QStringLiteral("Fresh")), QStringLiteral("Fresh"));
    QCOMPARE(AccountsScreen::titleFor(named, false, QStringLiteral("Fresh")), QStringLiteral("Stored"));
    QCOMPARE(AccountsScreen::titleFor(named, true, QString()), QStringLiteral("Stored"));
    QCOMPARE(AccountsScreen::titleFor(unnamed, false, QString()), unnamed.phoneNumber);
}

void TestAppShell::autostartAnswers()
{
    MethodChannel host(QStringLiteral("kestrano/window")), app(QStringLiteral("kestrano/window"));
    MethodChannel::link(host, app);
    Autostart::setChannel(&app);
    QVariant answer;
    host.setHandler([&answer](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("autostart") || method == QLatin1String("setAutostart"))
            co_return answer;
        throw MethodChannelError::notImplementedError(method);
    });
    answer = false;
    QCOMPARE(runSync(Autostart::enabled()), std::optional<bool>(false));
    answer = QVariant();
    QCOMPARE(runSync(Autostart::set(true)), false);
    QCOMPARE(runSync(Autostart::enabled()), std::optional<bool>());
    answer = true;
    QCOMPARE(runSync(Autostart::set(true)), true);
    host.setHandler({});
    QCOMPARE(runSync(Autostart::set(true)), false);
    Autostart::setChannel(nullptr);
}

void TestAppShell::anotherAccountsSessionEndLeavesTheScreen()
{
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    RunningApp running(*m_server);
    QTRY_VERIFY(running.top<QWidget>() && running.shown<HomeShell>());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    QWidget *page = running.navigator()->top();
    const int loads = m_server->requestCount("GET", "/api/v1/users/me");

    // The server refused a renewal for "1" (a request it sent before a
    // switch), which is removed; "2" is on screen and stays there.
    runSync(TokenStorage().removeAccount(QStringLiteral("1")));
    emit running.app->api()->sessionEnded();
    QTest::qWait(300);
    QCOMPARE(running.navigator()->top(), page);
    QCOMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    QVERIFY(running.app->store()->started());
    QCOMPARE(m_server->requestCount("GET", "/api/v1/users/me"), loads);
    QCOMPARE(running.app->session()->servedUserId(), std::optional<QString>(QStringLiteral("2")));
}

void TestAppShell::aCallEndsWithItsAccount_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the session ends") << "session end";
    QTest::newRow("another account is chosen") << "switch";
    QTest::newRow("the app closes") << "close";
}

// The call, camera and microphone belong to the account they were started
// in: they end when that account leaves the screen. Until then the call bar
// shows the call with its end button.
void TestAppShell::aCallEndsWithItsAccount()
{
    QFETCH(QString, how);
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    // Generated sound and pictures stand in for the microphone and camera.
    MediaDevices::setCurrent(std::make_shared<TestMediaDevices>());
    // The call's media set-up waits on the server: the call stays current,
    // connecting, until something ends it.
    m_server->route("GET", "/api/v1/calls/ice-servers", FakeResponse::later());
    const std::chrono::milliseconds iceWait = CallMedia::iceServersTimeout();
    CallMedia::setIceServersTimeout(std::chrono::hours(1));
    RunningApp running(*m_server);
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    ActiveCall::BeginOptions options;
    options.type = QStringLiteral("audio");
    options.peerName = QStringLiteral("Bob");
    const std::shared_ptr<ActiveCall> call =
        ActiveCall::begin(running.app->api(), running.app->ws(), running.app->store(), "c1", true, options);
    ActiveCallBar *bar = running.app->frame()->callBar();
    QCOMPARE(bar->shown(), call);
    QVERIFY(bar->hangUpButton()->isEnabled());

    if (how == QLatin1String("close")) {
        running.app.reset();
        QVERIFY(call->finished());
        QVERIFY(!call->localStream());
        QCOMPARE(ActiveCall::current(), nullptr);
        CallMedia::setIceServersTimeout(iceWait);
        return;
    }
    if (how == QLatin1String("session end")) {
        // Through the app's own storage, whose writes follow one another.
        runSync(running.app->tokens()->removeAccount(QStringLiteral("2")));
        emit running.app->api()->sessionEnded();
    } else {
        runSync(running.app->session()->switchTo(QStringLiteral("1")));
    }
    QTRY_VERIFY(call->finished());
    QCOMPARE(call->phase(), CallPhase::Ended);
    QVERIFY(!call->localStream());
    QCOMPARE(ActiveCall::current(), nullptr);
    QVERIFY(!bar->shown());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    CallMedia::setIceServersTimeout(iceWait);
}

void TestAppShell::lockDisablesWhatLiesBeneath()
{
    runSync(PasscodeStore().setPasscode(QStringLiteral("1234")));
    RunningApp running(*m_server, true);
    running.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&running.window));
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    LockGate *gate = running.app->frame()->lockGate();
    PasscodeLockScreen *screen = gate->lockScreen();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(screen->field()));
    // However often Tab is pressed, the focus never reaches the covered page.
    QVERIFY(!running.navigator()->isEnabled());
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(screen->isAncestorOf(QApplication::focusWidget()));
    }
    QTest::keyClicks(screen->field(), QStringLiteral("1234"));
    QTest::keyClick(screen->field(), Qt::Key_Return);
    QTRY_VERIFY(!gate->locked());
    QVERIFY(running.navigator()->isEnabled());
}

void TestAppShell::dialogOpenedWhileLockedWaitsForUnlock()
{
    runSync(PasscodeStore().setPasscode(QStringLiteral("1234")));
    RunningApp running(*m_server, true);
    LockGate *gate = running.app->frame()->lockGate();
    QVERIFY(gate->locked());
    // The hourly update prompt, or any later dialog, opens while locked.
    QPointer<QDialog> dialog = new QDialog();
    running.navigator()->showDialog(dialog);
    QTest::qWait(50);
    QVERIFY(dialog && !dialog->isVisible());
    QTest::keyClicks(gate->lockScreen()->field(), QStringLiteral("1234"));
    QTest::keyClick(gate->lockScreen()->field(), Qt::Key_Return);
    QTRY_VERIFY(!gate->locked());
    QTRY_VERIFY(dialog && dialog->isVisible());
    dialog->close();
}

void TestAppShell::failedSwitchShowsWhyAndAllowsAnotherTry()
{
    MemoryKeyring keyring;
    SecureMemoryBackend *memory = keyring.memory.get();
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    {
        RunningApp running(*m_server);
        QTRY_VERIFY(running.shown<HomeShell>());
        QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
        // The second account's downloads list must not follow into the first.
        DownloadsStore *downloads = running.app->scope()->downloads();
        Download kept;
        kept.mediaId = QStringLiteral("m2");
        kept.fileName = QStringLiteral("second-account.pdf");
        kept.path = QStringLiteral("/nonexistent/second-account.pdf");
        kept.downloadedAt = QDateTime::currentDateTime();
        runSync(downloads->record(kept));
        QCOMPARE(downloads->rows().size(), 1);
        auto *screen = new AccountsScreen();
        running.navigator()->push(screen);
        QTRY_VERIFY(!screen->loading());

        memory->failWrites(true);
        screen->switchTo(listed("1"));
        // The kit's thin sweeping bar, 2 high, shows while a switch runs
        // (the refusal may already have come).
        auto *bar = screen->findChild<ProgressIndicator *>(QStringLiteral("accounts-progress"));
        QVERIFY(bar && bar->isIndeterminate());
        QCOMPARE(bar->maximumHeight(), 2);
        QCOMPARE(bar->isVisibleTo(screen), screen->switching());
        QTRY_VERIFY(screen->switchError().has_value());
        QVERIFY(!screen->switching());
        QCOMPARE(running.navigator()->top(), screen);
        QCOMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));

        memory->failWrites(false);
        screen->switchTo(listed("1"));
        QTRY_VERIFY(running.top<HomeShell>());
        QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
        QCOMPARE(running.navigator()->depth(), 1);
        QTRY_VERIFY(downloads->rows().isEmpty());
    }
}

// The drawer lists the signed-in accounts; another one's row switches to it,
// and a switch the keyring refuses says so and leaves the account as it was.
void TestAppShell::drawerSwitchesToAnotherAccount()
{
    MemoryKeyring keyring;
    SecureMemoryBackend *memory = keyring.memory.get();
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    const auto accountRow = [&](const QString &userId) -> QPushButton * {
        auto *list = running.shown<HomeShell>()->findChild<ChatListScreen *>();
        if (!list)
            return nullptr;
        if (!list->drawer())
            list->openDrawer();
        QPushButton *row = nullptr;
        const auto listed = [&] {
            HomeDrawer *drawer = list->drawer();
            if (!drawer)
                return false;
            if (auto *toggle = drawer->findChild<QToolButton *>(QStringLiteral("drawer-accounts-toggle"));
                toggle && toggle->toolTip() == QStringLiteral("Show accounts"))
                toggle->click();
            row = drawer->findChild<QPushButton *>(QStringLiteral("drawer-account-") + userId);
            return row != nullptr;
        };
        return QTest::qWaitFor(listed, kTestConditionLimitMs) ? row : nullptr;
    };
    QPushButton *first = accountRow(QStringLiteral("1"));
    QVERIFY(first);
    // Each row leads with that account's avatar; only the active one has the
    // check mark.
    QPushButton *second = accountRow(QStringLiteral("2"));
    QVERIFY(second);
    auto *avatar = first->findChild<ChatAvatar *>(QStringLiteral("drawer-account-avatar"));
    QVERIFY(avatar);
    QCOMPARE(avatar->look().id, QStringLiteral("1"));
    QCOMPARE(avatar->look().name, QStringLiteral("First"));
    QVERIFY(!first->findChild<QLabel *>(QStringLiteral("drawer-account-check")));
    QVERIFY(second->findChild<ChatAvatar *>(QStringLiteral("drawer-account-avatar")));
    QVERIFY(second->findChild<QLabel *>(QStringLiteral("drawer-account-check")));
    for (const bool dark : {false, true}) {
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        // The drawer builds itself anew in the new look; the old rows go.
        QVERIFY(saveScreenShot(&running.window, dark ? QStringLiteral("drawer-accounts-dark")
                                                     : QStringLiteral("drawer-accounts-light")));
    }
    AppTheme::instance().apply(Brightness::Light);
    memory->failWrites(true);
    first = accountRow(QStringLiteral("1"));
    QVERIFY(first);
    first->click();
    QTRY_COMPARE(SnackBarHost::of(&running.window)->currentText(),
                 QStringLiteral("Couldn't switch accounts. Please try again."));
    QCOMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    memory->failWrites(false);
    first = accountRow(QStringLiteral("1"));
    QVERIFY(first);
    first->click();
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    QTRY_VERIFY(running.top<HomeShell>());
    QCOMPARE(running.navigator()->depth(), 1);
}

void TestAppShell::backingOutOfAddingAnAccountReadsTheListAgain()
{
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("2", "Second")));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    auto *screen = new AccountsScreen();
    running.navigator()->push(screen);
    QTRY_VERIFY(!screen->loading());
    auto titles = [screen] {
        QStringList texts;
        if (QWidget *row = screen->findChild<QWidget *>(QStringLiteral("account-1")))
            for (const QLabel *label : row->findChildren<QLabel *>())
                texts << label->text();
        return texts;
    };
    // The titles are cut to their width once the rows are laid out.
    QTRY_VERIFY(titles().contains(QStringLiteral("First")));
    QTest::mouseClick(screen->findChild<QWidget *>(QStringLiteral("add-account")), Qt::LeftButton);
    QTRY_VERIFY(running.top<LoginScreen>());
    // While the sign-in page shows, the stored list changes.
    runSync(TokenStorage().setDisplayName(QStringLiteral("1"), QStringLiteral("Renamed 🌿")));
    auto *back = running.top<LoginScreen>()->findChild<QToolButton *>(QStringLiteral("login-back"));
    QTRY_VERIFY(back->isEnabled());
    back->click();
    QCOMPARE(running.navigator()->top(), screen);
    QTRY_VERIFY(titles().contains(QStringLiteral("Renamed 🌿")));
}

void TestAppShell::signOutRaisesAFailureToForget()
{
    MemoryKeyring keyring;
    SecureMemoryBackend *memory = keyring.memory.get();
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    m_server->route("POST", "/api/v1/auth/logout", FakeResponse::data(QJsonObject{}));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    QWidget *page = running.navigator()->top();
    // The local key exists before the cached files: a first key clears
    // whatever was sealed with an earlier one, these files included.
    runSync(EncryptedStore::key());
    const QString images = CachedImage::folder();
    QVERIFY(QDir().mkpath(images));
    QFile seen(images + QStringLiteral("/picture"));
    QVERIFY(seen.open(QIODevice::WriteOnly));
    seen.close();
    // The account cannot be forgotten here: the caller learns it, and the
    // session stays where it was, with its cached images.
    memory->failWrites(true);
    QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(running.app->session()->signOut()));
    QCOMPARE(running.navigator()->top(), page);
    QCOMPARE(runSync(TokenStorage().accounts()).size(), 2);
    QVERIFY(seen.exists());
    memory->failWrites(false);
    // Signed out, the pictures it saw go with it.
    runSync(running.app->session()->signOut());
    QVERIFY(!seen.exists());
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    QVERIFY(running.top<HomeShell>());
    QCOMPARE(running.navigator()->depth(), 1);
    QCOMPARE(runSync(TokenStorage().accounts()).size(), 1);
    QCOMPARE(m_server->requestCount("POST", "/api/v1/auth/logout"), 2);
}

// The keyring takes the shorter account list but refuses to delete the
// account's own entry: the person is signed out all the same (the entry goes
// at a later start), and the caller still learns why, to show it.
void TestAppShell::signOutTheKeyringWillNotFinishMovesOnAndSaysSo()
{
    MemoryKeyring keyring;
    SecureMemoryBackend *memory = keyring.memory.get();
    runSync(seedAccounts({account("1", "First")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("1", "First")));
    m_server->route("POST", "/api/v1/auth/logout", FakeResponse::data(QJsonObject{}));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    memory->failRemoves(true);
    try {
        runSync(running.app->session()->signOut());
        QFAIL("a sign-out the keyring did not finish was reported as done");
    } catch (const SignOutIncomplete &error) {
        QCOMPARE(error.userIds(), QStringList{QStringLiteral("1")});
    }
    QTRY_VERIFY(running.top<LoginScreen>());
    QVERIFY(!running.app->store()->started());
    QVERIFY(runSync(TokenStorage().accounts()).isEmpty());
    QCOMPARE(TokenStorage::pendingSignOuts(), QStringList{QStringLiteral("1")});
}

// The media index of an account that signs out goes with it, with the media
// it kept; another signed-in account's stays, and switching away keeps it.
// The last sign-out leaves no index behind, not even one of an account gone
// earlier.
void TestAppShell::signOutTakesOnlyItsOwnMediaIndex()
{
    MemoryKeyring keyring;
    runSync(seedAccounts({account("1", "First"), account("2", "Second")}));
    serveFirstAndSecond();
    m_server->route("POST", "/api/v1/auth/logout", FakeResponse::data(QJsonObject{}));
    // The key first: a first key clears whatever an earlier one sealed.
    runSync(EncryptedStore::key());
    const QStringList userIds = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("9")};
    const EncryptedStore downloads(QStringLiteral("downloads"));
    const auto downloadsKept = [&downloads](const QString &userId) {
        return runSync(downloads.readJson(DownloadsStore::recordKeyOf(userId))).has_value();
    };
    for (const QString &userId : userIds) {
        QVERIFY(seedMediaIndex(userId));
        runSync(downloads.writeJson(DownloadsStore::recordKeyOf(userId), QJsonArray{}));
    }
    RunningApp running(*m_server);
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));

    runSync(running.app->session()->switchTo(QStringLiteral("1")));
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    QVERIFY(mediaIndexKept("1"));
    QVERIFY(mediaIndexKept("2"));

    runSync(running.app->session()->signOut());
    QVERIFY(mediaIndexGone("1"));
    QVERIFY(mediaIndexKept("2"));
    QVERIFY(mediaIndexKept("9"));
    QVERIFY(!downloadsKept(QStringLiteral("1")));
    QVERIFY(downloadsKept(QStringLiteral("2")));
    QVERIFY(downloadsKept(QStringLiteral("9")));
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("Second"));
    QVERIFY(mediaIndexKept("2"));

    runSync(running.app->session()->signOut());
    QTRY_VERIFY(running.top<LoginScreen>());
    for (const QString &userId : userIds)
        QVERIFY2(mediaIndexGone(userId), qPrintable(userId));
}

// The app may quit while a session end waits for the keyring: the end stops
// there, touching nothing of the service that is gone.
void TestAppShell::sessionEndStopsWhenTheServiceGoes()
{
    MemoryKeyring keyring;
    runSync(seedAccounts({account("1", "First")}));
    TokenStorage tokens;
    ApiService api(std::make_shared<ApiTokenStorageSource>(&tokens));
    auto *session = new SessionService(&tokens, &api, nullptr);
    QVERIFY(runSync(session->resume()));
    QCOMPARE(session->servedUserId(), std::optional<QString>(QStringLiteral("1")));
    bool ended = false;
    runDetached(
        [](SessionService *service, bool &done) -> QCoro::Task<> {
            co_await service->sessionEnded();
            done = true;
        }(session, ended),
        QStringLiteral("test"), QStringLiteral("session end"));
    delete session;
    QTest::qWait(300);
    QVERIFY(!ended);
}

void TestAppShell::linkHandedOverBeforeStartIsKept()
{
    MethodChannel host(QStringLiteral("kestrano/links")), app(QStringLiteral("kestrano/links"));
    MethodChannel::link(host, app);
    host.setHandler([](QString method, QVariant) -> QCoro::Task<QVariant> {
        if (method == QLatin1String("initial"))
            co_return QStringLiteral("kestrano://start");
        throw MethodChannelError::notImplementedError(method);
    });
    LinkIntake &intake = LinkIntake::instance();
    QStringList received;
    QObject listener;
    connect(&intake, &LinkIntake::linkReceived, &listener,
            [&](const QString &link) { received.append(link); });
    // The host hands a link over while the app is still starting.
    intake.listen(&app);
    QCOMPARE(runSync(host.invoke(QStringLiteral("link"), QStringLiteral("kestrano://early"))),
             QVariant(true));
    QVERIFY(received.isEmpty());
    intake.start(&app, {});
    QTRY_COMPARE(received, (QStringList{"kestrano://start", "kestrano://early"}));
    QCOMPARE(intake.takeLink(), QStringLiteral("kestrano://early"));
    app.setHandler({});
}

void TestAppShell::failedStartShowsTheReason()
{
    QWidget window;
    auto *half = new QLabel(QStringLiteral("half built"), &window);
    window.show();
    auto failing = []() -> QCoro::Task<> {
        co_await sleepMs(5);
        throw std::runtime_error("the data folder is read-only");
    };
    QTest::ignoreMessage(QtInfoMsg, "start: start-up failed: the data folder is read-only");
    runSync(runStartUp(failing(), &window));
    auto *view = window.findChild<ErrorStateView *>(QStringLiteral("start-failure"));
    QVERIFY(view && view->isVisible());
    QStringList texts;
    for (QLabel *label : view->findChildren<QLabel *>())
        texts.append(label->text());
    QVERIFY2(texts.contains(QStringLiteral("Kestrano couldn't start: the data folder is read-only")),
             qPrintable(texts.join(" | ")));
    QTRY_VERIFY(!window.findChildren<QLabel *>().contains(half));
}

void TestAppShell::oldCopiesArePrunedAtStart()
{
    runSync(seedAccounts({account("7", "Ann")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::data(user("7", "Ann Lee")));
    const QString folder = ApiCache(QStringLiteral("7")).folderPath();
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < ApiCache::kMaxFiles + 20; ++i) {
        QFile file(folder + QStringLiteral("/old-%1.kse").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Three cached images of 30 MiB each (sparse): over the 80 MiB the
    // cache may hold, so the least recently used one goes.
    // The local key exists before the cached files: a first key clears
    // whatever was sealed with an earlier one, these files included.
    runSync(EncryptedStore::key());
    const QString images = CachedImage::folder();
    QVERIFY(QDir().mkpath(images));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3; ++i) {
        QFile file(images + QStringLiteral("/image-%1").arg(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(30LL * 1024 * 1024));
        // image-1 was used last long ago, image-0 and image-2 lately.
        QVERIFY(file.setFileTime(now.addSecs(i == 1 ? -86400 : -60 + i), QFileDevice::FileModificationTime));
    }
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    // Counted among the old copies only: the store's own copies, written as it
    // catches up after the prune, may come in at any time.
    QTRY_VERIFY(QDir(folder).entryList({QStringLiteral("old-*")}, QDir::Files).size() <= ApiCache::kMaxFiles);
    QTRY_COMPARE(QDir(images).entryList(QDir::Files, QDir::Name), (QStringList{"image-0", "image-2"}));
    QDir(folder).removeRecursively();
    runSync(CachedImage::clear());
}

void TestAppShell::welcomeLeadsToSignInAndBack()
{
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    auto *start = running.shown<WelcomeScreen>()->findChild<QPushButton *>(QStringLiteral("start-messaging"));
    // Full width, 52 high, with round ends: near the corner the page shows
    // where a 10 px corner would still be the button's colour.
    QCOMPARE(start->height(), 52);
    QTRY_VERIFY(!TransitionOverlay::running(running.app->frame()));
    const QImage button =
        start->window()->grab(QRect(start->mapTo(start->window(), QPoint(0, 0)), start->size())).toImage();
    QCOMPARE(button.pixelColor(10, 3).rgb(), colors().background.rgb());
    QCOMPARE(button.pixelColor(button.width() / 2, 3).rgb(), colors().accent.rgb());
    start->click();
    QTRY_VERIFY(running.top<LoginScreen>());
    auto *back = running.top<LoginScreen>()->findChild<QToolButton *>(QStringLiteral("login-back"));
    QTRY_VERIFY(back->isEnabled());
    back->click();
    QCOMPARE(running.navigator()->depth(), 1);
    QVERIFY(running.shown<WelcomeScreen>());
}

// The first page's logo is drawn at once; each later page's icon when its
// page first comes up, before it is painted, and it stays.
void TestAppShell::welcomePagesDrawTheirIconsWhenShown()
{
    WelcomeScreen welcome;
    welcome.resize(480, 720);
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    auto *pager = welcome.findChild<WelcomePager *>(QStringLiteral("welcome-pager"));
    QVERIFY(pager);
    const auto iconOf = [pager](int page) {
        const QWidget *widget = pager->page(page);
        auto *icon = widget->findChild<QLabel *>(QStringLiteral("welcome-icon"));
        return icon ? icon : widget->findChild<QLabel *>(QStringLiteral("welcome-logo"));
    };
    QCOMPARE(iconOf(0)->pixmap().size(), QSize(140, 140) * welcome.devicePixelRatio());
    for (int page = 1; page < pager->count(); ++page)
        QVERIFY2(iconOf(page)->pixmap().isNull(), "a page not yet seen draws nothing");
    for (int page = 1; page < pager->count(); ++page) {
        welcome.advance();
        QTRY_VERIFY(welcome.pageIndex() == page && !pager->sliding());
        const QPixmap icon = iconOf(page)->pixmap();
        QCOMPARE(icon.size(), QSize(68, 68) * welcome.devicePixelRatio());
        // The drawing in white, to lie on the page's accent circle.
        const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
        int white = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                white += image.pixelColor(x, y) == QColor(Qt::white) ? 1 : 0;
        }
        QVERIFY2(white > 50, qPrintable(QString::number(white)));
    }
    // After the last page the pager slides back to the first.
    welcome.advance();
    QTRY_VERIFY(welcome.pageIndex() == 0 && !pager->sliding());
    QVERIFY(!iconOf(1)->pixmap().isNull());
}

// The pages are laid out 360 wide and scale down as a whole, never cut, when
// the window is short or narrow; the pager leaves 32 of its room free and is
// at most 400 high. The body's lines stand 1.4 times its size apart.
void TestAppShell::welcomePagesFitTheWindow()
{
    const QList<std::pair<QSize, bool>> cases{{QSize(480, 720), true},
                                              {QSize(480, 330), false},
                                              {QSize(300, 720), false},
                                              {QSize(1280, 800), true}};
    for (const auto &[size, full] : cases) {
        WelcomeScreen welcome;
        welcome.resize(size);
        welcome.show();
        QVERIFY(QTest::qWaitForWindowExposed(&welcome));
        auto *pager = welcome.findChild<WelcomePager *>(QStringLiteral("welcome-pager"));
        auto *page = qobject_cast<WelcomePage *>(pager->page(0));
        QVERIFY(page);
        QVERIFY(pager->height() <= 400);
        QVERIFY2(qFuzzyCompare(page->scale(), 1.0) == full, qPrintable(QString::number(page->scale())));
        const qreal scale = page->scale();
        auto *title = page->findChild<QLabel *>(QStringLiteral("welcome-title"));
        QCOMPARE(title->font().pixelSize(), qRound(30 * scale));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("welcome-logo"))->width(), qRound(140 * scale));
        for (const QLabel *label : page->findChildren<QLabel *>())
            QVERIFY2(page->rect().contains(label->geometry()), qPrintable(QStringLiteral("%1 at %2x%3")
                                                                              .arg(label->objectName())
                                                                              .arg(size.width())
                                                                              .arg(size.height())));
        if (full) {
            // Two lines of the body, each 16 × 1.4 high.
            const int body = page->findChild<QLabel *>(QStringLiteral("welcome-body"))->sizeHint().height();
            QVERIFY2(body >= 2 * 22 && body <= 2 * 22 + 6, qPrintable(QString::number(body)));
        }
    }
}

// A turn slides rather than jumps, and the dots change with it. Any press on
// the pager stops the turning for good; drags, sideways scrolls and the arrow
// keys turn pages by hand, and a short drag settles back.
void TestAppShell::welcomePagerTurnsByHand()
{
    WelcomeScreen welcome;
    welcome.resize(480, 720);
    welcome.show();
    QVERIFY(QTest::qWaitForWindowExposed(&welcome));
    auto *pager = welcome.findChild<WelcomePager *>(QStringLiteral("welcome-pager"));
    auto *dots = welcome.findChild<PagerDots *>(QStringLiteral("pager-dots"));
    QVERIFY(pager && dots);
    QVERIFY(welcome.autoAdvancing());
    QList<qreal> atTheChange;
    connect(pager, &WelcomePager::currentChanged, dots, [&](int index) {
        atTheChange = {dots->emphasis(index), dots->emphasis(index - 1)};
    });
    welcome.advance();
    QVERIFY(pager->sliding());
    QCOMPARE(pager->position(), 0.0);
    QTRY_VERIFY(welcome.pageIndex() == 1 && !pager->sliding());
    QCOMPARE(pager->position(), 1.0);
    QCOMPARE(atTheChange, (QList<qreal>{0.0, 1.0})); // the dots start their change at the turn
    QTRY_VERIFY(dots->emphasis(1) == 1.0 && dots->emphasis(0) == 0.0);
    QVERIFY(welcome.autoAdvancing());
    // With motion reduced the turn and the dots change at once.
    {
        SkeletonList::setAnimationsDisabled(true);
        const auto restore = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
        welcome.advance();
        QVERIFY(!pager->sliding());
        QCOMPARE(welcome.pageIndex(), 2);
        QCOMPARE(dots->emphasis(2), 1.0);
        QCOMPARE(dots->emphasis(1), 0.0);
        pager->slideTo(1);
        QCOMPARE(welcome.pageIndex(), 1);
    }

    // A press without a drag stops the turning and leaves the page.
    const QPoint middle = pager->rect().center();
    QTest::mouseClick(pager, Qt::LeftButton, {}, middle);
    QVERIFY(!welcome.autoAdvancing());
    QTRY_VERIFY(!pager->sliding());
    QCOMPARE(welcome.pageIndex(), 1);

    const auto drag = [&](int dx) {
        QTest::mousePress(pager, Qt::LeftButton, {}, middle);
        for (const int step : {dx / 2, dx}) {
            const QPointF at = middle + QPoint(step, 0);
            QMouseEvent move(QEvent::MouseMove, at, pager->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(pager, &move);
        }
        QTest::mouseRelease(pager, Qt::LeftButton, {}, middle + QPoint(dx, 0));
        return QTest::qWaitFor([&] { return !pager->sliding(); }, kTestConditionLimitMs);
    };
    QVERIFY(drag(-pager->width() / 2));
    QCOMPARE(welcome.pageIndex(), 2);
    QVERIFY(drag(pager->width() / 10)); // too short: back to where it was
    QCOMPARE(pager->position(), 2.0);
    QVERIFY(drag(pager->width() / 2));
    QCOMPARE(welcome.pageIndex(), 1);
    QTest::keyClick(pager, Qt::Key_Right);
    QTRY_VERIFY(welcome.pageIndex() == 2 && !pager->sliding());
    QWheelEvent sideways(QPointF(middle), QPointF(pager->mapToGlobal(middle)), QPoint(), QPoint(-120, 0),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pager, &sideways);
    QTRY_VERIFY(welcome.pageIndex() == 3 && !pager->sliding());
    // Past the last page by hand there is nothing.
    QVERIFY(drag(-pager->width() / 2));
    QCOMPARE(pager->position(), 3.0);
    QCOMPARE(dots->current(), 3);
}

// A page change zooms, passing clicks through to the new page, until
// animations are reduced or power saving is in force: then it is instant.
void TestAppShell::pageChangesZoomUnlessMotionIsReduced()
{
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    Navigator *navigator = running.navigator();
    AppSettings *settings = running.app->settings();
    QVERIFY(!ScreenConfig::reduceMotion(settings));
    const auto noTransition = [&] {
        return QTest::qWaitFor([&] { return !TransitionOverlay::running(navigator); }, kTestConditionLimitMs);
    };
    const auto pushAndPop = [&](bool animated) {
        // The change before has run its course.
        if (!noTransition())
            return false;
        auto *page = new QPushButton(QStringLiteral("Next 🚀"));
        navigator->push(page);
        TransitionOverlay *zoom = TransitionOverlay::running(navigator);
        if (bool(zoom) != animated || (zoom && zoom->kind() != TransitionOverlay::Kind::Zoom))
            return false;
        if (zoom) {
            // Clicked through the window, as a person would, while the zoom is drawn over the page.
            QSignalSpy clicked(page, &QPushButton::clicked);
            QTest::mouseClick(running.window.windowHandle(), Qt::LeftButton, {},
                              page->mapTo(&running.window, page->rect().center()));
            if (clicked.count() != 1 || !noTransition())
                return false;
        }
        navigator->pop();
        return bool(TransitionOverlay::running(navigator)) == animated && navigator->depth() == 1;
    };
    // Loading skeletons sweep exactly when pages zoom.
    QVERIFY(pushAndPop(true));
    QVERIFY(!SkeletonList::animationsDisabled());
    settings->setReduceAnimations(true);
    QVERIFY(pushAndPop(false));
    QVERIFY(SkeletonList::animationsDisabled());
    settings->setReduceAnimations(false);
    settings->setPowerSavingMode(QStringLiteral("on"));
    QVERIFY(pushAndPop(false));
    QVERIFY(SkeletonList::animationsDisabled());
    settings->setPowerSavingMode(QStringLiteral("off"));
    QVERIFY(pushAndPop(true));
    QVERIFY(!SkeletonList::animationsDisabled());
}

// An animated photo moves in an avatar of radius 40 or more while motion is
// allowed; a smaller avatar, or any with motion reduced, shows its first frame.
void TestAppShell::largeAvatarsPlayAnimatedPhotos()
{
    runSync(seedAccounts({account("1", "First")}));
    serveFirstAndSecond();
    const QList<QColor> colours{QColor("#f97316"), QColor("#0f766e")};
    m_server->route(
        "GET", "/pics/face.gif",
        FakeResponse::raw(200, AnimatedPictures::gif(QSize(100, 100), colours, {4, 4}), "image/gif"));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<HomeShell>());
    const AvatarSpec look{m_server->origin() + "/pics/face.gif", QStringLiteral("Ann Lee"),
                          QStringLiteral("u9")};
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    auto *large = new ChatAvatar(look, ChatAvatar::kMovingRadius);
    auto *small = new ChatAvatar(look, ChatAvatar::kMovingRadius - 1);
    row->addWidget(large);
    row->addWidget(small);
    running.navigator()->push(page);
    // The frame colour at the avatar's centre: its index, or -1.
    const auto colourAt = [&](ChatAvatar *avatar) {
        const QImage shot = avatar->grab().toImage();
        const QColor shown = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        return AnimatedPictures::frameColourIndex(shown, colours);
    };
    QTRY_VERIFY(large->showsPhoto() && small->showsPhoto());
    QSet<int> seen;
    QDeadlineTimer deadline(kTestConditionLimitMs);
    while (seen.size() < 2 && !deadline.hasExpired()) {
        seen.insert(colourAt(large));
        QCOMPARE(colourAt(small), 0);
        seen.remove(-1);
        QTest::qWait(10);
    }
    QCOMPARE(seen.size(), 2);

    // Motion reduced: the large one stands on its first frame too.
    running.app->settings()->setReduceAnimations(true);
    large->update();
    QTRY_COMPARE(colourAt(large), 0);
    for (int look = 0; look < 10; ++look) {
        QCOMPARE(colourAt(large), 0);
        QTest::qWait(20);
    }
    // The setting is stored: the next tests start with motion on.
    running.app->settings()->setReduceAnimations(false);
}

// A new theme shows at once under a picture of the old look that fades over
// 200 ms; the lock coming up ends the fade, so nothing lies above it.
void TestAppShell::themeChangeBlendsButNeverOverTheLock()
{
    RunningApp running(*m_server);
    QTRY_VERIFY(running.shown<WelcomeScreen>());
    AppFrame *frame = running.app->frame();
    AppSettings *settings = running.app->settings();
    settings->setThemeMode(AppSettings::ThemeMode::Light);
    QTRY_VERIFY(!TransitionOverlay::running(frame));
    settings->setThemeMode(AppSettings::ThemeMode::Dark);
    QCOMPARE(AppTheme::instance().brightness(), Brightness::Dark);
    TransitionOverlay *blend = TransitionOverlay::running(frame);
    QVERIFY(blend && blend->kind() == TransitionOverlay::Kind::Blend);
    QCOMPARE(blend->geometry(), frame->rect());
    QTRY_VERIFY(!TransitionOverlay::running(frame));
    // A text size change alone redraws nothing over the frame.
    settings->setTextScale(1.1);
    QVERIFY(!TransitionOverlay::running(frame));

    settings->setThemeMode(AppSettings::ThemeMode::Light);
    QVERIFY(TransitionOverlay::running(frame));
    emit frame->lockGate()->lockedChanged(true);
    QVERIFY(!TransitionOverlay::running(frame));
    settings->setTextScale(1.0);
    // "System" goes by the desktop (light here), not by the palette the app
    // set for dark.
    QTRY_VERIFY(!TransitionOverlay::running(frame));
    settings->setThemeMode(AppSettings::ThemeMode::Dark);
    QCOMPARE(AppTheme::instance().brightness(), Brightness::Dark);
    settings->setThemeMode(AppSettings::ThemeMode::System);
    QCOMPARE(AppTheme::instance().brightness(), Brightness::Light);

    // With animations reduced the new look comes at once.
    QTRY_VERIFY(!TransitionOverlay::running(frame));
    settings->setReduceAnimations(true);
    settings->setThemeMode(AppSettings::ThemeMode::Dark);
    QCOMPARE(AppTheme::instance().brightness(), Brightness::Dark);
    QVERIFY(!TransitionOverlay::running(frame));
    settings->setReduceAnimations(false);
    settings->setThemeMode(AppSettings::ThemeMode::Light);
    QVERIFY(TransitionOverlay::running(frame));
}

// Key screens are drawn offscreen to PNG files in the build folder, in both
// themes, so a person can look at them; the test checks only that each was
// drawn and written.
void TestAppShell::renderKeyScreens_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAppShell::renderKeyScreens()
{
    QFETCH(bool, dark);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    auto save = [&](QWidget *widget, const QString &name, QSize size = QSize(480, 720)) {
        widget->resize(size);
        widget->show();
        // Pictured once a page change or a theme blend has run its course.
        if (!QTest::qWaitFor([&] { return !widget->findChild<TransitionOverlay *>(); },
                             kTestConditionLimitMs))
            return false;
        return saveScreenShot(widget, name + theme);
    };
    WelcomeScreen welcome;
    QVERIFY(save(&welcome, QStringLiteral("welcome")));
    QVERIFY(save(&welcome, QStringLiteral("welcome-wide"), QSize(1280, 800)));
    auto store = std::make_shared<PasscodeLock>();
    PasscodeLockScreen lock(store, [] {});
    QVERIFY(save(&lock, QStringLiteral("passcode-lock")));
    BannedScreen banned(banOf({{"until", "2031-07-18T12:00:00Z"}, {"reason", "Spam and <b>markup</b> 🚫"}}),
                        {});
    QVERIFY(save(&banned, QStringLiteral("banned")));
    BannedScreen bannedNarrow(banOf(), {});
    QVERIFY(save(&bannedNarrow, QStringLiteral("banned-narrow"), QSize(320, 560)));

    // The screens that read the app's services, inside a running app.
    runSync(seedAccounts({account("1", "Ann Lee-Fitzgerald de la Vega 🌻"), account("2")}));
    m_server->route("GET", "/api/v1/users/me",
                    FakeResponse::data(user("2", "Bartholomew Oyelaran-Nakamura 🦊")));
    m_server->route("GET", "/api/v1/chats", [](const FakeRequest &r) {
        return FakeResponse::page(r.queryItem("archived") == "true" ? QJsonArray{} : homeChats());
    });
    RunningApp running(*m_server);
    // The running app follows its own theme setting, not the one applied above.
    running.app->settings()->setThemeMode(dark ? AppSettings::ThemeMode::Dark
                                               : AppSettings::ThemeMode::Light);
    QTRY_VERIFY(running.shown<HomeShell>());
    QTRY_VERIFY(!running.app->store()->myDisplayName().isEmpty());
    QTRY_COMPARE(running.app->store()->chats().size(), homeChats().size());
    QVERIFY(save(&running.window, QStringLiteral("home"), QSize(800, 600)));
    // Wide: the list beside the pane that waits for a chat to be opened.
    QVERIFY(save(&running.window, QStringLiteral("home-wide"), QSize(1280, 800)));
    auto *accounts = new AccountsScreen();
    running.navigator()->push(accounts);
    QTRY_VERIFY(!accounts->loading());
    // Each account leads with its avatar; the active one ends with the check.
    for (const QString &id : {QStringLiteral("1"), QStringLiteral("2")}) {
        auto *row = accounts->findChild<QWidget *>(QStringLiteral("account-") + id);
        QVERIFY(row && row->findChild<ChatAvatar *>(QStringLiteral("account-avatar")));
        QCOMPARE(bool(row->findChild<QLabel *>(QStringLiteral("settings-row-check"))), id == "2");
    }
    QVERIFY(save(&running.window, QStringLiteral("accounts"), QSize(480, 720)));
    auto *login = new LoginScreen();
    running.navigator()->push(login);
    QVERIFY(save(&running.window, QStringLiteral("login"), QSize(480, 720)));
    login->findChild<QPushButton *>(QStringLiteral("sign-in-by-phone"))->click();
    QVERIFY(save(&running.window, QStringLiteral("login-phone"), QSize(480, 720)));
    CountryScreen countries(defaultCountry());
    QVERIFY(save(&countries, QStringLiteral("country-picker")));
    ProfileSetupScreen setup;
    QVERIFY(save(&setup, QStringLiteral("profile-setup")));
    QVERIFY(save(&setup, QStringLiteral("profile-setup-wide"), QSize(1280, 800)));
    running.app->settings()->setThemeMode(AppSettings::ThemeMode::System);
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
