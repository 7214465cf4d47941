#pragma once

#include "core/AppLifecycle.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ApiService;
class DesktopNotifier;
class PushService;
struct PushTarget;
class CallActions;
struct StorageTarget;
class AppFrame;
class AppScope;
class AppSettings;
class ChatsStore;
class PasscodeLock;
class SessionService;
class TokenStorage;
class UpdatePrompter;
class QTimer;
class WebSocketService;
class QWidget;

// The root of the running app: creates every long-lived service once, wires
// them together, hands them to the screens through AppScope and owns them for
// the life of the process. It also ends a session the server refused.
class KestranoApp : public QObject {
    Q_OBJECT
public:
    KestranoApp(bool lockedAtStart, QWidget *container, QObject *parent = nullptr);
    ~KestranoApp() override;

    TokenStorage *tokens() const { return m_tokens; }
    ApiService *api() const { return m_api; }
    WebSocketService *ws() const { return m_ws; }
    AppSettings *settings() const { return m_settings; }
    ChatsStore *store() const { return m_store; }
    SessionService *session() const { return m_session; }
    AppScope *scope() const { return m_scope; }
    AppFrame *frame() const { return m_frame; }
    DesktopNotifier *notifier() const { return m_notifier; }
    CallActions *callActions() const { return m_callActions; }
    PushService *push() const { return m_push; }

    // Where an opened notification leads: the chat, after switching to the
    // stored account it was made for (nothing when that account is gone).
    // While the passcode lock is on, and when it came on during one of the
    // waits, the target is held and opened after the unlock; a later target
    // replaces a held one.
    QCoro::Task<> openPushTarget(PushTarget target);
    void openStorageTarget(const StorageTarget &target);
    QCoro::Task<> openStorageTargetNow(StorageTarget target);
    // "reply" or "read" from a notification, as the account it was made for;
    // true once done, false when it failed (nothing happens, and true, when
    // that account is no longer stored here). Refused (false) while the
    // passcode lock is on: the lock is read when the action arrives, since
    // it may have come on after the notification showed.
    QCoro::Task<bool> onMessageAction(QString action, PushTarget target, std::optional<QString> input);
    bool locked() const;

private:
    void onLifecycle(int state);
    void offerUpdate();
    void wireNotifications();
    // Waits, at most 10 seconds, while the store loads its first chat list.
    QCoro::Task<> settled();
    void wireCalls();
    // Keeps the reopening of a notification's target for the unlock when
    // the app is locked now (true), else false.
    bool holdWhileLocked(std::function<void()> reopen);
    void openHeld();

    TokenStorage *m_tokens = nullptr;
    ApiService *m_api = nullptr;
    WebSocketService *m_ws = nullptr;
    AppSettings *m_settings = nullptr;
    ChatsStore *m_store = nullptr;
    SessionService *m_session = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    CallActions *m_callActions = nullptr;
    PushService *m_push = nullptr;
    AppScope *m_scope = nullptr;
    AppFrame *m_frame = nullptr; // owned by the container widget
    UpdatePrompter *m_updates = nullptr;
    QTimer *m_updateTimer = nullptr;
    AppLifecycle::State m_lastState = AppLifecycle::State::Resumed;
    std::shared_ptr<PasscodeLock> m_passcodes;
    std::function<void()> m_heldOpen;
};
