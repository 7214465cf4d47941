#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <map>
#include <vector>

class QNetworkReply;
class QUrl;

// Which requests of one HTTP client are carried to their origin and which
// still wait for a connection. Over HTTP/1.1 Qt carries at most six requests
// at a time to one origin and starts the waiting ones in the order they were
// made as running ones end; over HTTP/2 one connection carries them all at
// once. The reply itself cannot always tell: Qt announces a request that went
// out with a head only, or with body bytes, but says nothing when it sends a
// head followed by an empty body that cannot be sent twice (a bodyless POST
// or DELETE), nor when it opens an HTTP/2 stream without a body, so such a
// request would never be seen to leave. A request counts as carried only
// while a connection to its origin is up and none is still being opened, so
// the time a connection takes to open is never counted as the request's.
class OriginQueue : public QObject {
    Q_OBJECT
public:
    // How many requests Qt carries to one origin at once over HTTP/1.1.
    static constexpr int kCarriedAtOnce = 6;

    explicit OriginQueue(QObject *parent = nullptr);

    // A request made now; it leaves once a connection to its origin is up
    // and fewer than kCarriedAtOnce others to it are running (or the
    // connection carries every request at once).
    void add(QNetworkReply *reply);
    // Whether the request has left (it was carried at once, or a running
    // one ended and made room for it).
    static bool hasLeft(const QNetworkReply *reply);

    // Qt started opening a connection to the url's origin; one such opening
    // ended (up, failed or given up).
    void openingStarted(const QUrl &url);
    void openingEnded(const QUrl &url);
    // A connection to the reply's origin was seen up; `multiplexed` when it
    // carries every request at once.
    void connectionUp(QNetworkReply *reply, bool multiplexed);

signals:
    // The request no longer waits for a connection.
    void left(QNetworkReply *reply);

private:
    struct Origin {
        // The running requests in the order they were made.
        std::vector<QPointer<QNetworkReply>> running;
        // Connections still being opened.
        int openings = 0;
        bool up = false;
        bool multiplexed = false;
    };

    void ended(const QString &origin, QNetworkReply *reply);
    void letLeave(const QString &origin);
    void forgetIfIdle(const QString &origin);

    std::map<QString, Origin> m_origins;
};
