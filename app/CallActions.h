#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveCall;
class AppScope;
class CallNotifications;
class ChatsStore;
class IncomingCallScreen;
class SecretChats;
class TokenStorage;

// The root object's share of calls: what each call action does (the buttons
// and clicks of a call notification), the notification of a call that rings
// while the app is away, the full-window ring shown when such a notification
// is clicked, and the silencing of a ring once the call is taken here. Every
// handler runs on the UI thread and returns at once. While the app is locked
// a call may ring, but "answer" and "open" wait for the unlock: the window
// comes forward to the lock screen and the action runs once it goes, when
// the call still rings.
class CallActions : public QObject {
    Q_OBJECT
public:
    CallActions(AppScope *scope, CallNotifications *notifications, QObject *parent = nullptr);
    ~CallActions() override;

    // "answer", "open", "decline", "hangup", "push", "call_end"; others are
    // ignored.
    void onCallAction(const QString &action, const QJsonObject &payload);
    // The full-window ring is laid over this widget.
    void setHost(QWidget *host);
    // Opens a chat for an account (set by the root object).
    std::function<void(const QString &chatId, const std::optional<QString> &accountUserId)> openChat;

    const std::optional<QJsonObject> &lockRing() const { return m_lockRing; }
    IncomingCallScreen *lockRingScreen() const { return m_ringScreen; }
    // The full-window ring ends by itself after this long (60 s).
    void setLockRingTimeout(std::chrono::milliseconds timeout) { m_lockRingTimer.setInterval(timeout); }
    // How long an action on a secret call waits for its ring to reach this
    // device (10 s), looking every 200 ms.
    void setSecretRingWait(std::chrono::milliseconds wait) { m_secretRingWait = wait; }

signals:
    void lockRingChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onStoreChanged();
    void ringInBackground();
    // The same for a secret call: its notification names the secret chat
    // and goes when the ring ends.
    void ringSecretInBackground();
    void watchLockRing();
    void onCurrentCall();
    void silenceRing();
    void showLockRing(const QJsonObject &payload, bool settled);
    void settleLockRing(const QJsonObject &payload);
    QCoro::Task<> settleLockRingAfter(QCoro::Task<> wait, QJsonObject payload);
    bool holdWhileLocked(const QString &action, const QJsonObject &payload);
    void bringForward();
    void endLockRing();
    bool stillRings(const QJsonObject &payload) const;
    QCoro::Task<> secretAction(QString action, QJsonObject payload);
    // Whether the secret chat's ring is here, after a sync and up to the
    // secret ring wait of looking again.
    QCoro::Task<bool> secretRingArrives(QPointer<SecretChats> engine, QString secretChatId);
    void answer(const QJsonObject &payload);
    void decline(const QString &callId, const QJsonObject &payload);
    void hangUp(const QString &callId);
    void open(const QString &callId, const QJsonObject &payload);
    bool forOtherAccount(const QJsonObject &payload) const;
    ChatsStore *store() const;

    QPointer<AppScope> m_scope;
    CallNotifications *m_notifications;
    QPointer<QWidget> m_host;
    std::optional<QJsonObject> m_lockRing;
    bool m_lockRingLive = false;
    QTimer m_lockRingTimer;
    IncomingCallScreen *m_ringScreen = nullptr;
    QString m_backgroundRungCallId;
    // The secret ring whose notification shows ("" when none).
    QString m_secretRing;
    QString m_secretRingSeen;
    std::weak_ptr<ActiveCall> m_watchedCall;
    QMetaObject::Connection m_watchedChanged;
    QString m_silencedCallId;
    std::chrono::milliseconds m_secretRingWait{10000};
};
