/*
 * Drives the proxy settings screen as a user would, by typing, tapping and saving, then compares
 * three places: the keyring entry, the process-wide ProxyState and the text on the screen. The
 * helpers in the unnamed namespace do the typing, saving and checking; the tests supply the
 * starting state and the expected outcome. A setting that a test starts from has to be put into
 * ProxyState before the screen is created, because the screen fills its fields from it. Saves and
 * connection checks finish later, so their first result is polled for and the rest is compared
 * directly. One test sends traffic through real SOCKS5 and HTTP proxy processes.
 */
#include "SettingsHarness.h"

#include "ProxyDaemon.h"
#include "ScreenShot.h"
#include "core/config/Preferences.h"
#include "core/net/ProxyConfig.h"
#include "core/net/ProxyState.h"
#include "features/settings/ProxyScreen.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace {

// Replaces the whole content of a field through key events. A failed QVERIFY2 returns from this
// helper alone, and the calling test carries on to its next statement.
void type(SettingsHarness &h, const QString &field, const QString &text)
{
    auto *input = h.find<SectionTextField>(field);
    QVERIFY2(input, qPrintable(field));
    // As a person does it: select all, delete, type.
    QTest::keyClick(input->input(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input->input(), Qt::Key_Delete);
    // Empty text sends no keys, so passing "" leaves the field cleared by the Delete above.
    QTest::keyClicks(input->input(), text);
}

// Overwrites all four fields. Leaving out user and password therefore clears them rather than
// keeping what the screen had loaded.
void fill(SettingsHarness &h, const QString &server, const QString &port, const QString &user = {},
          const QString &password = {})
{
    type(h, "proxy-server", server);
    type(h, "proxy-port", port);
    type(h, "proxy-username", user);
    type(h, "proxy-password", password);
}

void pressSave(SettingsHarness &h)
{
    auto *save = h.find<QWidget>("proxy-save");
    QVERIFY(save);
    auto *button = save->findChild<QToolButton *>("app-bar-check");
    // click() does nothing on a disabled button, so the enabled state is checked first. Otherwise
    // a save that never began would show up later as an unexplained timeout.
    QVERIFY(button && button->isEnabled());
    button->click();
}

// Reads what the keyring holds, independent of ProxyState. A missing entry comes back as empty
// text and becomes nullopt, so "nothing was saved" can be compared directly.
std::optional<ProxyConfig> stored(SettingsHarness &h)
{
    const auto text = h.keyring->entries().value(ProxyState::storeKey);
    return text.isEmpty() ? std::nullopt : ProxyConfig::fromJsonString(text);
}

// The placeholder text stands in for a missing section, so a comparison fails with a readable
// message instead of a null dereference.
QString checkFooter(SettingsHarness &h)
{
    auto *section = h.find<SettingsSection>("proxy-check-section");
    return section ? section->footerText() : QStringLiteral("<no section>");
}

// Runs the check from its row and hands back the text it shows.
QString runCheck(SettingsHarness &h, ProxyScreen *screen)
{
    h.tap(screen, "proxy-check");
    // Waits until the check is over and has left a text. The condition can be tested straight
    // after the tap, so a repeated run counts on the tap itself having started the check or
    // dropped the previous result.
    if (!QTest::qWaitFor([screen] { return !screen->checking() && !screen->checkResult().isEmpty(); },
                         kTestConditionLimitMs))
        return QStringLiteral("<no result>");
    return checkFooter(h);
}

// The measured time differs on each run, so only its form is fixed: "Connected — 12ms." matches,
// while a text with no digits or with anything after the full stop does not.
const QRegularExpression kConnected(QStringLiteral("^Connected — \\d+ms\\.$"));

} // namespace

// Qt Test runs init() and cleanup() around each data row, not just each test function. This keeps
// a proxy set by one row from routing the requests of the next, since ProxyState outlives the
// harness.
class TestSettingsProxy : public QObject {
    Q_OBJECT
private slots:
    void init() { ProxyState::setCurrent(std::nullopt); }
    void cleanup() { ProxyState::setCurrent(std::nullopt); }
    void cleanupTestCase() { ProxyState::setCurrent(std::nullopt); }

    void validation_data();
    void validation();
    void turningOffStoresTheFieldsAsTheyStand();
    void savedInForceThroughRealProxies_data();
    void savedInForceThroughRealProxies();
    void checkTexts();
    void checkUsesTheSettingInForce();
    void keyringFailureKeepsTheOldSetting();
    void screenshots_data() { addThemeAndWidthRows(900, 420); }
    void screenshots();
};

// Each row gives the typed server and port and the message expected for them. An empty message
// marks input that must be accepted.
void TestSettingsProxy::validation_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("problem");
    const QString noServer = QStringLiteral("Enter the proxy server.");
    const QString notAHost =
        QStringLiteral("The server is a host name or address, without a scheme or path.");
    const QString badPort = QStringLiteral("The port is a number from 1 to 65535.");
    QTest::newRow("no server") << ""
                               << "1080" << noServer;
    QTest::newRow("only blanks") << "   "
                                 << "1080" << noServer;
    QTest::newRow("a web address") << "https://proxy.example"
                                   << "1080" << notAHost;
    QTest::newRow("a path") << "proxy.example/socks"
                            << "1080" << notAHost;
    QTest::newRow("a blank inside") << "proxy example"
                                    << "1080" << notAHost;
    // Both fields are wrong here, and the server's message must win: the server is judged before
    // the port.
    QTest::newRow("server first") << ""
                                  << "70000" << noServer;
    QTest::newRow("no port") << "proxy.example"
                             << "" << badPort;
    QTest::newRow("port too big") << "proxy.example"
                                  << "70000" << badPort;
    // Zero parses as a number but lies below the allowed range of 1 to 65535, just as 70000 lies
    // above it.
    QTest::newRow("port zero") << "proxy.example"
                               << "0" << badPort;
    QTest::newRow("port not a number") << "proxy.example"
                                       << "80a" << badPort;
    QTest::newRow("valid, trimmed") << "  proxy.example  "
                                    << " 1080 "
                                    << "";
}

void TestSettingsProxy::validation()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, problem);
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ProxyScreen());
    QVERIFY(h.chosen("proxy-type-socks5"));
    // Blanks surround both values on purpose: the user name is expected to be stored trimmed as
    // "ann", while the password must keep its blanks, since they may be part of it.
    fill(h, server, port, QStringLiteral("  ann  "), QStringLiteral("  pass word  "));
    h.tap(screen, "proxy-use");
    if (!problem.isEmpty()) {
        QCOMPARE(screen->problem(), problem);
        QCOMPARE(h.find<SettingsSection>("proxy-connection")->footerText(), problem);
        // A refused attempt must leave the switch off and touch neither the keyring nor
        // ProxyState.
        QCOMPARE(h.switchOn("proxy-use"), std::optional(false));
        QCOMPARE(stored(h), std::nullopt);
        QCOMPARE(ProxyState::current(), std::nullopt);
        // What was typed stays for a correction.
        QCOMPARE(h.find<SectionTextField>("proxy-server")->text(), server);
        QCOMPARE(h.find<SectionTextField>("proxy-password")->text(), QStringLiteral("  pass word  "));
        return;
    }
    const ProxyConfig expected(true, "socks5", "proxy.example", 1080, QString("ann"),
                               QString("  pass word  "));
    // The keyring write completes later, so it is polled for. ProxyState is then compared without
    // waiting and must already agree by that time.
    QTRY_COMPARE(stored(h), std::optional(expected));
    QCOMPARE(ProxyState::current(), std::optional(expected));
    QCOMPARE(h.switchOn("proxy-use"), std::optional(true));
    QVERIFY(screen->problem().isEmpty());
}

// Turning the proxy off skips validation: an empty server and the port "x" would be refused when
// turning it on, yet here they are stored, with the unreadable port becoming 0.
void TestSettingsProxy::turningOffStoresTheFieldsAsTheyStand()
{
    SettingsHarness h;
    QVERIFY(h.start());
    ProxyState::setCurrent(ProxyConfig(true, "http", "proxy.example", 3128));
    auto *screen = h.show(new ProxyScreen());
    QVERIFY(h.chosen("proxy-type-http"));
    QCOMPARE(h.find<SectionTextField>("proxy-port")->text(), QStringLiteral("3128"));
    type(h, "proxy-server", "");
    type(h, "proxy-port", "x");
    h.tap(screen, "proxy-use");
    const ProxyConfig off(false, "http", "", 0);
    QTRY_COMPARE(stored(h), std::optional(off));
    QCOMPARE(ProxyState::current(), std::optional(off));
    // current() still returns the stored setting, but inUse() is empty because the setting is
    // disabled.
    QCOMPARE(ProxyState::inUse(), std::nullopt);
    QCOMPARE(h.switchOn("proxy-use"), std::optional(false));
    QVERIFY(screen->problem().isEmpty());
}

void TestSettingsProxy::savedInForceThroughRealProxies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("socks5") << "socks5";
    QTest::newRow("http") << "http";
}

void TestSettingsProxy::savedInForceThroughRealProxies()
{
    QFETCH(QString, kind);
    const bool socks = kind == QLatin1String("socks5");
    // Without the SOCKS user the daemon is started with no login and the name and password fields
    // stay blank. The same flag has to steer both, or the login would not match.
    const bool socksUserMade = socks && ensureSocksUser();
    std::unique_ptr<ProxyDaemon> daemon =
        socks ? ProxyDaemon::danted(socksUserMade) : ProxyDaemon::tinyproxy();
    // Skips this row alone; the other proxy kind still runs.
    if (!daemon)
        QSKIP("the proxy program is not available");
    SettingsHarness h;
    QVERIFY(h.start());
    // The session's own first load has reached the server: the count taken
    // below must not catch it on its way, sent before the route changed.
    QTRY_VERIFY(h.server.requestCount("GET", "/api/v1/users/me") >= 1);
    // A copy an older version left in the plain preferences goes once the
    // keyring holds the setting.
    Preferences::open()->setValue(ProxyState::storeKey,
                                  ProxyConfig(true, "http", "old.example", 8080).encode());

    auto *screen = h.show(new ProxyScreen());
    if (!socks)
        h.tap(screen, "proxy-type-http");
    const QString user = socks ? (socksUserMade ? socksUser : QString()) : httpUser;
    const QString password = socks ? (socksUserMade ? socksPassword : QString()) : httpPassword;
    fill(h, QStringLiteral("127.0.0.1"), QString::number(daemon->port()), user, password);
    pressSave(h);
    QTRY_VERIFY(ProxyState::inUse().has_value());
    QCOMPARE(ProxyState::current()->type(), kind);
    // The old preference copy set above must be gone once the save is in force, so that one source
    // of the setting remains.
    QVERIFY(!Preferences::open()->contains(ProxyState::storeKey));

    // The REST client's next request goes through the proxy.
    const int before = h.server.requestCount("GET", "/api/v1/users/me");
    runSync(h.session->settings()->refreshMe());
    QCOMPARE(h.server.requestCount("GET", "/api/v1/users/me"), before + 1);
    // Each proxy leaves a different trace. The SOCKS daemon logs the destination as address.port,
    // so for port 8080 the pattern finds ".8080" but not ".80801"; the log comes from another
    // process and is polled. The HTTP proxy adds a Via header, which is already in the request the
    // server recorded.
    if (socks)
        QTRY_VERIFY(
            daemon->logText().contains(QRegularExpression(QStringLiteral("\\.%1\\b").arg(h.server.port()))));
    else
        QVERIFY(h.server.requests("GET", "/api/v1/users/me").last().header("Via").contains("tinyproxy"));

    QVERIFY2(kConnected.match(runCheck(h, screen)).hasMatch(), qPrintable(checkFooter(h)));
    QCOMPARE(h.find<SettingsRow>("proxy-check")->accessibleName(), QStringLiteral("Check connection"));

    // With the proxy gone the same setting cannot reach the server: the
    // route really runs through it.
    daemon.reset();
    QCOMPARE(runCheck(h, screen), QStringLiteral("Couldn't reach Kestrano through this proxy."));
}

// No proxy is set here, so the failure texts must lack the words "through this proxy" that the
// other tests expect.
void TestSettingsProxy::checkTexts()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ProxyScreen());
    QVERIFY2(kConnected.match(runCheck(h, screen)).hasMatch(), qPrintable(checkFooter(h)));
    h.fake->refuse.insert("GET /healthz", {{"status", 503}, {"code", "unavailable"}, {"message", "down"}});
    QCOMPARE(runCheck(h, screen), QStringLiteral("The server answered with 503."));
    // A 200 head whose body breaks off is a broken connection.
    h.fake->refuse.clear();
    // The standing 503 refusal had to be cleared first, or it could answer this request instead of
    // the broken body.
    h.server.failNextOn("GET", QStringLiteral("/healthz"), FakeFault::cutBody());
    QCOMPARE(runCheck(h, screen), QStringLiteral("Couldn't reach Kestrano."));
    // No proxy, nothing listening at the origin.
    h.api->setBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    QCOMPARE(runCheck(h, screen), QStringLiteral("Couldn't reach Kestrano."));
    // A failed check must leave the row usable for another try.
    QVERIFY(h.find("proxy-check")->isEnabled());
}

void TestSettingsProxy::checkUsesTheSettingInForce()
{
    SettingsHarness h;
    QVERIFY(h.start());
    auto *screen = h.show(new ProxyScreen());
    // Nothing listens at the proxy's port: the saved setting cannot connect.
    fill(h, QStringLiteral("127.0.0.1"), QString::number(freePort()));
    pressSave(h);
    QTRY_VERIFY(ProxyState::inUse().has_value());
    QCOMPARE(runCheck(h, screen), QStringLiteral("Couldn't reach Kestrano through this proxy."));
    // Edits take part only after a save: choosing HTTP and emptying the
    // server still checks through the saved SOCKS5 setting.
    h.tap(screen, "proxy-type-http");
    type(h, "proxy-server", "");
    QCOMPARE(runCheck(h, screen), QStringLiteral("Couldn't reach Kestrano through this proxy."));
    QCOMPARE(ProxyState::current()->type(), ProxyConfig::typeSocks5);
    // A save clears the last result.
    h.tap(screen, "proxy-use");
    // Tapping the switch saves the fields with the proxy off, which is why the emptied server is
    // accepted. The check after it then connects directly.
    QTRY_VERIFY(!ProxyState::current()->enabled());
    QVERIFY(screen->checkResult().isEmpty());
    QVERIFY2(kConnected.match(runCheck(h, screen)).hasMatch(), qPrintable(checkFooter(h)));
}

void TestSettingsProxy::keyringFailureKeepsTheOldSetting()
{
    SettingsHarness h;
    // Has to be set before start(), which sets up the session whose socket is compared below.
    h.withSocket = true;
    QVERIFY(h.start());
    const ProxyConfig old(true, "socks5", "old.example", 1080);
    ProxyState::setCurrent(old);
    // Memory and keyring both start with the old setting, so the test can show that a failed write
    // changes neither of them.
    h.keyring->entries().insert(ProxyState::storeKey, old.encode());
    auto *screen = h.show(new ProxyScreen());
    type(h, "proxy-server", "new.example");
    type(h, "proxy-password", "hunter2-secret");
    h.keyring->failWrites(true);
    pressSave(h);
    QTRY_VERIFY(!screen->error().isEmpty());
    QCOMPARE(h.find<QLabel>("proxy-error")->text(),
             QStringLiteral("The keyring could not store the proxy, so the previous setting stays in use."));
    QCOMPARE(ProxyState::current(), std::optional(old));
    QCOMPARE(stored(h), std::optional(old));
    // The typed server stays in the field after the failure, and the later save relies on it.
    QCOMPARE(h.find<SectionTextField>("proxy-server")->text(), QStringLiteral("new.example"));
    // Gives an unwanted reconnect time to show itself; it would replace the server's last socket
    // with a new one.
    QTest::qWait(100);
    QCOMPARE(h.server.lastWebSocket(), h.socket); // the socket was left alone

    // Once the keyring works again the same save goes through, and the
    // socket reconnects under the new setting (here: off, so directly).
    h.keyring->failWrites(false);
    // The old setting was on, so this tap turns it off and saves the fields as they now stand,
    // including "new.example".
    h.tap(screen, "proxy-use");
    QTRY_VERIFY(ProxyState::current() && !ProxyState::current()->enabled());
    QCOMPARE(ProxyState::current()->host(), QStringLiteral("new.example"));
    QVERIFY(screen->error().isEmpty());
    // Waits for the second connection; the first is the one opened at the start.
    QVERIFY(h.server.waitForWebSocket(2));
}

// Captures the screen with two messages at once: a refused server address and a check answered
// with 503. A dark row 420 wide gives the name "settings-proxy-dark-420".
void TestSettingsProxy::screenshots()
{
    QFETCH(bool, dark);
    QFETCH(int, width);
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    const QString suffix = QStringLiteral("%1-%2").arg(dark ? "dark" : "light").arg(width);
    SettingsHarness h;
    QVERIFY(h.start({"u1"}, QSize(width, 1000)));
    // The setting starts disabled so that the later tap means turning it on, which is the
    // direction that validates the fields.
    ProxyState::setCurrent(ProxyConfig(false, "http", "proxy.corp-network.example.com", 3128,
                                       QString("ann.lee+proxy🌿"), QString("secret")));
    auto *screen = h.show(new ProxyScreen());
    type(h, "proxy-server", "https://proxy.example/with/a/path");
    h.tap(screen, "proxy-use");
    QTRY_VERIFY(!screen->problem().isEmpty());
    h.fake->refuse.insert("GET /healthz", {{"status", 503}, {"code", "unavailable"}, {"message", "down"}});
    // The returned text is not needed; the call is there to wait until the result is on the screen
    // before the picture is taken.
    runCheck(h, screen);
    QVERIFY(saveScreenShot(h.window.get(), "settings-proxy-" + suffix));
    // The theme is shared by the whole process, so it is put back to light for whatever runs next.
    AppTheme::instance().apply(Brightness::Light);
}

// QTEST_MAIN supplies main() with a QApplication, which the widgets need. The moc output is
// included below because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_MAIN(TestSettingsProxy)
#include "tst_settings_proxy.moc"
