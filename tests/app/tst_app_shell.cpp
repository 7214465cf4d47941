#include "AppFrame.h"
#include "AppScope.h"
#include "FakeServer.h"
#include "KestranoApp.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/channel/MethodChannel.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "core/storage/PasscodeStore.h"
#include "core/storage/StoredAccount.h"
#include "core/storage/TokenStorage.h"
#include "core/text/Country.h"
#include "features/auth/AccountsScreen.h"
#include "features/auth/BannedScreen.h"
#include "features/auth/CountryScreen.h"
#include "features/auth/LockGate.h"
#include "features/auth/LoginScreen.h"
#include "features/auth/PasscodeLockScreen.h"
#include "features/auth/ProfileSetupScreen.h"
#include "features/auth/WelcomeScreen.h"
#include "features/home/HomeShell.h"
#include "services/Autostart.h"
#include "services/ChatsStore.h"
#include "widgets/frame/Navigator.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QTimeZone>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtTest/QTest>

namespace {

StoredAccount account(const QString &id, const QString &name = {})
{
    return StoredAccount(id, QStringLiteral("+1555000") + id, name.isEmpty() ? std::nullopt : std::optional(name),
                         QStringLiteral("access-") + id, QStringLiteral("refresh-") + id);
}

QJsonObject user(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("display_name"), name},
            {QStringLiteral("username"), QStringLiteral("u") + id}};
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
    ~RunningApp()
    {
        app.reset();
    }
    Navigator *navigator() const { return app->frame()->navigator(); }
    template <typename T>
    T *top() const { return qobject_cast<T *>(navigator()->top()); }
    template <typename T>
    T *shown() const { return navigator()->top() ? navigator()->top()->findChild<T *>() : nullptr; }
};

} // namespace

class TestAppShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void withoutAccountShowsWelcome();
    void withAccountShowsHomeAndStartsStore();
    void refusedRenewalMovesToNextAccount();
    void bannedSessionShowsNoticeFirst();
    void passcodeLocksAtStartAndUnlocks();
    void autoLockAfterTimeAway_data();
    void autoLockAfterTimeAway();
    void bannedTexts();
    void accountTitles();
    void autostartAnswers();
    void renderKeyScreens();

private:
    QCoro::Task<> seedAccounts(QList<StoredAccount> accounts);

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
    RunningApp running(*m_server);
    QTRY_VERIFY(m_server->requestCount("POST", "/api/v1/auth/refresh") == 1);
    QTRY_COMPARE(running.app->store()->myDisplayName(), QStringLiteral("First"));
    QTRY_VERIFY(running.top<HomeShell>());
    QCOMPARE(running.navigator()->depth(), 1);
    const auto accounts = runSync(TokenStorage().accounts());
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts.first().userId(), QStringLiteral("1"));
}

void TestAppShell::bannedSessionShowsNoticeFirst()
{
    runSync(seedAccounts({account("9")}));
    m_server->route("GET", "/api/v1/users/me", FakeResponse::error(401, "unauthorized"));
    m_server->route("POST", "/api/v1/auth/refresh",
                    FakeResponse::error(403, "account_banned", "Banned.", {},
                                        QJsonObject{{"reason", "  Spam  "}}));
    RunningApp running(*m_server);
    QTRY_VERIFY(running.top<BannedScreen>());
    QCOMPARE(running.navigator()->depth(), 1);
    auto *banned = running.top<BannedScreen>();
    QCOMPARE(banned->findChild<QLabel *>(QStringLiteral("banned-title"))->text(),
             QStringLiteral("Your account is banned"));
    QCOMPARE(banned->findChild<QLabel *>(QStringLiteral("banned-reason"))->text(), QStringLiteral("Reason: Spam"));
    banned->findChild<QPushButton *>(QStringLiteral("banned-ok"))->click();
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

void TestAppShell::bannedTexts()
{
    const QDateTime noonUtc(QDate(2031, 7, 18), QTime(12, 0), Qt::UTC);
    const ApiException suspended(403, QStringLiteral("account_banned"), QStringLiteral("x"), std::nullopt,
                                 QJsonObject{{"until", noonUtc.toString(Qt::ISODate)}});
    const auto until = BannedScreen::untilOf(suspended);
    QVERIFY(until);
    QCOMPARE(until->toUTC(), noonUtc);
    QVERIFY(!BannedScreen::reasonOf(suspended));
    QCOMPARE(BannedScreen::untilText(QDateTime(QDate(2031, 7, 18), QTime(15, 7))),
             QStringLiteral("You can use Kestrano again after Fri, Jul 18, 3:07 PM."));

    const ApiException unparsable(403, QStringLiteral("account_banned"), QStringLiteral("x"), std::nullopt,
                                  QJsonObject{{"until", "next week"}, {"reason", "   "}});
    QVERIFY(!BannedScreen::untilOf(unparsable));
    QVERIFY(!BannedScreen::reasonOf(unparsable));
    const ApiException bare(403, QStringLiteral("account_banned"), QStringLiteral("x"));
    QVERIFY(!BannedScreen::untilOf(bare));
}

void TestAppShell::accountTitles()
{
    const StoredAccount named = account("1", "Stored");
    const StoredAccount unnamed = account("2");
    QCOMPARE(AccountsScreen::titleFor(named, true, QStringLiteral("Fresh")), QStringLiteral("Fresh"));
    QCOMPARE(AccountsScreen::titleFor(named, false, QStringLiteral("Fresh")), QStringLiteral("Stored"));
    QCOMPARE(AccountsScreen::titleFor(named, true, QString()), QStringLiteral("Stored"));
    QCOMPARE(AccountsScreen::titleFor(unnamed, false, QString()), unnamed.phoneNumber());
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

// Key screens are drawn offscreen to PNG files in the build folder, so a person
// can look at them; the test checks only that each was drawn and written.
void TestAppShell::renderKeyScreens()
{
    const QString folder = qEnvironmentVariable("KESTRANO_BIN_DIR", QDir::tempPath()) + QStringLiteral("/screens");
    QVERIFY(QDir().mkpath(folder));
    auto save = [&folder](QWidget *widget, const QString &name) {
        widget->resize(480, 720);
        widget->show();
        QTest::qWait(20);
        return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    WelcomeScreen welcome;
    QVERIFY(save(&welcome, QStringLiteral("welcome")));
    auto store = std::make_shared<PasscodeStore>();
    PasscodeLockScreen lock(store, [] {});
    QVERIFY(save(&lock, QStringLiteral("passcode-lock")));
    const ApiException suspended(403, QStringLiteral("account_banned"), QStringLiteral("x"), std::nullopt,
                                 QJsonObject{{"until", "2031-07-18T12:00:00Z"}, {"reason", "Spam"}});
    BannedScreen banned(suspended, {});
    QVERIFY(save(&banned, QStringLiteral("banned")));
    AccountsScreen accounts;
    QVERIFY(save(&accounts, QStringLiteral("accounts")));

    // The sign-in screens, inside a running app so they find its services.
    RunningApp running(*m_server);
    LoginScreen login;
    QVERIFY(save(&login, QStringLiteral("login")));
    CountryScreen countries(defaultCountry());
    QVERIFY(save(&countries, QStringLiteral("country-picker")));
    ProfileSetupScreen setup;
    QVERIFY(save(&setup, QStringLiteral("profile-setup")));
}

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
