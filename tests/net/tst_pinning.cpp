/*
 * Checks when a TLS connection accepts only the pinned certificate authorities, when it falls back
 * to the system's trust, and how the server's config document can switch pinning off. The tests
 * first ask the pinning object for bare decisions and trust contexts, then make real HTTPS and web
 * socket connections through the factory to a local fake server. A refresh fetches the switch and
 * stores it in the preferences, from where a load brings it back. Pinning, factory, proxy and
 * preferences are shared by the whole process, so init puts them back to a known state before each
 * test and data row.
 */
#include "core/config/Preferences.h"
#include "core/net/CertificateChainCheck.h"
#include "core/net/CertificatePinning.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyAccessManager.h"
#include "core/net/ProxyState.h"

#include "FakeServer.h"
#include "TestUtil.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

#include <memory>

namespace {

// Builds the time in UTC, so the lapse tests do not depend on the time zone of the machine.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Collects the lines the code logs while it lives.
class LogCapture {
public:
    // The lines are static and outlive an earlier capture, so they are cleared first. While the
    // capture lives, messages go to the list and are not passed on to the previous handler.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &line) { s_lines.append(line); });
    }
    // Also runs when a failed check returns from the test early, so the previous handler comes
    // back in that case too.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    // Matches by prefix, so a test can count a message whose end varies.
    int count(const QString &prefix) const
    {
        return static_cast<int>(std::count_if(s_lines.cbegin(), s_lines.cend(),
                                              [&](const QString &line) { return line.startsWith(prefix); }));
    }

private:
    // Static because a message handler is a plain function pointer: the lambda can capture nothing
    // and needs a place it can reach without an object. Only one capture should live at a time, as
    // a second would empty the list of the first.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

// Holds copies of what the tests need from a reply, which is gone once its manager is destroyed.
// The status stays 0 when no HTTP answer arrived, as after a failed handshake.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    bool pinned = false;
    bool pinRefused = false;
};

// Sends one GET with a new manager from the factory, so it uses the pinning state set just before
// the call. The reply belongs to the manager and dies with it on return, hence the copy into
// Outcome. If the wait runs out, the error can still read NoError, so callers compare the status
// as well.
Outcome getThroughFactory(const QUrl &url)
{
    std::unique_ptr<QNetworkAccessManager> manager(NetworkFactory::instance().createManager());
    QNetworkReply *reply = manager->get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The spy sees only signals sent after it was made; a reply that has already finished would
    // otherwise cost the full wait.
    if (!reply->isFinished())
        finished.wait(kTestConditionLimitMs);
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->property(ProxyAccessManager::pinnedProperty).toBool(),
            reply->property(ProxyAccessManager::pinRefusedProperty).toBool()};
}

QList<QSslCertificate> builtInCertificates()
{
    QList<QSslCertificate> certificates;
    for (const auto &anchor : CertificatePinning::builtInAnchors())
        certificates.append(anchor.certificate);
    return certificates;
}

// Tells three cases apart: nullopt when no switch is stored, otherwise the stored true or false.
// The refresh tests use this to tell a recorded "false" from a fetch that wrote nothing.
std::optional<bool> storedSwitch()
{
    const auto settings = Preferences::open();
    return Preferences::readBool(*settings, CertificatePinning::prefsKey);
}

} // namespace

class TestPinning : public QObject {
    Q_OBJECT

private:
    // One server, and so one port and one CA, serves the whole class. Its routes stay from test to
    // test, since init clears only the recorded requests.
    FakeServer m_server;
    CertificatePinning &m_pinning = CertificatePinning::instance();

    QList<QSslCertificate> fakeCa() const { return {m_server.caCertificate()}; }
    void answerConfig(const FakeResponse &response)
    {
        m_server.route("GET", QStringLiteral("/api/v1/app/config"), response);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.listen(FakeServer::Scheme::Https));
        m_server.route("GET", QStringLiteral("/ok"), FakeResponse::data(QJsonObject{{"ok", true}}));
    }

    // Every test starts pinned to the fake server's host with its CA as the
    // only anchor, before the lapse, switch on, no proxy.
    void init()
    {
        m_pinning.setPinnedHosts(QSet<QString>{QStringLiteral("127.0.0.1")});
        m_pinning.setAnchors(fakeCa());
        // A fixed time before the lapse on 2027-10-03, so the result does not change with the date
        // of the run.
        m_pinning.setClock([] { return utc(2026, 12, 14, 12); });
        m_pinning.setRemoteOff(false);
        // The lapse is logged only once; without the reset, an earlier test could have used up the
        // line that contextForLogsTheLapseOnce waits for.
        m_pinning.resetLapseLog();
        m_pinning.setConfigUrl(m_server.url(QStringLiteral("/api/v1/app/config")));
        // Tests add the fake CA to the system-side trust. Left in place, it would let "system
        // trust without the CA" succeed.
        NetworkFactory::instance().clearTrustedCas();
        ProxyState::setCurrent(std::nullopt);
        // Removes what an earlier refresh or load test stored, since the failure tests expect to
        // find no value at all.
        Preferences::open()->remove(CertificatePinning::prefsKey);
        m_server.clearRequests();
    }

    void decide_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<bool>("remoteOff");
        QTest::addColumn<PinDecision>("expected");
        // The last second before the lapse and its first instant: at exactly midnight the pin set
        // already counts as expired.
        const QDateTime before = utc(2027, 10, 2, 23, 59, 59);
        const QDateTime lapse = utc(2027, 10, 3);
        QTest::newRow("pinned host") << "api.kestrano.test" << before << false << PinDecision::Enforce;
        QTest::newRow("letter case") << "API.Kestrano.TEST" << before << false << PinDecision::Enforce;
        QTest::newRow("kill switch") << "api.kestrano.test" << before << true << PinDecision::KillSwitch;
        QTest::newRow("lapse") << "api.kestrano.test" << lapse << false << PinDecision::Expired;
        QTest::newRow("switch beats lapse")
            << "api.kestrano.test" << lapse << true << PinDecision::KillSwitch;
        // Hosts match as a whole apart from letter case, so neither the parent domain nor a
        // sub-domain of the pinned host is pinned.
        QTest::newRow("web origin") << "kestrano.test" << before << false << PinDecision::NotPinnedHost;
        QTest::newRow("sub-domain") << "x.api.kestrano.test" << before << false << PinDecision::NotPinnedHost;
        QTest::newRow("empty") << "" << before << false << PinDecision::NotPinnedHost;
    }
    void decide()
    {
        QFETCH(QString, host);
        QFETCH(QDateTime, at);
        QFETCH(bool, remoteOff);
        QFETCH(PinDecision, expected);
        // The time and the switch go in as arguments, so of the state set by init only the pinned
        // hosts have to be replaced here.
        m_pinning.setPinnedHosts(QSet<QString>{QStringLiteral("api.kestrano.test")});
        QCOMPARE(m_pinning.decide(host, at, remoteOff), expected);
    }

    void defaultPinnedHostIsTheApiHost()
    {
        // nullopt brings back the built-in default instead of an empty set. The size is checked
        // first because begin() may only be dereferenced when there is an element.
        m_pinning.setPinnedHosts(std::nullopt);
        QCOMPARE(m_pinning.pinnedHosts().size(), 1);
        QVERIFY(!m_pinning.pinnedHosts().begin()->isEmpty());
    }

    void contextForLogsTheLapseOnce()
    {
        QDateTime now = utc(2027, 10, 2, 23, 59, 59);
        // Captured by reference, so assigning to now moves the clock. The reference is valid only
        // within this test; init installs another clock before the next one.
        m_pinning.setClock([&now] { return now; });
        LogCapture log;
        QVERIFY(m_pinning.contextFor(QStringLiteral("127.0.0.1")).has_value());
        now = utc(2027, 10, 3);
        QVERIFY(!m_pinning.contextFor(QStringLiteral("127.0.0.1")).has_value());
        // The second call after the lapse must stay silent. The list is compared as a whole, so a
        // repeated or additional line fails the test.
        QVERIFY(!m_pinning.contextFor(QStringLiteral("127.0.0.1")).has_value());
        QCOMPARE(log.lines(), QStringList{QStringLiteral("pinning: pin set expired 2027-10-03T00:00:00.000Z; "
                                                         "connecting with the system trust store")});
    }

    void pinnedContextTrustsTheAnchorsOnly()
    {
        const auto context = m_pinning.contextFor(QStringLiteral("127.0.0.1"));
        QVERIFY(context);
        // Equality shows that the anchors replace the system's authorities and are not added to
        // them.
        QCOMPARE(context->caCertificates(), fakeCa());
        QVERIFY(!m_pinning.contextFor(QStringLiteral("localhost")));
    }

    void builtInAnchorsAreTheSixteenRoots()
    {
        const auto anchors = CertificatePinning::builtInAnchors();
        QCOMPARE(anchors.size(), 16);
        QSet<QByteArray> digests;
        for (const auto &anchor : anchors) {
            QVERIFY2(anchor.certificate.isSelfSigned(), qPrintable(anchor.name));
            // A root that ran out before the pin set lapses could no longer vouch for a server
            // while pinning is still enforced.
            QVERIFY2(anchor.certificate.expiryDate() > CertificatePinning::expiresAt(),
                     qPrintable(anchor.name));
            digests.insert(anchor.certificate.digest(QCryptographicHash::Sha256));
        }
        // The set drops duplicates, so the same certificate listed twice would leave fewer than 16
        // digests.
        QCOMPARE(digests.size(), 16);
        QCOMPARE(anchors.first().name, QStringLiteral("ISRG Root X1"));
        QCOMPARE(anchors.first().certificate.subjectInfo(QSslCertificate::CommonName),
                 QStringList{QStringLiteral("ISRG Root X1")});
    }

    void chainCheck()
    {
        const QList<QSslCertificate> chain{m_server.serverCertificate()};
        // A second CA for the same address: it differs in who signed, not in the host, so its
        // refusal below comes from the missing link to the anchor.
        const auto other = FakeTlsIdentity::create({QStringLiteral("127.0.0.1")}, QStringLiteral("Other CA"));
        QVERIFY(!other.isNull());
        QVERIFY(CertificateChainCheck::chainsToAnchors(chain, fakeCa()));
        QVERIFY(CertificateChainCheck::chainsToAnchors(chain + fakeCa(), fakeCa()));
        QVERIFY(!CertificateChainCheck::chainsToAnchors(chain, builtInCertificates()));
        QVERIFY(!CertificateChainCheck::chainsToAnchors(chain, {other.caCertificate}));
        // A chain that carries the right CA itself proves nothing without it as anchor.
        QVERIFY(!CertificateChainCheck::chainsToAnchors(chain + fakeCa(), {other.caCertificate}));
        // An empty chain is refused, not taken as having nothing to object to.
        QVERIFY(!CertificateChainCheck::chainsToAnchors({}, fakeCa()));
        // The last argument is the time the chain is checked for; five years ahead the same chain
        // and anchor no longer pass.
        QVERIFY(!CertificateChainCheck::chainsToAnchors(chain, fakeCa(),
                                                        QDateTime::currentDateTimeUtc().addYears(5)));
    }

    // TLS through the factory's client to the fake HTTPS server (pinned host
    // 127.0.0.1). "extra" puts the fake CA into the system-side trust.
    void tlsThroughFactory_data()
    {
        QTest::addColumn<bool>("builtInAnchors");
        QTest::addColumn<bool>("extraCa");
        QTest::addColumn<bool>("remoteOff");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("pinned");
        const QDateTime before = utc(2026, 12, 14);
        const QDateTime after = utc(2027, 10, 3);
        QTest::newRow("pinned, chain reaches an anchor") << false << false << false << before << true << true;
        // The pinned column tells which trust was used, not whether the connection worked, so it
        // is true for a refused pinned connection as well.
        QTest::newRow("pinned, chain reaches no anchor") << true << false << false << before << false << true;
        QTest::newRow("pinned ignores system trust") << true << true << false << before << false << true;
        QTest::newRow("kill switch: system trust") << true << true << true << before << true << false;
        QTest::newRow("lapsed: system trust") << true << true << false << after << true << false;
        // Counterpart to the kill switch row: without the extra CA the unpinned connection fails,
        // so that row's success comes from the added CA.
        QTest::newRow("system trust without the CA") << true << false << true << before << false << false;
    }
    void tlsThroughFactory()
    {
        QFETCH(bool, builtInAnchors);
        QFETCH(bool, extraCa);
        QFETCH(bool, remoteOff);
        QFETCH(QDateTime, now);
        QFETCH(bool, succeeds);
        QFETCH(bool, pinned);
        // The built-in roots did not sign the fake server's certificate, so swapping them in
        // leaves its chain without an anchor.
        if (builtInAnchors)
            m_pinning.setAnchors(builtInCertificates());
        if (extraCa)
            NetworkFactory::instance().addTrustedCa(fakeCa());
        m_pinning.setRemoteOff(remoteOff);
        m_pinning.setClock([now] { return now; });
        const Outcome outcome = getThroughFactory(m_server.url(QStringLiteral("/ok")));
        QCOMPARE(outcome.error == QNetworkReply::NoError, succeeds);
        QCOMPARE(outcome.status, succeeds ? 200 : 0);
        QCOMPARE(outcome.pinned, pinned);
        if (!succeeds)
            QCOMPARE(outcome.error, QNetworkReply::SslHandshakeFailedError);
    }

    void notPinnedHostUsesSystemTrust()
    {
        m_pinning.setPinnedHosts(QSet<QString>{QStringLiteral("api.kestrano.test")});
        // With these anchors a pinned connection would fail, so status 200 can only come from the
        // system-side trust and the CA added to it.
        m_pinning.setAnchors(builtInCertificates());
        NetworkFactory::instance().addTrustedCa(fakeCa());
        const Outcome outcome = getThroughFactory(m_server.url(QStringLiteral("/ok")));
        QCOMPARE(outcome.status, 200);
        QVERIFY(!outcome.pinned);
    }

    // Qt would follow a redirect with the first request's trust; one that
    // crosses between the pinned host and another is cut before it is sent.
    void redirectsKeepTheirTrust_data()
    {
        QTest::addColumn<QString>("fromHost");
        QTest::addColumn<QString>("toHost");
        QTest::addColumn<bool>("followed");
        QTest::newRow("pinned to pinned") << "127.0.0.1"
                                          << "127.0.0.1" << true;
        QTest::newRow("unpinned to unpinned") << "localhost"
                                              << "localhost" << true;
        QTest::newRow("pinned to unpinned") << "127.0.0.1"
                                            << "localhost" << false;
        QTest::newRow("unpinned to pinned") << "localhost"
                                            << "127.0.0.1" << false;
    }
    void redirectsKeepTheirTrust()
    {
        QFETCH(QString, fromHost);
        QFETCH(QString, toHost);
        QFETCH(bool, followed);
        // Lets the unpinned host pass its handshake. Without it a hop to localhost would fail for
        // lack of trust, and the test could not tell that from a redirect being cut.
        NetworkFactory::instance().addTrustedCa(fakeCa());
        const QString target = QStringLiteral("https://%1:%2/ok").arg(toHost).arg(m_server.port());
        m_server.route("GET", QStringLiteral("/hop"),
                       FakeResponse::raw(302, QByteArray()).withHeader("Location", target.toUtf8()));
        const Outcome outcome =
            getThroughFactory(QUrl(QStringLiteral("https://%1:%2/hop").arg(fromHost).arg(m_server.port())));
        QTest::qWait(100); // a wrongly followed redirect would reach the server by now
        QCOMPARE(m_server.requestCount("GET", QStringLiteral("/ok")), followed ? 1 : 0);
        // A cut redirect leaves the caller with the 302 of the first answer, while a followed one
        // shows the 200 of its target.
        QCOMPARE(outcome.status, followed ? 200 : 302);
        QCOMPARE(outcome.pinRefused, !followed);
    }

    void webSocketTakesThePinnedTrust_data()
    {
        QTest::addColumn<bool>("builtInAnchors");
        QTest::newRow("anchor reached") << false;
        QTest::newRow("no anchor reached") << true;
    }
    void webSocketTakesThePinnedTrust()
    {
        QFETCH(bool, builtInAnchors);
        if (builtInAnchors)
            m_pinning.setAnchors(builtInCertificates());
        NetworkFactory::instance().addTrustedCa(fakeCa()); // never used for a pinned host
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
        NetworkFactory::instance().open(socket,
                                        QNetworkRequest(QUrl(m_server.wsOrigin() + QStringLiteral("/ws"))));
        // Either signal ends the wait, so the row that must fail does not have to run into the
        // time limit.
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty() || !failed.isEmpty(), kTestConditionLimitMs);
        QCOMPARE(connected.size(), builtInAnchors ? 0 : 1);
        // Checked after a refusal too: the socket keeps the anchors as its only authorities,
        // although the fake CA is in the system-side trust.
        QCOMPARE(socket.sslConfiguration().caCertificates(),
                 builtInAnchors ? builtInCertificates() : fakeCa());
    }

    void refreshOverPinnedConnectionSwitches_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("startOff");
        QTest::addColumn<bool>("expectedOff");
        // The only row that starts with pinning on, so its fetch is pinned. A "false" read over
        // such a connection may switch pinning off.
        QTest::newRow("false switches off") << QByteArray(R"({"data":{"pinning":false}})") << false << true;
        QTest::newRow("true switches on") << QByteArray(R"({"data":{"pinning":true}})") << true << false;
        QTest::newRow("absent switches on")
            << QByteArray(R"({"data":{"secret_chats":true}})") << true << false;
        QTest::newRow("wrong type switches on")
            << QByteArray(R"({"data":{"pinning":"false"}})") << true << false;
        // The outer document is still an object, so this counts as an answer without the key. A
        // document that is an array itself is a failure, as refreshFailuresChangeNothing shows.
        QTest::newRow("data not an object") << QByteArray(R"({"data":[false]})") << true << false;
    }
    void refreshOverPinnedConnectionSwitches()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, startOff);
        QFETCH(bool, expectedOff);
        // With the switch off the fetch runs unpinned: any answer but
        // "false" turns pinning on again.
        if (startOff)
            m_pinning.setRemoteOff(true);
        NetworkFactory::instance().addTrustedCa(fakeCa()); // the system-side trust of an unpinned fetch
        answerConfig(FakeResponse::raw(200, body));
        LogCapture log;
        runSync(m_pinning.refresh());
        QCOMPARE(m_pinning.remoteOff(), expectedOff);
        // The new state must be in the preferences as well as in memory, also when it is "false".
        QCOMPARE(storedSwitch(), std::optional<bool>(expectedOff));
        QCOMPARE(log.count(QStringLiteral("pinning: switched off by the server")), expectedOff ? 1 : 0);
        // The document is read without any header of the API.
        QVERIFY(m_server.lastRequest().header("Authorization").isEmpty());
    }

    void refreshSurvivesARestart()
    {
        NetworkFactory::instance().addTrustedCa(fakeCa());
        answerConfig(FakeResponse::data(QJsonObject{{"pinning", false}}));
        runSync(m_pinning.refresh());
        // Stands in for a new process: memory forgets the switch, and load has to bring it back
        // from the preferences.
        m_pinning.setRemoteOff(false);
        runSync(m_pinning.load());
        QVERIFY(m_pinning.remoteOff());
        // After the switch-off the next fetch is not pinned, so "false" keeps
        // it off and "true" turns it on again.
        runSync(m_pinning.refresh());
        QVERIFY(m_pinning.remoteOff());
        answerConfig(FakeResponse::data(QJsonObject{{"pinning", true}}));
        runSync(m_pinning.refresh());
        QVERIFY(!m_pinning.remoteOff());
        // Loading again shows that the "true" answer was stored too and the old switch-off does
        // not return.
        runSync(m_pinning.load());
        QVERIFY(!m_pinning.remoteOff());
    }

    void refreshOverUnpinnedConnectionCannotSwitchOff()
    {
        // Unpins the server's address, so the fetch runs on system trust although pinning itself
        // is still on.
        m_pinning.setPinnedHosts(QSet<QString>{QStringLiteral("api.kestrano.test")});
        NetworkFactory::instance().addTrustedCa(fakeCa());
        answerConfig(FakeResponse::data(QJsonObject{{"pinning", false}}));
        runSync(m_pinning.refresh());
        // Proves that the answer did arrive. The switch stays on because its "false" was not
        // accepted over this connection, not because the fetch failed.
        QCOMPARE(m_server.requestCount("GET", QStringLiteral("/api/v1/app/config")), 1);
        QVERIFY(!m_pinning.remoteOff());
        // The refresh still records a state, unlike a failed one, which leaves nothing stored.
        QCOMPARE(storedSwitch(), std::optional<bool>(false));
    }

    // Failures leave the switch, stored and in memory, as it was.
    void refreshFailuresChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The body alone would switch pinning off, so this row fails if the status is not checked.
        QTest::newRow("503") << QByteArray(R"({"data":{"pinning":false}})") << 503;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200;
        QTest::newRow("not an object") << QByteArray("[1,2]") << 200;
        QTest::newRow("redirect") << QByteArray() << 302;
    }
    void refreshFailuresChangeNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        answerConfig(FakeResponse::raw(status, body));
        runSync(m_pinning.refresh());
        QVERIFY(!m_pinning.remoteOff());
        QCOMPARE(storedSwitch(), std::nullopt);
    }

    void refusedPinnedConnectionChangesNothing()
    {
        // The pinned handshake must fail although the system-side trust would accept the server.
        // This shows that a refused refresh does not try again without pinning.
        m_pinning.setAnchors(builtInCertificates());
        NetworkFactory::instance().addTrustedCa(fakeCa());
        answerConfig(FakeResponse::data(QJsonObject{{"pinning", false}}));
        LogCapture log;
        runSync(m_pinning.refresh());
        QVERIFY(!m_pinning.remoteOff());
        QCOMPARE(storedSwitch(), std::nullopt);
        // The handshake ends the connection before any HTTP request is sent, so the server records
        // none.
        QCOMPARE(m_server.requests().size(), 0);
        QCOMPARE(log.count(QStringLiteral("pinning: the pinned connection was refused (")), 1);
    }

    void loadReadsTheStoredSwitch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        // A value that cannot be read as a switch leaves pinning on, the same as an absent one.
        QTest::newRow("garbage") << QVariant(QStringLiteral("maybe")) << false;
    }
    void loadReadsTheStoredSwitch()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        {
            auto settings = Preferences::open();
            if (stored.isValid())
                settings->setValue(CertificatePinning::prefsKey, stored);
        }
        // Starts from the opposite value, so each row passes only if load really sets the switch,
        // also when nothing is stored.
        m_pinning.setRemoteOff(!expected);
        runSync(m_pinning.load());
        QCOMPARE(m_pinning.remoteOff(), expected);
    }
};

QTEST_GUILESS_MAIN(TestPinning)
#include "tst_pinning.moc"
