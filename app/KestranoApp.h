#pragma once

#include "core/AppLifecycle.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <QCoro/QCoroTask>

#include <memory>

class ApiService;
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

private:
    void onLifecycle(int state);
    void offerUpdate();

    TokenStorage *m_tokens = nullptr;
    ApiService *m_api = nullptr;
    WebSocketService *m_ws = nullptr;
    AppSettings *m_settings = nullptr;
    ChatsStore *m_store = nullptr;
    SessionService *m_session = nullptr;
    AppScope *m_scope = nullptr;
    AppFrame *m_frame = nullptr; // owned by the container widget
    UpdatePrompter *m_updates = nullptr;
    QTimer *m_updateTimer = nullptr;
    AppLifecycle::State m_lastState = AppLifecycle::State::Resumed;
    std::shared_ptr<PasscodeLock> m_passcodes;
};
