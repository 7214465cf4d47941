/*
 * Checks how the app's server addresses, links and client labels are worked out from built-in
 * values and two environment variables. The configuration is static state: reload() replaces it
 * from a given environment, and the getters then answer from it. Each test therefore loads the
 * environment it needs, and cleanup() puts the built-in values back afterwards. Passing a
 * constructed environment keeps the variables of the machine running the tests out of the results.
 */
#include "core/config/AppConfig.h"
#include "TestUtil.h"

#include <QtTest/QTest>

class TestAppConfig : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void builtInOriginsWithoutOverrides();
    void environmentOverridesOrigins_data();
    void environmentOverridesOrigins();
    void malformedOverrideIsLogged();
    void resolvesMediaAndBuildsLinks();
    void clientLabel_data();
    void clientLabel();
    void versionLabelIsStableAcrossConcurrentCalls();
};

// A null string leaves the variable unset, while an empty one sets it to nothing. The data rows
// use both cases, so isNull() must not become isEmpty() here.
static QProcessEnvironment environmentWith(const QString &api, const QString &web)
{
    QProcessEnvironment environment;
    if (!api.isNull())
        environment.insert(QStringLiteral("KESTRANO_API_ORIGIN"), api);
    if (!web.isNull())
        environment.insert(QStringLiteral("KESTRANO_WEB_ORIGIN"), web);
    return environment;
}

void TestAppConfig::cleanup()
{
    AppConfig::reload(QProcessEnvironment());
}

void TestAppConfig::builtInOriginsWithoutOverrides()
{
    AppConfig::reload(QProcessEnvironment());
    QCOMPARE(AppConfig::apiBaseUrl(), QStringLiteral(KESTRANO_BUILTIN_API_ORIGIN));
    QCOMPARE(AppConfig::webBaseUrl(), QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN));
    QVERIFY(AppConfig::wsBaseUrl().startsWith(QLatin1String("wss://")));
    QCOMPARE(AppConfig::wsBaseUrl().mid(6), AppConfig::apiBaseUrl().mid(8));
    QVERIFY(!AppConfig::apiHost().isEmpty());
}

void TestAppConfig::environmentOverridesOrigins_data()
{
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("expectedApi");
    QTest::addColumn<QString>("expectedWs");
    QTest::addColumn<QString>("expectedWeb");
    const QString builtApi = QStringLiteral(KESTRANO_BUILTIN_API_ORIGIN);
    const QString builtWeb = QStringLiteral(KESTRANO_BUILTIN_WEB_ORIGIN);
    const QString builtWs = QStringLiteral("ws") + builtApi.mid(4);
    QTest::newRow("https") << "https://staging.example.org" << "https://web.example.org"
                           << "https://staging.example.org" << "wss://staging.example.org" << "https://web.example.org";
    QTest::newRow("http with port") << "http://127.0.0.1:8080" << QString() << "http://127.0.0.1:8080"
                                    << "ws://127.0.0.1:8080" << builtWeb;
    // A lone slash at the end is tolerated and removed. A real path, as in the next row, makes the
    // whole value invalid, and the built-in origin is used instead of a trimmed one.
    QTest::newRow("trailing slash dropped") << "https://api.example.org/" << "https://example.org/"
                                            << "https://api.example.org" << "wss://api.example.org"
                                            << "https://example.org";
    QTest::newRow("path ignored") << "https://api.example.org/v1" << QString() << builtApi << builtWs << builtWeb;
    QTest::newRow("ftp ignored") << "ftp://api.example.org" << "file:///etc/passwd" << builtApi << builtWs << builtWeb;
    QTest::newRow("user info ignored") << "https://user:pw@api.example.org" << QString() << builtApi << builtWs
                                       << builtWeb;
    QTest::newRow("query ignored") << "https://api.example.org?x=1" << "https://example.org#f" << builtApi << builtWs
                                   << builtWeb;
    QTest::newRow("empty ignored") << "" << "   " << builtApi << builtWs << builtWeb;
    QTest::newRow("no host ignored") << "https://" << "not a url" << builtApi << builtWs << builtWeb;
}

void TestAppConfig::environmentOverridesOrigins()
{
    QFETCH(QString, api);
    QFETCH(QString, web);
    AppConfig::reload(environmentWith(api, web));
    QTEST(AppConfig::apiBaseUrl(), "expectedApi");
    QTEST(AppConfig::wsBaseUrl(), "expectedWs");
    QTEST(AppConfig::webBaseUrl(), "expectedWeb");
}

// A Qt message handler is a plain function without captures, so the lines it collects have to live
// in a global.
static QStringList g_logLines;

static void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines.append(message);
}

void TestAppConfig::malformedOverrideIsLogged()
{
    g_logLines.clear();
    // The handler is in place just for the reload and is put back before the comparisons, so the
    // messages of the test itself are not collected.
    const auto previous = qInstallMessageHandler(captureLog);
    AppConfig::reload(environmentWith(QStringLiteral("javascript:alert(1)"), QStringLiteral("https://ok.example")));
    qInstallMessageHandler(previous);
    // One line proves that the valid web origin is accepted silently. The two variables are judged
    // separately: a bad one does not spoil the other.
    QCOMPARE(g_logLines.size(), 1);
    QVERIFY2(g_logLines.first().startsWith(QLatin1String("config: ignoring malformed KESTRANO_API_ORIGIN: ")),
             qPrintable(g_logLines.first()));
    QCOMPARE(AppConfig::apiBaseUrl(), QStringLiteral(KESTRANO_BUILTIN_API_ORIGIN));
    QCOMPARE(AppConfig::webBaseUrl(), QStringLiteral("https://ok.example"));
}

void TestAppConfig::resolvesMediaAndBuildsLinks()
{
    AppConfig::reload(environmentWith(QStringLiteral("https://api.example.org"), QStringLiteral("https://example.org")));
    // A path is joined to the API origin, while a full address passes through unchanged, plain
    // http included.
    QCOMPARE(AppConfig::resolveMediaUrl(QStringLiteral("/media/1/file")),
             QStringLiteral("https://api.example.org/media/1/file"));
    QCOMPARE(AppConfig::resolveMediaUrl(QStringLiteral("https://cdn.other.net/a.jpg")),
             QStringLiteral("https://cdn.other.net/a.jpg"));
    QCOMPARE(AppConfig::resolveMediaUrl(QStringLiteral("http://cdn.other.net/a.jpg")),
             QStringLiteral("http://cdn.other.net/a.jpg"));
    QCOMPARE(AppConfig::inviteLink(QStringLiteral("AbC")), QStringLiteral("https://example.org/join/AbC"));
    QCOMPARE(AppConfig::profileLink(QStringLiteral("alice")), QStringLiteral("https://example.org/u/alice"));
    QCOMPARE(AppConfig::apiHost(), QStringLiteral("api.example.org"));
}

void TestAppConfig::clientLabel_data()
{
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("versionPart");
    // The build number appears in brackets when it adds something: "57" gives "1.4.2 (57)", but an
    // empty build or one equal to the version leaves "1.4.2".
    QTest::newRow("build differs") << "57" << "1.4.2" << "1.4.2 (57)";
    QTest::newRow("build equals version") << "1.4.2" << "1.4.2" << "1.4.2";
    QTest::newRow("empty build") << "" << "1.4.2" << "1.4.2";
}

void TestAppConfig::clientLabel()
{
    QFETCH(QString, build);
    QFETCH(QString, version);
    QFETCH(QString, versionPart);
#ifdef Q_OS_WIN
    const QString os = QStringLiteral("Windows");
    QCOMPARE(AppConfig::platformWord(), QStringLiteral("windows"));
#else
    const QString os = QStringLiteral("Linux");
    QCOMPARE(AppConfig::platformWord(), QStringLiteral("linux"));
#endif
    QCOMPARE(AppConfig::clientLabel(build, version), QStringLiteral("Kestrano ") + os + QLatin1Char(' ') + versionPart);
}

void TestAppConfig::versionLabelIsStableAcrossConcurrentCalls()
{
    QString first, second;
    // Both tasks are started before either is awaited, so the second call can overlap the first.
    // The lambda and the strings it captures by reference outlive the coroutine, because runSync()
    // waits for its end.
    auto both = [&]() -> QCoro::Task<> {
        auto a = AppConfig::appVersionLabel();
        auto b = AppConfig::appVersionLabel();
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    runSync(both());
    QCOMPARE(first, second);
    // After the awaited calls the synchronous getter must give the same text, so the two ways of
    // asking cannot drift apart.
    QCOMPARE(first, AppConfig::versionLabel());
    QVERIFY(first.endsWith(QStringLiteral(KESTRANO_VERSION)));
    QVERIFY(first.startsWith(QStringLiteral("Kestrano ") + AppConfig::osWord() + QLatin1Char(' ')));
}

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
