#pragma once

#include <QtCore/QSet>
#include <QtWebEngineCore/QWebEnginePage>

class QWebEngineNewWindowRequest;

// A page of the browser window. A web link a person opens in a new window or
// tab opens in the same page, after the one that asked, so Back returns to it.
// Addresses Chromium does not handle itself never reach the desktop from a
// page: mail and phone links a person clicked go through the app's own link
// opening (externalLinkRequested), everything else is refused. A proxy that asks for
// a password gets the one stored with the app's proxy setting.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile *profile, QObject *parent);

    // An address the engine hands to no page: another application's.
    static bool isOtherApplication(const QUrl &url);

signals:
    void externalLinkRequested(const QUrl &url);

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    void openHere(QWebEngineNewWindowRequest &request);
    void answerProxy(const QUrl &requestUrl, QAuthenticator *authenticator, const QString &proxyHost);

    // Proxies answered already: stored credentials refused once are not sent
    // again and again.
    QSet<QString> m_proxiesAnswered;
};
