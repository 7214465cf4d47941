#include "BrowserPage.h"

#include "core/net/ProxyState.h"

#include <QtNetwork/QAuthenticator>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEngineSettings>

namespace {

bool isHandedToTheApp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

} // namespace

BrowserPage::BrowserPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // Chromium's own default hands a scheme it does not know to the desktop
    // on a click, past the app's rule of which schemes may leave it.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(this, &QWebEnginePage::newWindowRequested, this, &BrowserPage::openHere);
    connect(this, &QWebEnginePage::loadingChanged, this, &BrowserPage::onLoading);
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this, &BrowserPage::answerProxy);
}

QWebEnginePage *BrowserPage::createWindow(WebWindowType)
{
    // No page of its own: the request comes to openHere instead. Handing
    // this page back would swap its contents for the new ones and lose the
    // history that leads here.
    return nullptr;
}

void BrowserPage::openHere(QWebEngineNewWindowRequest &request)
{
    const QUrl url = request.requestedUrl();
    if (url.isValid() && !url.isEmpty())
        load(url);
}

void BrowserPage::onLoading(const QWebEngineLoadingInfo &info)
{
    // The engine refuses every address of another application and reports
    // its load as stopped; mail and phone links go on through the app.
    const bool refused = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus ||
                         info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
    if (refused && isHandedToTheApp(info.url()))
        emit externalLinkRequested(info.url());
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
