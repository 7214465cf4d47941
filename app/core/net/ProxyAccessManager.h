#pragma once

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <chrono>
#include <vector>

class OriginQueue;
class QTimer;

// The app's HTTP client: a QNetworkAccessManager that asks the process-wide
// proxy setting for every new connection, gives each secure request the trust
// of the certificate pinning (and checks the peer chain of a pinned handshake
// against the anchors before anything is sent), and fails a request whose
// connection is not open within the connection time-out. A redirect that
// would cross between pinned and unpinned trust is refused. Made through
// NetworkFactory::createManager.
class ProxyAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    // Reply properties: the request was pinned; the pinned chain was refused;
    // the connection was not open in time.
    static constexpr const char *pinnedProperty = "kestranoPinned";
    static constexpr const char *pinRefusedProperty = "kestranoPinRefused";
    static constexpr const char *connectTimedOutProperty = "kestranoConnectTimedOut";
    static constexpr const char *uploadCountedProperty = "kestranoUploadCounted";

    explicit ProxyAccessManager(QObject *parent = nullptr);
    ~ProxyAccessManager() override;

    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

    // Connections Qt started opening that are not up yet, each still timed.
    int openingsTimed() const { return static_cast<int>(m_openings.size()); }
    // Ends every timed opening as its time-out would, so tests can let the
    // connection time-out pass without waiting for it.
    void expireOpenings();

    // Whether the request has left, that is no longer waits for a
    // connection; requestLeft tells when one does later.
    static bool hasLeft(const QNetworkReply *reply);

signals:
    void requestLeft(QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData = nullptr) override;

private:
    // A connection Qt started opening, as told to one reply, with its timer.
    struct Opening {
        QPointer<QNetworkReply> reply;
        QUrl url; // of the reply told, which may be gone when the opening ends
        QTimer *timer = nullptr;
    };

    void armConnectTimer(QNetworkReply *reply);
    void startOpening(QNetworkReply *reply);
    void openingTimedOut(QTimer *timer);
    void openingUp(QNetworkReply *reply);
    void openingsEnded(QNetworkReply *reply);
    void checkPinnedChain(QNetworkReply *reply);
    static bool isMultiplexed(const QNetworkReply *reply);
    static void guardRedirect(QNetworkReply *reply, bool pinned, const QUrl &target);

    std::chrono::milliseconds m_connectTimeout;
    OriginQueue *m_queue;
    // In the order Qt started them.
    std::vector<Opening> m_openings;
};
