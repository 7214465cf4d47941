#include "BrowserPage.h"

#include "core/net/ProxyState.h"

#include <QtNetwork/QAuthenticator>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>

namespace {

bool isHandedToTheApp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // The engine's default policy stays: an address of another application
    // is considered only when a person clicked it, and then reaches
    // acceptNavigationRequest, which keeps it from the desktop. A script that
    // sets such an address reaches nothing.
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openHere);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &BrowserPage::answerProxy);
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    // No page of its own: the request comes to openHere instead. Handing
    // this page back would swap its contents for the new ones and lose the
    // history that leads here.
    return nullptr;
}

bool BrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!isOtherApplication(url))
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    // Mail and phone links a person clicked go on through the app; nothing
    // else of another application leaves the page.
    if (type == NavigationTypeLinkClicked && isHandedToTheApp(url))
        emit externalLinkRequested(url);
    return false;
}

void BrowserPage::openHere(QWebEngineNewWindowRequest &request)
{
    // Only a window a person asked for, and only a web page: a frame's script
    // opens nothing on its own.
    const QUrl url = request.requestedUrl();
    const QString scheme = url.scheme().toLower();
    if (!request.isUserInitiated() || !url.isValid() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    load(url);
}

bool BrowserPage::isOtherApplication(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
           scheme != QLatin1String("data") && scheme != QLatin1String("about");
}

void BrowserPage::answerProxy(const QUrl &, QAuthenticator *authenticator, const QString &proxyHost)
{
    // Left unanswered, the request fails with the proxy's refusal.
    const std::optional<ProxyConfig> proxy = ProxyState::inUse();
    if (!proxy || proxy->type() != ProxyConfig::typeHttp || !proxy->hasCredentials() ||
        proxy->host().compare(proxyHost, Qt::CaseInsensitive) != 0 || m_proxiesAnswered.contains(proxyHost))
        return;
    m_proxiesAnswered.insert(proxyHost);
    authenticator->setUser(proxy->username().value_or(QString()));
    authenticator->setPassword(proxy->password().value_or(QString()));
}
