#pragma once

#include <QCoro/QCoroTask>

#include <QtCore/QObject>
#include <QtCore/QPointer>

class ApiService;
class AppSettings;
class ChatsStore;
class DownloadsStore;
class GroupAdmin;
class TokenStorage;
class WebSocketService;
class SessionService;
class QWidget;
namespace CallEntry {
struct Links;
}

// The services of the running app, handed to every screen. The root object
// owns the services; screens only borrow them for their own life.
class AppScope : public QObject {
    Q_OBJECT
public:
    AppScope(TokenStorage *tokens, ApiService *api, WebSocketService *ws, AppSettings *settings,
             ChatsStore *store, SessionService *session = nullptr, QObject *parent = nullptr);

    // The scope of the running app (set by the root object); screens call it
    // with themselves so a scope above them in the tree wins.
    static AppScope *of(QWidget *widget = nullptr);
    static void setCurrent(AppScope *scope);
    // Puts the scope on a widget so everything below it finds it.
    void attach(QWidget *widget);

    TokenStorage *tokens() const { return m_tokens; }
    ApiService *api() const { return m_api; }
    WebSocketService *ws() const { return m_ws; }
    AppSettings *settings() const { return m_settings; }
    ChatsStore *store() const { return m_store; }
    // What a call placed from a screen talks through.
    CallEntry::Links callLinks() const;
    // Sign-in, sign-out, account switch and session end.
    SessionService *session() const { return m_session; }
    // The active account's group and channel administration (none without a
    // session); screens ask again after every wait, since an account change
    // drops it.
    GroupAdmin *groupAdmin() const;
    // The downloaded-files list of the signed-in account.
    DownloadsStore *downloads() const { return m_downloads; }
    // Points the list at the active account and reads it (also at start).
    QCoro::Task<> loadDownloads();

private:
    // The root object owns these for the life of the process.
    TokenStorage *m_tokens;
    ApiService *m_api;
    WebSocketService *m_ws;
    AppSettings *m_settings;
    ChatsStore *m_store;
    SessionService *m_session;
    DownloadsStore *m_downloads;
};
