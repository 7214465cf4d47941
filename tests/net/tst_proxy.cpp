/*
 * Checks proxy support from the stored setting to the bytes on the wire: parsing and saving a
 * ProxyConfig, choosing a QNetworkProxy for a URL, and sending HTTP, HTTPS and WebSocket traffic
 * over the loopback interface. The tests share process-wide state (the current ProxyState, the
 * SecureStore backend, and the NetworkFactory and CertificatePinning singletons), which init()
 * puts back before each test function and data row. A typical network test puts a setting in force
 * with useProxy(), sends a request through a manager made by the factory and checks the Outcome
 * copied from the reply. Tests that need a proxy daemon skip when its pointer is null.
 */
#include "core/config/Preferences.h"
#include "core/net/CertificatePinning.h"
#include "core/net/NetworkFactory.h"
#include "core/net/ProxyAccessManager.h"
#include "core/net/ProxyConfig.h"
#include "core/net/ProxyState.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"

#include "FakeServer.h"
#include "ProxyDaemon.h"
#include "TestUtil.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

#include <unistd.h>

#include <memory>

namespace {

// SOCKS5 that records what a client sends and then refuses the connection,
// to check the exchange byte by byte.
class Socks5Recorder : public QObject {
public:
    // Cut out at its exact length, so bytes that arrived behind it stay in the buffer. An empty
    // value also means that the greeting is still due, which is how step() picks its phase.
    QByteArray greeting;
    // Stays empty when the client did not offer the password method.
    QByteArray authentication;
    QByteArray connectRequest;

    // Port 0 lets the system pick a free port, so port() is meaningful only after this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    Socks5Recorder()
    {
        // Buffer and phase belong to the recorder, not to the socket, so one recorder follows one
        // exchange. Use a fresh one for each connection to be checked.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { step(socket); });
        });
    }

private:
    // Runs on each readyRead and moves through greeting, optional authentication and request. Each
    // phase answers the client, because a SOCKS5 client waits for the reply before it sends its
    // next message.
    void step(QTcpSocket *socket)
    {
        m_buffer += socket->readAll();
        if (greeting.isEmpty()) {
            // TCP may deliver the greeting in pieces, so wait until it is whole. Its second byte
            // counts the methods: 05 01 02 needs 2 + 1 = 3 bytes. The size test comes first to
            // guard the index, and quint8 keeps a large count from turning negative where char is
            // signed.
            if (m_buffer.size() < 2 || m_buffer.size() < 2 + quint8(m_buffer[1]))
                return;
            greeting = m_buffer.left(2 + quint8(m_buffer[1]));
            m_buffer.remove(0, greeting.size());
            // Skipping the version and count bytes matters: a count of two would otherwise look
            // like the password method, which is also 2.
            const bool password = greeting.mid(2).contains('\x02');
            // The explicit lengths are needed because a QByteArray built from a bare "\x00"
            // literal would stop at the zero byte and be empty.
            socket->write(QByteArray("\x05", 1) + (password ? QByteArray("\x02", 1) : QByteArray("\x00", 1)));
            m_awaitingAuth = password;
            return;
        }
        if (m_awaitingAuth) {
            // The client sends nothing more until it is answered, so all that is buffered here
            // belongs to the authentication message.
            authentication = m_buffer;
            m_buffer.clear();
            m_awaitingAuth = false;
            // Status 0 accepts whatever credentials came, so that the client goes on to its
            // connect request.
            socket->write(QByteArray("\x01\x00", 2));
            return;
        }
        connectRequest = m_buffer;
        m_buffer.clear();
        // General failure: the client must give up with an error.
        socket->write(QByteArray("\x05\x01\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        // Closes only after pending data is written, so the refusal above still reaches the
        // client.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_awaitingAuth = false;
};

// Holds copies of what the tests check, so it stays valid after the reply and its manager are
// gone. A status of 0 means that no HTTP status was received.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    bool pinned = false;
    bool connectTimedOut = false;
};

Outcome get(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that finished before the spy was attached would never trigger it, and the wait would
    // run to its limit. A reply still pending at that limit reports NoError, so tests that expect
    // an error fail, as do those that expect 200 while no status has come.
    if (!reply->isFinished())
        finished.wait(kTestConditionLimitMs);
    Outcome outcome{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->property(ProxyAccessManager::pinnedProperty).toBool(),
                    reply->property(ProxyAccessManager::connectTimedOutProperty).toBool()};
    reply->deleteLater();
    return outcome;
}

// The manager lives for this one call, so no kept-alive connection from an earlier proxy setting
// can serve the request. changeAppliesToTheNextConnection() calls get() with its own manager
// because it needs the opposite.
Outcome getThroughFactory(const QUrl &url)
{
    std::unique_ptr<QNetworkAccessManager> manager(NetworkFactory::instance().createManager());
    return get(*manager, url);
}

// Returns true only if the handshake completed; an error and 20 seconds without either signal both
// give false. The spies are attached before open() so that an early signal is not missed, and the
// loop polls because QSignalSpy::wait() can watch only one of the two.
bool connectWebSocket(const QUrl &url)
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    // QWebSocket::error is both a getter and a signal here, so the overload has to be named.
    QSignalSpy failed(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error));
    NetworkFactory::instance().open(socket, QNetworkRequest(url));
    QElapsedTimer timer;
    timer.start();
    while (connected.isEmpty() && failed.isEmpty() && timer.elapsed() < 20000)
        QTest::qWait(20);
    return !connected.isEmpty();
}

// Puts an enabled setting in force without storing it. An unset credential (nullopt) and an empty
// one stay distinct, which the SOCKS5 exchange rows depend on.
void useProxy(const QString &type, quint16 port, std::optional<QString> username = std::nullopt,
              std::optional<QString> password = std::nullopt)
{
    ProxyState::setCurrent(ProxyConfig(true, type, QStringLiteral("127.0.0.1"), port, username, password));
}

} // namespace

// Qt Test runs the private slots in order of declaration: initTestCase() once, init() before each
// function and each data row, cleanupTestCase() last. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestProxy : public QObject {
    Q_OBJECT

private:
    FakeServer m_http;
    // Its CA is the one anchor that init() sets, so direct requests to this server pass the pin
    // check.
    FakeServer m_https;
    // Null when the daemon is not available, so a test must check the pointer before asking for a
    // port.
    std::unique_ptr<ProxyDaemon> m_danted;
    std::unique_ptr<ProxyDaemon> m_tinyproxy;
    // Whether the account that danted checks passwords against exists. Tests that log in through
    // danted skip without it.
    bool m_socksUser = false;

    QUrl httpUrl() const { return m_http.url(QStringLiteral("/ok")); }
    QUrl httpsUrl() const { return m_https.url(QStringLiteral("/ok")); }

    void startDaemons()
    {
        // Must come first, because danted is configured according to the result.
        m_socksUser = ensureSocksUser();
        m_danted = ProxyDaemon::danted(m_socksUser);
        m_tinyproxy = ProxyDaemon::tinyproxy();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_http.listen());
        QVERIFY(m_https.listen(FakeServer::Scheme::Https));
        for (FakeServer *server : {&m_http, &m_https}) {
            server->route("GET", QStringLiteral("/ok"), FakeResponse::data(QJsonObject{{"ok", true}}));
            // The answer asks for pinning to be switched off, so a test that fetches it can tell
            // whether the client obeyed.
            server->route("GET", QStringLiteral("/api/v1/app/config"),
                          FakeResponse::data(QJsonObject{{"pinning", false}}));
        }
        startDaemons();
    }

    // No proxy, the fake servers' host pinned to their CA, the connection
    // time-out as shipped.
    void init()
    {
        ProxyState::setCurrent(std::nullopt);
        // Drops the in-memory backend of unreadableSettingMeansDirect(), which is left with
        // failing writes.
        SecureStore::setBackend(nullptr);
        auto &pinning = CertificatePinning::instance();
        // Tests swap the anchors, add trusted CAs and shorten the time-out, and a failed check
        // leaves a test at once. Resetting here instead of at the end of each test keeps such
        // changes from reaching the next one.
        pinning.setPinnedHosts(QSet<QString>{QStringLiteral("127.0.0.1")});
        pinning.setAnchors(QList<QSslCertificate>{m_https.caCertificate()});
        pinning.setRemoteOff(false);
        pinning.setClock({});
        NetworkFactory::instance().clearTrustedCas();
        NetworkFactory::instance().setConnectTimeout(std::chrono::milliseconds(15000));
    }

    void cleanupTestCase()
    {
        ProxyState::setCurrent(std::nullopt);
        m_danted.reset();
        m_tinyproxy.reset();
    }

    // --- the setting ------------------------------------------------------------------

    void fromJsonString_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<ProxyConfig>>("expected");
        using Text = std::optional<QString>;
        using Config = std::optional<ProxyConfig>;
        // Text that is not a JSON object, or a member of the wrong type, yields no config at all.
        // A missing or null member takes its default instead: disabled, socks5, empty host, port
        // 0.
        QTest::newRow("no text") << Text() << Config();
        QTest::newRow("not JSON") << Text("socks5://host:1080") << Config();
        QTest::newRow("not an object") << Text("[1]") << Config();
        QTest::newRow("empty object: defaults") << Text("{}") << Config(ProxyConfig(false, "socks5", "", 0));
        QTest::newRow("nulls: defaults")
            << Text(R"({"enabled":null,"type":null,"host":null,"port":null,"username":null})")
            << Config(ProxyConfig(false, "socks5", "", 0));
        QTest::newRow("full")
            << Text(R"({"enabled":true,"type":"http","host":"h","port":8080,"username":"u","password":"p"})")
            << Config(ProxyConfig(true, "http", "h", 8080, QString("u"), QString("p")));
        QTest::newRow("port cut to whole")
            << Text(R"({"port":8080.9})") << Config(ProxyConfig(false, "socks5", "", 8080));
        // Converting a double beyond the range of int is undefined in C++, so the value has to be
        // clamped first: 1e20 becomes 2147483647, which is still no valid port.
        QTest::newRow("port huge: clamped")
            << Text(R"({"port":1e20})")
            << Config(ProxyConfig(false, "socks5", "", std::numeric_limits<int>::max()));
        QTest::newRow("port as text") << Text(R"({"port":"8080"})") << Config();
        QTest::newRow("enabled as text") << Text(R"({"enabled":"true"})") << Config();
        QTest::newRow("host as number") << Text(R"({"host":5})") << Config();
        QTest::newRow("password as object") << Text(R"({"password":{}})") << Config();
        // Parsing does not judge the type; problem() reports it later, as its "type" row shows.
        QTest::newRow("unknown type kept")
            << Text(R"({"type":"socks4"})") << Config(ProxyConfig(false, "socks4", "", 0));
    }
    void fromJsonString()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<ProxyConfig>, expected);
        QCOMPARE(ProxyConfig::fromJsonString(text), expected);
    }

    // The comparison is on text, so the order of keys counts. QJsonObject sorts its keys, so
    // encoding through one would put "host" before "type" and break this test.
    void storedFormKeepsKeyOrderAndOmitsUnsetCredentials()
    {
        const ProxyConfig bare(true, "socks5", "proxy.example", 1080);
        QCOMPARE(bare.encode(),
                 QStringLiteral(R"({"enabled":true,"type":"socks5","host":"proxy.example","port":1080})"));
        // Covers a quote that needs escaping, a non-ASCII letter kept as it is, and an empty
        // password. The empty password is written as "" while an unset one is left out, so the
        // round trip keeps the two apart.
        const ProxyConfig full(false, "http", "p\"x", 3128, QString("ü"), QString(""));
        const QString expected = QStringLiteral("{\"enabled\":false,\"type\":\"http\",\"host\":\"p\\\"x\","
                                                "\"port\":3128,\"username\":\"ü\",\"password\":\"\"}");
        QCOMPARE(full.encode(), expected);
        QCOMPARE(ProxyConfig::fromJsonString(full.encode()), std::optional<ProxyConfig>(full));
        QCOMPARE(ProxyConfig::fromJsonString(bare.encode()), std::optional<ProxyConfig>(bare));
    }

    void problem_data()
    {
        QTest::addColumn<ProxyConfig>("config");
        QTest::addColumn<QString>("expected");
        const QString hostForm =
            QStringLiteral("The server is a host name or address, without a scheme or path.");
        QTest::newRow("usable") << ProxyConfig(true, "socks5", "10.0.0.1", 1080) << QString();
        // Type, host and port are all wrong here, yet only the type is reported: the checks run in
        // that order and stop at the first problem. The next row shows the host coming before the
        // port.
        QTest::newRow("type") << ProxyConfig(true, "socks4", "", 0)
                              << QStringLiteral("Choose SOCKS5 or HTTP.");
        // A host of blanks alone counts as empty, while the tab row below shows that stray white
        // space around a real name is refused and not trimmed away.
        QTest::newRow("empty host") << ProxyConfig(true, "http", "  ", 0)
                                    << QStringLiteral("Enter the proxy server.");
        QTest::newRow("blank in host") << ProxyConfig(true, "socks5", "my proxy", 1080) << hostForm;
        QTest::newRow("tab in host") << ProxyConfig(true, "socks5", "proxy\t", 1080) << hostForm;
        QTest::newRow("scheme") << ProxyConfig(true, "http", "http://proxy", 3128) << hostForm;
        QTest::newRow("port 0") << ProxyConfig(true, "http", "proxy", 0)
                                << QStringLiteral("The port is a number from 1 to 65535.");
        QTest::newRow("port 65536") << ProxyConfig(true, "http", "proxy", 65536)
                                    << QStringLiteral("The port is a number from 1 to 65535.");
        QTest::newRow("port 65535") << ProxyConfig(true, "http", "proxy", 65535) << QString();
    }
    void problem()
    {
        QFETCH(ProxyConfig, config);
        QFETCH(QString, expected);
        // No problem and an empty message compare equal here, which lets the rows use an empty
        // QString for "usable".
        QCOMPARE(config.problem().value_or(QString()), expected);
    }

    // One non-empty value is enough, and empty strings count as unset. This is looser than what
    // SOCKS5 needs, where both must be set before they are offered.
    void hasCredentials()
    {
        QVERIFY(!ProxyConfig(true, "http", "h", 1).hasCredentials());
        QVERIFY(!ProxyConfig(true, "http", "h", 1, QString(""), QString("")).hasCredentials());
        QVERIFY(ProxyConfig(true, "http", "h", 1, QString("u")).hasCredentials());
        QVERIFY(ProxyConfig(true, "http", "h", 1, std::nullopt, QString("p")).hasCredentials());
        QCOMPARE(ProxyConfig::typeLabel("socks5"), QStringLiteral("SOCKS5"));
        QCOMPARE(ProxyConfig::typeLabel("http"), QStringLiteral("HTTP"));
    }

    void connectPort_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("port");
        // QUrl knows no default ports and returns -1 when none is written, so the scheme has to
        // decide: 443 for the TLS schemes, 80 for the plain ones. A written port wins.
        QTest::newRow("https") << QUrl("https://h/x") << 443;
        QTest::newRow("wss") << QUrl("wss://h/ws") << 443;
        QTest::newRow("http") << QUrl("http://h/") << 80;
        QTest::newRow("ws") << QUrl("ws://h/") << 80;
        QTest::newRow("explicit") << QUrl("wss://h:8443/") << 8443;
    }
    void connectPort()
    {
        QFETCH(QUrl, url);
        QFETCH(int, port);
        QCOMPARE(NetworkFactory::connectPort(url), port);
    }

    // --- the proxy choice --------------------------------------------------------------

    void proxyChoice()
    {
        auto &factory = NetworkFactory::instance();
        QCOMPARE(factory.proxyFor(QUrl("https://a/")).type(), QNetworkProxy::NoProxy);

        ProxyState::setCurrent(ProxyConfig(true, "http", "proxy.example", 3128));
        for (const char *address : {"https://a/", "http://b:81/", "wss://c/ws", "ws://d/"}) {
            const QNetworkProxy proxy = factory.proxyFor(QUrl(address));
            QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
            QCOMPARE(proxy.hostName(), QStringLiteral("proxy.example"));
            QCOMPARE(proxy.port(), 3128);
            QVERIFY(proxy.user().isEmpty());
        }
        // Over HTTP a user name is passed on even without a password, unlike the SOCKS5 case
        // below.
        ProxyState::setCurrent(ProxyConfig(true, "http", "proxy.example", 3128, QString("u")));
        QCOMPARE(factory.proxyFor(QUrl("https://a/")).user(), QStringLiteral("u"));

        ProxyState::setCurrent(ProxyConfig(true, "socks5", "socks.example", 1080, QString("u")));
        QNetworkProxy socks = factory.proxyFor(QUrl("https://a/"));
        QCOMPARE(socks.type(), QNetworkProxy::Socks5Proxy);
        // With this capability Qt hands the host name to the proxy; without it the name would be
        // looked up locally first.
        QVERIFY(socks.capabilities() & QNetworkProxy::HostNameLookupCapability);
        QVERIFY(socks.user().isEmpty()); // a user without a password is not offered
        ProxyState::setCurrent(
            ProxyConfig(true, "socks5", "socks.example", 1080, QString("u"), QString("p")));
        QCOMPARE(factory.proxyFor(QUrl("https://a/")).user(), QStringLiteral("u"));

        // Disabled, or enabled with a problem: direct.
        ProxyState::setCurrent(ProxyConfig(false, "http", "proxy.example", 3128));
        QCOMPARE(factory.proxyFor(QUrl("https://a/")).type(), QNetworkProxy::NoProxy);
        // The blank makes the host unusable for problem(), so the enabled setting is passed over
        // instead of making requests fail.
        ProxyState::setCurrent(ProxyConfig(true, "socks5", "my proxy", 1080));
        QCOMPARE(factory.proxyFor(QUrl("https://a/")).type(), QNetworkProxy::NoProxy);
    }

    void applicationFactoryFollowsTheSetting()
    {
        // From here Qt consults the factory for every connection in the process that has no proxy
        // of its own, which the static proxyForQuery() lets the test observe.
        NetworkFactory::instance().install();
        ProxyState::setCurrent(ProxyConfig(true, "http", "proxy.example", 3128));
        const auto client = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://a/")));
        QCOMPARE(client.first().type(), QNetworkProxy::HttpProxy);
        // A query built from a port alone describes a listening socket. It must stay direct, since
        // local servers are not to be opened through the proxy.
        const auto server = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(quint16(0)));
        QCOMPARE(server.first().type(), QNetworkProxy::NoProxy);
        ProxyState::setCurrent(std::nullopt);
        QCOMPARE(QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl("https://a/"))).first().type(),
                 QNetworkProxy::NoProxy);
        // init() does not undo install(), so the process-wide factory has to be removed here.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    }

    // --- the stored setting ------------------------------------------------------------

    void storedSettingRoundTrip()
    {
        const ProxyConfig config(true, "socks5", "socks.example", 1080, QString("user"), QString("secret"));
        // Saving also puts the setting in force. Clearing the current value afterwards proves that
        // load() reads it back from the store and does not just return what was in memory.
        runSync(ProxyState::save(config));
        QCOMPARE(ProxyState::current(), std::optional<ProxyConfig>(config));
        ProxyState::setCurrent(std::nullopt);
        QCOMPARE(runSync(ProxyState::load()), std::optional<ProxyConfig>(config));
        QCOMPARE(ProxyState::current(), std::optional<ProxyConfig>(config));
        // Credentials live in the secure store, never in the preferences file.
        QVERIFY(!Preferences::open()->contains(ProxyState::storeKey));
        runSync(SecureStore::remove(ProxyState::storeKey));
        QCOMPARE(runSync(ProxyState::load()), std::nullopt);
    }

    void loadMovesAPreferencesCopy()
    {
        // The secure store must be empty here, so that the preferences copy is the only place
        // load() can find the setting.
        runSync(SecureStore::remove(ProxyState::storeKey));
        const ProxyConfig config(true, "http", "proxy.example", 3128);
        Preferences::open()->setValue(ProxyState::storeKey, config.encode());
        QCOMPARE(runSync(ProxyState::load()), std::optional<ProxyConfig>(config));
        QVERIFY(!Preferences::open()->contains(ProxyState::storeKey));
        QCOMPARE(runSync(SecureStore::read(ProxyState::storeKey)), std::optional<QString>(config.encode()));
        runSync(SecureStore::remove(ProxyState::storeKey));
    }

    void unreadableSettingMeansDirect()
    {
        // The test keeps its own pointer to the backend, so it can change entries and failure
        // flags while SecureStore uses the same object.
        auto memory = std::make_shared<SecureMemoryBackend>();
        SecureStore::setBackend(memory);
        memory->entries().insert(ProxyState::storeKey, QStringLiteral("{not json"));
        // A usable setting is in force beforehand, so load() has to clear it actively; returning
        // nothing is not enough.
        ProxyState::setCurrent(ProxyConfig(true, "http", "proxy.example", 3128));
        QCOMPARE(runSync(ProxyState::load()), std::nullopt);
        QCOMPARE(ProxyState::current(), std::nullopt);

        memory->entries().insert(ProxyState::storeKey,
                                 ProxyConfig(true, "http", "proxy.example", 3128).encode());
        // The stored text is valid by now, so only the failing read can explain the empty result.
        memory->failReads(true);
        QCOMPARE(runSync(ProxyState::load()), std::nullopt);
        QCOMPARE(NetworkFactory::instance().proxyFor(QUrl("https://a/")).type(), QNetworkProxy::NoProxy);

        memory->failReads(false);
        memory->failWrites(true);
        const ProxyConfig config(true, "socks5", "socks.example", 1080);
        // The current setting must change only once the write has succeeded. Otherwise the proxy
        // in use would differ from the stored one after a failed save.
        QVERIFY_THROWS_EXCEPTION(SecureStoreException, runSync(ProxyState::save(config)));
        QCOMPARE(ProxyState::current(), std::nullopt); // what was in force stays
    }

    // --- the SOCKS5 exchange -------------------------------------------------------------

    void socks5Exchange_data()
    {
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<bool>("offersPassword");
        using Text = std::optional<QString>;
        QTest::newRow("no credentials") << Text() << Text() << false;
        QTest::newRow("username without password") << Text("user") << Text() << false;
        QTest::newRow("empty password") << Text("user") << Text("") << false;
        // The umlauts make byte and character counts differ: "üser" has 4 characters but 5 bytes
        // in UTF-8, so a length taken from the QString would be wrong.
        QTest::newRow("both") << Text("üser") << Text("pässword") << true;
    }
    void socks5Exchange()
    {
        QFETCH(std::optional<QString>, username);
        QFETCH(std::optional<QString>, password);
        QFETCH(bool, offersPassword);
        Socks5Recorder recorder;
        QVERIFY(recorder.listen());
        useProxy("socks5", recorder.port(), username, password);
        // The name never needs to resolve on this machine, because it travels to the recorder
        // inside the request.
        const Outcome outcome = getThroughFactory(QUrl("http://api.kestrano.test:8443/x"));
        QVERIFY(outcome.error != QNetworkReply::NoError);

        // Qt's SOCKS5 client offers one method: user name and password when
        // both are set, else none.
        QCOMPARE(recorder.greeting,
                 offersPassword ? QByteArray("\x05\x01\x02", 3) : QByteArray("\x05\x01\x00", 3));
        if (offersPassword) {
            const QByteArray user = username->toUtf8();
            const QByteArray pass = password->toUtf8();
            // Layout: version 1, then each value behind its length in bytes. For this row that is
            // 01, 05 and the five bytes of "üser", 09 and the nine bytes of "pässword".
            QCOMPARE(recorder.authentication,
                     QByteArray("\x01", 1) + char(user.size()) + user + char(pass.size()) + pass);
        }
        // CONNECT by domain name; the port in network byte order.
        const QByteArray host("api.kestrano.test");
        // The host is 17 bytes long, so its length byte is 0x11. Port 8443 is 0x20FB (32 * 256 +
        // 251), sent high byte first.
        QCOMPARE(recorder.connectRequest,
                 QByteArray("\x05\x01\x00\x03", 4) + char(host.size()) + host + QByteArray("\x20\xfb", 2));
    }

    void socks5ThroughDanted()
    {
        if (!m_danted)
            QSKIP("danted is not available");
        if (!m_socksUser)
            QSKIP("the SOCKS5 user can only be created as root");
        useProxy("socks5", m_danted->port(), socksUser, socksPassword);
        // The host name goes to the proxy, which resolves it.
        QCOMPARE(getThroughFactory(QUrl(QStringLiteral("http://localhost:%1/ok").arg(m_http.port()))).status,
                 200);
        const Outcome secure = getThroughFactory(httpsUrl());
        QCOMPARE(secure.status, 200);
        QVERIFY(secure.pinned); // pins apply through SOCKS5
        QVERIFY(connectWebSocket(QUrl(m_https.wsOrigin() + "/ws")));

        // The pins hold through the tunnel: a chain that reaches no anchor fails.
        QList<QSslCertificate> builtIn;
        for (const auto &anchor : CertificatePinning::builtInAnchors())
            builtIn.append(anchor.certificate);
        CertificatePinning::instance().setAnchors(builtIn);
        // The server's CA is now trusted but is no longer an anchor. Ordinary verification would
        // pass, so a failed handshake can only come from the pins.
        NetworkFactory::instance().addTrustedCa({m_https.caCertificate()});
        QCOMPARE(getThroughFactory(httpsUrl()).error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!connectWebSocket(QUrl(m_https.wsOrigin() + "/ws")));
    }

    void socks5RefusedCredentials_data()
    {
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<std::optional<QString>>("password");
        using Text = std::optional<QString>;
        QTest::newRow("wrong password") << Text(socksUser) << Text("wrong");
        QTest::newRow("no password") << Text(socksUser) << Text();
        QTest::newRow("none") << Text() << Text();
    }
    void socks5RefusedCredentials()
    {
        QFETCH(std::optional<QString>, username);
        QFETCH(std::optional<QString>, password);
        if (!m_danted || !m_socksUser)
            QSKIP("danted with a SOCKS5 user is not available");
        useProxy("socks5", m_danted->port(), username, password);
        // The server is shared and its counter runs on across tests, so compare with the count
        // from before the request, not with zero.
        const int before = m_http.requestCount("GET", "/ok");
        const Outcome outcome = getThroughFactory(httpUrl());
        QVERIFY(outcome.error != QNetworkReply::NoError);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(m_http.requestCount("GET", "/ok"), before);
    }

    // --- HTTP CONNECT ------------------------------------------------------------------

    void httpProxyThroughTinyproxy()
    {
        if (!m_tinyproxy)
            QSKIP("tinyproxy is not available");
        useProxy("http", m_tinyproxy->port(), httpUser, httpPassword);
        QCOMPARE(getThroughFactory(httpUrl()).status, 200);
        // Through an HTTP proxy the system trust store applies, not the pins.
        CertificatePinning::instance().setAnchors(QList<QSslCertificate>{});
        // With the anchor list emptied no chain can match a pin, so the 200 below rests on this
        // added CA alone.
        NetworkFactory::instance().addTrustedCa({m_https.caCertificate()});
        const Outcome secure = getThroughFactory(httpsUrl());
        QCOMPARE(secure.status, 200);
        QVERIFY(!secure.pinned);
        QVERIFY(connectWebSocket(QUrl(m_http.wsOrigin() + "/ws")));
    }

    void httpProxyRefusedCredentials_data()
    {
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<std::optional<QString>>("password");
        using Text = std::optional<QString>;
        QTest::newRow("wrong password") << Text(httpUser) << Text("wrong");
        QTest::newRow("no password") << Text(httpUser) << Text();
        QTest::newRow("none") << Text() << Text();
    }
    void httpProxyRefusedCredentials()
    {
        QFETCH(std::optional<QString>, username);
        QFETCH(std::optional<QString>, password);
        if (!m_tinyproxy)
            QSKIP("tinyproxy is not available");
        useProxy("http", m_tinyproxy->port(), username, password);
        const int before = m_http.requestCount("GET", "/ok");
        const Outcome outcome = getThroughFactory(httpUrl());
        // Refused credentials: tinyproxy answers its own 407 or 401; either
        // way nothing reaches the server.
        QVERIFY(outcome.error == QNetworkReply::ProxyAuthenticationRequiredError ||
                outcome.error == QNetworkReply::AuthenticationRequiredError);
        QCOMPARE(m_http.requestCount("GET", "/ok"), before);
        // Trusting the CA rules out the certificate as a cause, so the failures below come from
        // the refused tunnel.
        NetworkFactory::instance().addTrustedCa({m_https.caCertificate()});
        // A refused tunnel is a failed connection, never an answer of the server.
        const Outcome secure = getThroughFactory(httpsUrl());
        QVERIFY(secure.error != QNetworkReply::NoError);
        // The proxy's own refusal code must not show up as if the server had sent it.
        QCOMPARE(secure.status, 0);
        QVERIFY(!connectWebSocket(QUrl(m_http.wsOrigin() + "/ws")));
    }

    void pinningAnswerOverHttpProxyCannotSwitchOff()
    {
        if (!m_tinyproxy)
            QSKIP("tinyproxy is not available");
        useProxy("http", m_tinyproxy->port(), httpUser, httpPassword);
        NetworkFactory::instance().addTrustedCa({m_https.caCertificate()});
        auto &pinning = CertificatePinning::instance();
        pinning.setConfigUrl(m_https.url("/api/v1/app/config"));
        const int before = m_https.requestCount("GET", "/api/v1/app/config");
        runSync(pinning.refresh());
        // init() does not reset the config URL, so it is cleared before the checks, which leave
        // the test at once when they fail.
        pinning.setConfigUrl(std::nullopt);
        // One more request proves that the answer did arrive. The next check then shows that it
        // was ignored, not that it was missing.
        QCOMPARE(m_https.requestCount("GET", "/api/v1/app/config"), before + 1);
        QVERIFY(!pinning.remoteOff());
    }

    // --- changes and time-outs ---------------------------------------------------------

    void changeAppliesToTheNextConnection()
    {
        // One manager serves all three requests on purpose: it may hold an open connection from
        // the first, which must not be reused once the setting has changed.
        std::unique_ptr<QNetworkAccessManager> manager(NetworkFactory::instance().createManager());
        QCOMPARE(get(*manager, httpUrl()).status, 200);
        useProxy("socks5", freePort()); // nothing listens there
        QVERIFY(get(*manager, httpUrl()).error != QNetworkReply::NoError);
        ProxyState::setCurrent(std::nullopt);
        QCOMPARE(get(*manager, httpUrl()).status, 200);
    }

    void silentProxyHitsTheConnectionTimeout()
    {
        // The TCP connection succeeds but the SOCKS5 greeting is never answered, so the limit has
        // to cover the proxy exchange too, not just reaching the proxy.
        QTcpServer silent; // accepts and never speaks
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        useProxy("socks5", silent.serverPort());
        NetworkFactory::instance().setConnectTimeout(std::chrono::milliseconds(300));
        const Outcome outcome = getThroughFactory(httpsUrl());
        QVERIFY(outcome.connectTimedOut);
        // An abort by the caller gives the same error code, so only the connectTimedOut property
        // tells the two apart.
        QCOMPARE(outcome.error, QNetworkReply::OperationCanceledError);

        QWebSocket socket;
        // Watches disconnected, not error: giving up must also close the socket, which the state
        // check confirms.
        QSignalSpy failed(&socket, &QWebSocket::disconnected);
        NetworkFactory::instance().open(socket, QNetworkRequest(QUrl(m_http.wsOrigin() + "/ws")));
        QVERIFY(failed.wait(kTestConditionLimitMs));
        QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    }

    // The time-out covers opening the connection only: a slow answer on an
    // open connection is the caller's limit.
    void slowAnswerIsNotAConnectTimeout()
    {
        // Long enough for a loaded machine to finish the loopback connection;
        // the answer comes well after it.
        NetworkFactory::instance().setConnectTimeout(std::chrono::milliseconds(2000));
        m_http.route("GET", QStringLiteral("/slow"), FakeResponse::data(QJsonObject{}));
        // The answer comes 1500 ms after the 2000 ms limit. If the limit also covered waiting for
        // the answer, the request would be cancelled and no 200 would arrive.
        m_http.setRouteFault("GET", QStringLiteral("/slow"), FakeFault::delay(3500));
        std::unique_ptr<QNetworkAccessManager> manager(NetworkFactory::instance().createManager());
        const Outcome outcome = get(*manager, m_http.url("/slow"));
        // The server outlives this test, so the delay is removed before a check can end the
        // function early.
        m_http.clearRouteFault("GET", QStringLiteral("/slow"));
        QCOMPARE(outcome.status, 200);
        QVERIFY(!outcome.connectTimedOut);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
