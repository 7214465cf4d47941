#pragma once

#include <QCoro/QCoroTask>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class ApiService;
class AppSettings;
class CallLog;
class ChatFolders;
class ChatsStore;
class LinkService;
class PeopleService;
class Reports;
class ScheduledMessages;
class SearchService;
class SecretChatOpener;
class Translation;
class DownloadsStore;
class DriveService;
class GroupAdmin;
class ChannelService;
class TokenStorage;
class WebSocketService;
class SessionService;
class StickersStore;
class StoryFeed;
class StoryQuotes;
class StoryUploads;
class SettingsService;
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
    ~AppScope() override;

    // The scope of the running app (set by the root object); screens call it
    // with themselves so a scope above them in the tree wins.
    static AppScope *of(QWidget *widget = nullptr);
    static void setCurrent(AppScope *scope);
    // Puts the scope on a widget so everything below it finds it, until the
    // scope goes (widgets may outlive it and still look it up as they close).
    void attach(QWidget *widget);
    // Whether the input method may learn from what is typed into a field
    // here: false while the incognito-keyboard switch of the scope above it
    // is on; true without a scope.
    static bool imeLearningAllowed(QWidget *context);

    TokenStorage *tokens() const { return m_tokens; }
    ApiService *api() const { return m_api; }
    WebSocketService *ws() const { return m_ws; }
    AppSettings *settings() const;
    ChatsStore *store() const { return m_store; }
    // What a call placed from a screen talks through.
    CallEntry::Links callLinks() const;
    // Sign-in, sign-out, account switch and session end.
    SessionService *session() const { return m_session; }
    // The stories of the account the session serves (none without a session).
    StoryFeed *storyFeed() const;
    StoryUploads *storyUploads() const;
    StoryQuotes *storyQuotes() const;
    // The settings of the signed-in account (none while signed out); a new
    // one for every account.
    SettingsService *accountSettings() const;
    // The active account's group and channel administration (none without a
    // session); screens ask again after every wait, since an account change
    // drops it.
    GroupAdmin *groupAdmin() const;
    // The active account's channels and communities, dropped like the above.
    ChannelService *channels() const;
    // The downloaded-files list of the signed-in account.
    DownloadsStore *downloads() const { return m_downloads; }
    // Points the list at the active account and reads it (also at start).
    QCoro::Task<> loadDownloads();
    // The signed-in account's cloud drive, made on first use and dropped
    // (with its upload queue) when the account is signed out or switched.
    DriveService *drive();
    // The drive only when something already made it (none otherwise).
    DriveService *driveIfMade() const;

    // ---- the domain services of the active account -------------------------
    // Each reaches the server through the API client and patches chats
    // through the store; an answer asked for before an account change is
    // dropped (services/chats/DomainService.h).
    PeopleService *people() const { return m_people; }
    ChatFolders *folders() const { return m_folders; }
    SearchService *search() const { return m_search; }
    LinkService *links() const { return m_links; }
    CallLog *callLog() const { return m_callLog; }
    SecretChatOpener *secretChatOpener() const { return m_secretChatOpener; }
    ScheduledMessages *scheduled() const { return m_scheduled; }
    Translation *translation() const { return m_translation; }
    Reports *reports() const { return m_reports; }
    StickersStore *stickers() const { return m_stickers; }
    // A domain service of the scope above a widget; null without a scope.
    template <typename T> static T *serviceOf(QWidget *widget, T *(AppScope::*service)() const)
    {
        AppScope *scope = of(widget);
        return scope ? (scope->*service)() : nullptr;
    }
    // (end of the domain services)

private:
    void dropDrive();

    // The root object owns these for the life of the process.
    TokenStorage *m_tokens;
    ApiService *m_api;
    WebSocketService *m_ws;
    // Asked by every field that takes the focus, the last ones while the
    // root object takes its services down.
    QPointer<AppSettings> m_settings;
    ChatsStore *m_store;
    SessionService *m_session;
    DownloadsStore *m_downloads;

    // The domain services; the scope owns them.
    PeopleService *m_people;
    ChatFolders *m_folders;
    SearchService *m_search;
    LinkService *m_links;
    CallLog *m_callLog;
    SecretChatOpener *m_secretChatOpener;
    ScheduledMessages *m_scheduled;
    Translation *m_translation;
    Reports *m_reports;
    StickersStore *m_stickers;
    QPointer<DriveService> m_drive;
    QList<QPointer<QWidget>> m_attached;
};
