#pragma once

#include "core/net/WsEvent.h"
#include "records/Call.h"

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QTimer>

#include <chrono>
#include <functional>
#include <optional>

class ApiService;
class CallRinger;

// Which call rings on this device, and which chats have a group call going
// on: the chat store's share of the calls. At most one call rings at a
// time; a call that arrives while the user is busy is turned away, and a
// call id that stopped ringing here never rings again.
class IncomingCalls : public QObject {
    Q_OBJECT
public:
    struct LiveCall {
        QString id;
        QString type;
        bool operator==(const LiveCall &) const = default;
    };

    // `myId` answers the signed-in user's id; `notify` tells the store's listeners.
    IncomingCalls(ApiService *api, std::function<std::optional<QString>()> myId, std::function<void()> notify,
                  QObject *parent = nullptr);
    ~IncomingCalls() override;

    const std::optional<Call> &incomingCall() const { return m_incoming; }
    // Does not notify: callers do.
    void setIncomingCall(const std::optional<Call> &call);
    void clearIncomingCall();
    // Stops the ring of that call here and, unless it is a group call (a
    // group call is declined on this device only), tells the server; a
    // failed request is not repeated.
    void decline(const QString &callId, bool group);
    // Tells the server this device left the call; failures are ignored.
    void leave(const QString &callId);
    void callStartedHere(const QString &callId);
    QCoro::Task<> catchUpRingingCall();
    QCoro::Task<> refreshLiveGroupCall(QString chatId);
    std::optional<LiveCall> liveCall(const QString &chatId) const;
    bool handled(const QString &callId) const { return m_handled.contains(callId); }

    // "call.started", "call.rejected", "call.ended", "call.accepted".
    void handleEvent(const WsEvent &event);
    // Sign-out or account switch: the ringing call stops and becomes handled.
    void reset();

    // Set by the root object.
    std::function<std::optional<QString>()> currentCallId;
    std::function<void(const QString &)> cancelCallNotification;

    CallRinger *ringer() const { return m_ringer; }
    void setRingTimeout(std::chrono::milliseconds timeout) { m_timer.setInterval(timeout); }

private:
    void offerIncomingCall(const Call &call);
    void tellServer(const QString &callId, bool leave);
    void onStarted(const QJsonObject &data);
    void onStopped(const QString &event, const QJsonObject &data);

    QPointer<ApiService> m_api;
    std::function<std::optional<QString>()> m_myId;
    std::function<void()> m_notify;
    std::optional<Call> m_incoming;
    QTimer m_timer;
    QSet<QString> m_handled;
    QHash<QString, LiveCall> m_liveCalls;
    CallRinger *m_ringer;
};
