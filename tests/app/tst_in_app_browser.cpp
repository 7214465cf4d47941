// Web links opened through openLink: in the app's own browser window (a module
// over Qt WebEngine, opened on first use) when "Open links in the app" is on,
// in the desktop's browser when it is off, against pages served on loopback.
#include "FakeServer.h"
#include "ScreenShot.h"
#include "TestUtil.h"
#include "core/config/AppSettings.h"
#include "core/text/LinkOpener.h"
#include "features/auth/LockGate.h"
#include "services/session/PasscodeLock.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <unistd.h>

namespace {

QWidget *browserWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("browser-window") && window->isVisible())
            return window;
    }
    return nullptr;
}

FakeResponse htmlPage(const QString &title, const QString &body)
{
    return FakeResponse::raw(200,
                             QStringLiteral("<html><head><title>%1</title></head><body>%2</body></html>")
                                 .arg(title, body)
                                 .toUtf8(),
                             "text/html; charset=utf-8");
}

} // namespace

class TestInAppBrowser : public QObject {
    Q_OBJECT

    FakeServer m_server;
    AppSettings *m_settings = nullptr;
    QWidget *m_context = nullptr;
    QList<QUrl> m_outside;

    QWidget *open(const QUrl &url)
    {
        const bool opened = runSync(openLink(m_context, url));
        return opened ? browserWindow() : nullptr;
    }

    void closeBrowsers()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QLatin1String("browser-window"))
                window->close();
        }
        QTRY_VERIFY(!browserWindow());
    }

private slots:
    void initTestCase()
    {
        // Chromium refuses to run its sandbox as root, as these tests may run;
        // read when the first page starts its engine.
        if (geteuid() == 0)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        QVERIFY(m_server.listen());
        m_server.route("GET", "/page",
                       htmlPage(QStringLiteral("Loopback page 🦊"),
                                QStringLiteral("<h1>Hello</h1><a id='next' href='/second'>Next</a>")));
        m_server.route("GET", "/second",
                       htmlPage(QStringLiteral("Second page"), QStringLiteral("<p>Two</p>")));
        m_settings = new AppSettings(this);
        // As the app plugs it in: the device setting decides.
        LinkOpener::instance().opensInApp = [settings = m_settings] { return settings->inAppBrowser(); };
        LinkOpener::instance().openExternal = [this](const QUrl &url) {
            m_outside.append(url);
            return true;
        };
        m_context = new QWidget;
        m_context->show();
    }

    void cleanupTestCase()
    {
        closeBrowsers();
        delete m_context;
        LinkOpener::instance().reset();
    }

    void init()
    {
        m_outside.clear();
        m_server.clearRequests();
    }

    void cleanup() { closeBrowsers(); }

    void webLinkOpensOutsideWhenTheSettingIsOff()
    {
        m_settings->setInAppBrowser(false);
        const QUrl page = m_server.url(QStringLiteral("/page"));
        QVERIFY(runSync(openLink(m_context, page)));
        QCOMPARE(m_outside, QList<QUrl>{page});
        QVERIFY(!browserWindow());
        // Mail links go to the mail program whatever the setting says.
        m_settings->setInAppBrowser(true);
        const QUrl mail(QStringLiteral("mailto:someone@example.org"));
        QVERIFY(runSync(openLink(m_context, mail)));
        QCOMPARE(m_outside, (QList<QUrl>{page, mail}));
        QVERIFY(!browserWindow());
    }

    void webLinkOpensInTheAppWindowWhenTheSettingIsOn()
    {
        m_settings->setInAppBrowser(true);
        const QUrl page = m_server.url(QStringLiteral("/page"));
        QWidget *window = open(page);
        QVERIFY(window);
        QVERIFY(m_outside.isEmpty());
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Loopback page 🦊"));
        auto *view = window->findChild<QWebEngineView *>(QStringLiteral("browser-view"));
        QVERIFY(view);
        QVERIFY(view->page()->profile()->isOffTheRecord());
        // The page's request carries nothing of the app's sign-in.
        const QList<FakeRequest> asked = m_server.requests("GET", QStringLiteral("/page"));
        QCOMPARE(asked.size(), 1);
        QVERIFY(!asked.first().hasHeader("Authorization"));
        QVERIFY(!asked.first().hasHeader("Cookie"));

        auto *back = window->findChild<QToolButton *>(QStringLiteral("browser-back"));
        auto *forward = window->findChild<QToolButton *>(QStringLiteral("browser-forward"));
        QVERIFY(!back->isEnabled());
        // Loaded as a person would by a link (a script's navigation without a
        // gesture is one Chromium's back skips).
        view->load(m_server.url(QStringLiteral("/second")));
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Second page"));
        QTRY_VERIFY(back->isEnabled());
        const QUrl second = m_server.url(QStringLiteral("/second"));
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(view->url(), page);
        QTRY_VERIFY(forward->isEnabled());
        QTest::mouseClick(forward, Qt::LeftButton);
        QTRY_COMPARE(view->url(), second);

        QTest::mouseClick(window->findChild<QToolButton *>(QStringLiteral("browser-copy")), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), second.toString());
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("browser-open-outside")),
                          Qt::LeftButton);
        QCOMPARE(m_outside, QList<QUrl>{second});

        QPointer<QWidget> alive(window);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!alive);
    }

    void failedPageSaysSoAndRetries()
    {
        m_settings->setInAppBrowser(true);
        m_server.stopListening();
        QWidget *window = open(m_server.url(QStringLiteral("/page")));
        QVERIFY(window);
        QTRY_VERIFY(window->findChild<QWidget *>(QStringLiteral("browser-failure")));
        QWidget *failure = window->findChild<QWidget *>(QStringLiteral("browser-failure"));
        QTRY_VERIFY(failure->isVisible());
        QVERIFY(m_server.resumeListening());
        auto *retry = failure->findChild<QPushButton *>(QStringLiteral("error-state-retry"));
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Loopback page 🦊"));
        QTRY_VERIFY(!failure->isVisible());
    }

    // Like every window of the app, the browser goes while the passcode
    // lock is up, and one opened then does not show over it.
    void followsThePasscodeLock()
    {
        m_settings->setInAppBrowser(true);
        QPointer<QWidget> before(open(m_server.url(QStringLiteral("/page"))));
        QVERIFY(before);
        QWidget app;
        app.resize(400, 300);
        app.show();
        auto *gate = new LockGate(new QWidget, true, std::make_shared<PasscodeLock>(), &app);
        QVERIFY(gate->locked());
        QVERIFY(before && !before->isVisible());
        QVERIFY(runSync(openLink(m_context, m_server.url(QStringLiteral("/second")))));
        QTRY_VERIFY(!browserWindow());
        delete gate;
    }

    void windowLooksFinishedInBothThemes_data() { addThemeAndWidthRows(1000, 520); }
    void windowLooksFinishedInBothThemes()
    {
        QFETCH(bool, dark);
        QFETCH(int, width);
        AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
        m_settings->setInAppBrowser(true);
        QWidget *window = open(m_server.url(QStringLiteral("/page?name=") + QString(40, QLatin1Char('x'))));
        QVERIFY(window);
        window->resize(width, 480);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Loopback page 🦊"));
        QVERIFY(saveScreenShot(window, QStringLiteral("in_app_browser_%1").arg(QTest::currentDataTag())));
    }
};

// Chromium frees some of its objects through a base without a virtual
// destructor of the size the sanitizer expects; that is its own business.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

// The web engine needs its shared context asked for before the application
// object exists, as the program does.
int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    TestInAppBrowser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_in_app_browser.moc"
