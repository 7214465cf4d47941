// Web links opened through openLink: in the app's own browser window (a module
// over Qt WebEngine, opened on first use) when "Open links in the app" is on,
// in the desktop's browser when it is off, against pages served on loopback.
#include "FakeServer.h"
#include "ScreenShot.h"
#include "TestUtil.h"
#include "core/AppLock.h"
#include "core/config/AppSettings.h"
#include "core/net/ProxyState.h"
#include "core/text/LinkOpener.h"
#include "features/auth/LockGate.h"
#include "services/session/PasscodeLock.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtNetwork/QAuthenticator>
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

// Where the page's spot for the element of that id lies, in the view.
QPoint centreOf(QWebEngineView *view, const QString &id)
{
    auto answer = std::make_shared<QVariant>();
    view->page()->runJavaScript(QStringLiteral("(() => { const r = document.getElementById('%1')"
                                               ".getBoundingClientRect(); return [r.x + r.width / 2, "
                                               "r.y + r.height / 2]; })()")
                                    .arg(id),
                                [answer](const QVariant &value) { *answer = value; });
    if (!QTest::qWaitFor([&answer] { return answer->isValid(); }))
        return {};
    const QVariantList xy = answer->toList();
    return QPoint(xy.value(0).toInt(), xy.value(1).toInt());
}

// A person's click on the element: a gesture, as Chromium counts them.
void clickElement(QWebEngineView *view, const QString &id)
{
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centreOf(view, id));
}

// Records what reaches the desktop's opener past the app.
class DesktopOpener : public QObject {
    Q_OBJECT
public:
    DesktopOpener()
    {
        for (const char *scheme : {"ssh", "mailto", "tel"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~DesktopOpener() override
    {
        for (const char *scheme : {"ssh", "mailto", "tel"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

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
        m_server.route(
            "GET", "/links",
            htmlPage(QStringLiteral("Links"),
                     QStringLiteral("<p><a id='ssh' href='ssh://example.org/'>Shell</a></p>"
                                    "<p><a id='mail' href='mailto:someone@example.org'>Mail</a></p>"
                                    "<p><a id='blank' href='/second' target='_blank'>Elsewhere</a></p>")));
        // Scripts that try, with no click, to reach other applications and
        // to open windows; the title says when they have had their turn.
        m_server.route(
            "GET", "/scripted",
            htmlPage(
                QStringLiteral("Scripted"),
                QStringLiteral("<p><a id='mail' href='mailto:someone@example.org'>Mail</a></p><script>"
                               "for (const n of [1, 2, 3]) location = 'tel:+4930123456' + n;"
                               "window.open('/second'); window.open('data:text/html,<title>Data</title>');"
                               "setTimeout(() => { document.title = 'Tried'; }, 300);</script>")));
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

    // A click on a page hands nothing to the desktop on its own: mail links
    // go through the app's link opening, other schemes are refused, and
    // "Open in browser" keeps to the app's schemes too.
    void pagesHandNoSchemeToTheDesktop()
    {
        m_settings->setInAppBrowser(true);
        DesktopOpener desktop;
        QWidget *window = open(m_server.url(QStringLiteral("/links")));
        QVERIFY(window);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Links"));
        auto *view = window->findChild<QWebEngineView *>(QStringLiteral("browser-view"));
        clickElement(view, QStringLiteral("ssh"));
        clickElement(view, QStringLiteral("mail"));
        // The clicks are handled in order: once the mail link is through,
        // the shell link has had its turn.
        QTRY_COMPARE(m_outside, QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org"))});
        QCOMPARE(desktop.urls, QList<QUrl>());
        QCOMPARE(view->url(), m_server.url(QStringLiteral("/links")));

        m_outside.clear();
        view->load(QUrl(QStringLiteral("data:text/html,<title>Data</title>")));
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Data"));
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("browser-open-outside")),
                          Qt::LeftButton);
        QCOMPARE(m_outside, QList<QUrl>());
    }

    // What a page's script does on its own reaches no other application and
    // opens no window; the click that follows still works.
    void scriptsOpenNothingWithoutAClick()
    {
        m_settings->setInAppBrowser(true);
        DesktopOpener desktop;
        const QUrl scripted = m_server.url(QStringLiteral("/scripted"));
        QWidget *window = open(scripted);
        QVERIFY(window);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Tried"));
        auto *view = window->findChild<QWebEngineView *>(QStringLiteral("browser-view"));
        clickElement(view, QStringLiteral("mail"));
        QTRY_VERIFY(!m_outside.isEmpty());
        QCOMPARE(m_outside, QList<QUrl>{QUrl(QStringLiteral("mailto:someone@example.org"))});
        QCOMPARE(desktop.urls, QList<QUrl>());
        QCOMPARE(view->url(), scripted);
        QCOMPARE(window->windowTitle(), QStringLiteral("Tried"));
    }

    // A link that asks for a window of its own opens after its page, and
    // Back returns there.
    void newWindowLinkKeepsTheHistory()
    {
        m_settings->setInAppBrowser(true);
        const QUrl links = m_server.url(QStringLiteral("/links"));
        QWidget *window = open(links);
        QVERIFY(window);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Links"));
        auto *view = window->findChild<QWebEngineView *>(QStringLiteral("browser-view"));
        clickElement(view, QStringLiteral("blank"));
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Second page"));
        QCOMPARE(browserWindow(), window);
        auto *back = window->findChild<QToolButton *>(QStringLiteral("browser-back"));
        QTRY_VERIFY(back->isEnabled());
        QTest::mouseClick(back, Qt::LeftButton);
        QTRY_COMPARE(view->url(), links);
        QTRY_COMPARE(window->windowTitle(), QStringLiteral("Links"));
    }

    // Behind an HTTP proxy that asks for a password the page answers with
    // the stored one, once; behind a SOCKS5 proxy with a password (which
    // the engine cannot give) a link opens in the desktop's browser, outside
    // the proxy, only when the person says so.
    void proxyWithAPassword()
    {
        m_settings->setInAppBrowser(true);
        const QUrl page = m_server.url(QStringLiteral("/page"));
        QWidget *window = open(page);
        QVERIFY(window);
        auto *view = window->findChild<QWebEngineView *>(QStringLiteral("browser-view"));
        auto direct = qScopeGuard([] { ProxyState::setCurrent(std::nullopt); });
        ProxyState::setCurrent(ProxyConfig(true, ProxyConfig::typeHttp, QStringLiteral("proxy.example"), 3128,
                                           QStringLiteral("proxyuser"), QStringLiteral("pr0xy-Pass")));
        QAuthenticator other;
        emit view->page()->proxyAuthenticationRequired(page, &other, QStringLiteral("elsewhere.example"));
        QCOMPARE(other.user(), QString());
        QAuthenticator asked;
        emit view->page()->proxyAuthenticationRequired(page, &asked, QStringLiteral("proxy.example"));
        QCOMPARE(asked.user(), QStringLiteral("proxyuser"));
        QCOMPARE(asked.password(), QStringLiteral("pr0xy-Pass"));
        QAuthenticator again;
        emit view->page()->proxyAuthenticationRequired(page, &again, QStringLiteral("proxy.example"));
        QCOMPARE(again.user(), QString());
        closeBrowsers();

        ProxyState::setCurrent(ProxyConfig(true, ProxyConfig::typeSocks5, QStringLiteral("127.0.0.1"), 1080,
                                           QStringLiteral("user"), QStringLiteral("secret")));
        // As the app plugs it in.
        LinkOpener::instance().appBrowserShutOut = &ProxyState::socks5WithCredentialsInUse;
        auto noProxyCheck = qScopeGuard([] { LinkOpener::instance().appBrowserShutOut = nullptr; });
        QVERIFY(!runSync(openLink(m_context, page)));
        QCOMPARE(m_outside, QList<QUrl>());
        QList<QUrl> questions;
        bool answer = false;
        LinkOpener::instance().confirmOutsideProxy = [&](QWidget *, const QUrl &url) -> QCoro::Task<bool> {
            questions.append(url);
            co_return answer;
        };
        auto noQuestion = qScopeGuard([] { LinkOpener::instance().confirmOutsideProxy = nullptr; });
        QVERIFY(!runSync(openLink(m_context, page)));
        QCOMPARE(m_outside, QList<QUrl>());
        answer = true;
        QVERIFY(runSync(openLink(m_context, page)));
        QCOMPARE(questions, (QList<QUrl>{page, page}));
        QCOMPARE(m_outside, QList<QUrl>{page});
        QVERIFY(!browserWindow());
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
        QWebEnginePage *page = before->findChild<QWebEngineView *>(QStringLiteral("browser-view"))->page();
        QVERIFY(!page->isAudioMuted());
        QWidget app;
        app.resize(400, 300);
        app.show();
        auto *gate = new LockGate(new QWidget, true, std::make_shared<PasscodeLock>(), &app);
        QVERIFY(gate->locked());
        QVERIFY(before && !before->isVisible());
        // Its sound and its scripts stop too.
        QVERIFY(page->isAudioMuted());
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen);
        QVERIFY(runSync(openLink(m_context, m_server.url(QStringLiteral("/second")))));
        QTRY_VERIFY(!browserWindow());
        delete gate;
        QVERIFY(!AppLock::instance().locked());
        QVERIFY(!page->isAudioMuted());
        QCOMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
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

    // Last: the program's loop ends. A window still open goes with it,
    // before the application object and the engine under it, hidden too (as
    // under the lock), which the quit does not close.
    void aWindowOpenAtTheQuitGoesWithIt()
    {
        m_settings->setInAppBrowser(true);
        QPointer<QWidget> window(open(m_server.url(QStringLiteral("/page"))));
        QVERIFY(window);
        window->hide();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window);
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
