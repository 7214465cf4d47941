#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <chrono>

class QNetworkAccessManager;
class QNetworkRequest;
class QWebSocket;

// The one place where the app's HTTP clients and WebSockets are made, so that
// none of them escapes the user's proxy setting or the trust choice of the
// certificate pinning:
// - the proxy is chosen per new connection from ProxyState::current() (a SOCKS5
//   proxy resolves host names itself; an HTTP proxy is asked for a CONNECT
//   tunnel), so a change of the setting applies to the next connection;
// - a secure connection to a pinned host trusts the pinned anchors only; any
//   other uses the system trust store (plus extra CAs that tests add);
// - opening a connection (proxy exchange and TLS handshake included) fails
//   after the connection time-out (15 seconds).
// Everything runs on the UI thread.
class NetworkFactory : public QObject {
    Q_OBJECT
public:
    static NetworkFactory &instance();

    // Installs the process-wide proxy choice as Qt's application proxy
    // factory, so that even a socket made outside this factory follows the
    // proxy setting. Called once at start, after ProxyState::load.
    void install();

    // A new HTTP client: a QNetworkAccessManager whose every request gets the
    // proxy, trust and connection time-out above. The caller owns it (or its
    // parent does). This is the only way the app makes HTTP clients.
    QNetworkAccessManager *createManager(QObject *parent = nullptr);

    // Sets the proxy and the TLS trust of a socket for opening url. Call it
    // right before each open(), since the proxy setting may have changed.
    void configure(QWebSocket &socket, const QUrl &url);
    // configure(), then opens the socket, aborting it when the connection is
    // not up within the connection time-out.
    void open(QWebSocket &socket, const QNetworkRequest &request);

    // The proxy a new connection to url goes through (NoProxy for direct).
    QNetworkProxy proxyFor(const QUrl &url) const;
    // base with the trust of a secure connection to url made now: the pinned
    // anchors only when wouldPin(url), else the system trust store (with the
    // extra CAs). Other TLS choices of base are kept.
    QSslConfiguration sslConfigurationFor(const QUrl &url,
                                          QSslConfiguration base = QSslConfiguration::defaultConfiguration()) const;
    // base with the pinned anchors as its only trust (pinned), else with the
    // system trust store and the extra CAs.
    QSslConfiguration withTrust(bool pinned, QSslConfiguration base) const;
    // True when a secure connection to url made now would be pinned: the
    // host is pinned now and no HTTP proxy is in use (an HTTP proxy tunnel
    // runs with the system trust store).
    bool wouldPin(const QUrl &url) const;

    // The port a connection to url uses: its explicit port, else 443 for
    // "https" and "wss", 80 for anything else.
    static int connectPort(const QUrl &url);

    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    // Tests shorten it; the certificate-pinning fetch uses its own.
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

    // Extra CAs trusted beside the system trust store (tests: the fake
    // server's throw-away CA). They never join the pinned anchors.
    void addTrustedCa(const QList<QSslCertificate> &certificates);
    void clearTrustedCas();
    QList<QSslCertificate> extraTrustedCas() const { return m_extraCas; }

private:
    NetworkFactory() = default;

    std::chrono::milliseconds m_connectTimeout{15000};
    QList<QSslCertificate> m_extraCas;
};
