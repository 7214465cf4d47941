#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <chrono>
#include <memory>
#include <optional>

class ChatsStore;
class QTimer;

// One reading of the device's position.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double accuracy = 0;
    std::optional<double> heading; // only when above zero
};

// Where the device's position comes from: the system's positioning service,
// or a source a test gives.
class PositionSource {
public:
    virtual ~PositionSource() = default;
    // The current position; raises when it cannot be read.
    virtual QCoro::Task<LocationFix> current() = 0;
};

// Keeps the user's own live locations current: every 20 seconds while the
// app is in the foreground it reads the position and sends it as an update
// of the message, until the sharing time ends, the user stops it, the server
// refuses the message for good, or the account changes (sign-out and account
// switch reset the store, and sharing stops with it). While the window is
// closed to the tray nothing is sent.
class LiveLocationSharer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{20000};
    // Below this distance an update waits until 120 seconds after the last one.
    static constexpr double kMinMoveMetres = 25;
    static constexpr std::chrono::seconds kStillResend{120};

    static LiveLocationSharer &instance();

    // What the sheet that starts sharing says, matching what happens here.
    static QString sheetText();

    void setPositionSource(std::shared_ptr<PositionSource> source);
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    void setStillResend(std::chrono::milliseconds still) { m_stillResend = still; }

    // Starts keeping an own live location message current; nothing for a
    // message that is not live or already kept.
    void start(ChatsStore *store, const Message &message);
    void stop(const QString &messageId);
    void stopAll();
    bool sharing(const QString &messageId) const { return m_running.contains(messageId); }

    // The end of a live location's sharing, or none.
    static std::optional<QDateTime> liveUntilOf(const Message &message);
    static double distanceMetres(double lat1, double lon1, double lat2, double lon2);

signals:
    void updateSent(const QString &messageId);

private:
    struct Running {
        QPointer<ChatsStore> store;
        QString chatId;
        QDateTime until;
        double latitude = 0;
        double longitude = 0;
        QElapsedTimer sinceSent;
        bool busy = false;
        QTimer *timer = nullptr;
    };

    LiveLocationSharer() = default;
    QCoro::Task<> tick(QString messageId);

    std::shared_ptr<PositionSource> m_source;
    std::chrono::milliseconds m_interval = kInterval;
    std::chrono::milliseconds m_stillResend = kStillResend;
    QHash<QString, std::shared_ptr<Running>> m_running;
    QHash<ChatsStore *, QMetaObject::Connection> m_watched;
};
