#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <map>
#include <vector>

class QNetworkReply;

// Which requests of one HTTP client are carried to their origin and which
// still wait for a connection. Qt carries at most six requests at a time to
// one origin and starts the waiting ones in the order they were made as
// running ones end. The reply itself cannot tell: Qt announces a request
// that went out with a head only, or with body bytes, but says nothing when
// it sends a head followed by an empty body that cannot be sent twice (a
// bodyless POST or DELETE), so such a request would never be seen to leave.
class OriginQueue : public QObject {
    Q_OBJECT
public:
    // How many requests Qt carries to one origin at once.
    static constexpr int kCarriedAtOnce = 6;

    explicit OriginQueue(QObject *parent = nullptr);

    // A request made now; it leaves at once when fewer than kCarriedAtOnce
    // others to its origin are running.
    void add(QNetworkReply *reply);
    // Whether the request has left (it was carried at once, or a running
    // one ended and made room for it).
    static bool hasLeft(const QNetworkReply *reply);

signals:
    // The request no longer waits for a connection.
    void left(QNetworkReply *reply);

private:
    void ended(const QString &origin, QNetworkReply *reply);
    void letLeave(const QString &origin);

    // Per origin, the running requests in the order they were made.
    std::map<QString, std::vector<QPointer<QNetworkReply>>> m_running;
};
