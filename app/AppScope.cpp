/*
 * Gathers the services of the running app in one object and lets a widget find it by walking up
 * its parents, with a process-wide current scope as the fallback. The domain services are built
 * once as children of the scope, while the drive is made on demand and thrown away when the store
 * reports a reset. The same signal reloads the downloads list for the account that is active by
 * then. Getters that go through the session ask it anew on each call, so screens should not keep
 * their results across an account change.
 */
#include "AppScope.h"

#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "services/calls/CallEntry.h"
#include "services/calls/CallLog.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/Reports.h"
#include "services/chats/ScheduledMessages.h"
#include "services/chats/Translation.h"
#include "services/drive/DriveService.h"
#include "services/folders/ChatFolders.h"
#include "services/links/LinkService.h"
#include "services/media/DownloadsStore.h"
#include "services/people/PeopleService.h"
#include "services/search/SearchService.h"
#include "services/secret/SecretChatOpener.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickersStore.h"
#include "widgets/state/OfflineState.h"

#include <QtWidgets/QWidget>

namespace {
// A guarded pointer, so once the scope is destroyed of() falls back to null and not to a dangling
// address.
QPointer<AppScope> g_current;
constexpr const char *kScopeProperty = "kestranoAppScope";
} // namespace

AppScope::AppScope(TokenStorage *tokens, ApiService *api, WebSocketService *ws, AppSettings *settings,
                   ChatsStore *store, SessionService *session, QObject *parent)
    : QObject(parent), m_tokens(tokens), m_api(api), m_ws(ws), m_settings(settings), m_store(store),
      m_session(session), m_downloads(new DownloadsStore(this)),
      m_people(new PeopleService(api, store, this)), m_folders(new ChatFolders(api, store, this)),
      m_search(new SearchService(api, store, this)), m_links(new LinkService(api, store, this)),
      m_callLog(new CallLog(api, store, this)), m_secretChatOpener(new SecretChatOpener(api, store, this)),
      m_scheduled(new ScheduledMessages(api, store, this)), m_translation(new Translation(api, store, this)),
      m_reports(new Reports(api, store, this)), m_stickers(new StickersStore(api, store, this))
{
    runDetached(loadDownloads(), QStringLiteral("downloads"), QStringLiteral("list not loaded"));
    // A switch or a sign-out drops the account's state: the downloads list
    // follows the account that is active now.
    if (m_store)
        connect(m_store, &ChatsStore::wasReset, this, [this] {
            runDetached(loadDownloads(), QStringLiteral("downloads"), QStringLiteral("list not loaded"));
            dropDrive();
        });
}

QCoro::Task<> AppScope::loadDownloads()
{
    // The scope may be destroyed while the token storage answers, so this guard is checked before
    // a member is touched again.
    QPointer<AppScope> self(this);
    std::optional<QString> account;
    if (m_tokens)
        account = co_await m_tokens->activeUserId();
    if (!self)
        co_return;
    // An empty account is passed on too, so after a sign-out the list no longer points at the
    // previous user.
    m_downloads->setAccount(account);
    co_await m_downloads->load();
}

StoryFeed *AppScope::storyFeed() const
{
    return m_session ? m_session->storyFeed() : nullptr;
}

StoryUploads *AppScope::storyUploads() const
{
    return m_session ? m_session->storyUploads() : nullptr;
}

StoryQuotes *AppScope::storyQuotes() const
{
    return m_session ? m_session->storyQuotes() : nullptr;
}

SettingsService *AppScope::accountSettings() const
{
    return m_session ? m_session->settings() : nullptr;
}

DriveService *AppScope::drive()
{
    if (!m_drive)
        m_drive = new DriveService(m_api, m_ws, m_store, this);
    return m_drive;
}

DriveService *AppScope::driveIfMade() const
{
    return m_drive;
}

void AppScope::dropDrive()
{
    // Uploads stop, and answers still on their way for the previous account
    // end with the service.
    if (!m_drive)
        return;
    // The service is disposed of now but deleted only from the event loop. Clearing the pointer at
    // once makes the next drive() build a fresh service for the new account.
    m_drive->dispose();
    m_drive->deleteLater();
    m_drive = nullptr;
}

GroupAdmin *AppScope::groupAdmin() const
{
    return m_session ? m_session->groupAdmin() : nullptr;
}

ChannelService *AppScope::channels() const
{
    return m_session ? m_session->channels() : nullptr;
}

CallEntry::Links AppScope::callLinks() const
{
    return {m_api, m_ws, m_store};
}

AppScope *AppScope::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        // A widget without the property yields a null object, the cast fails, and the walk goes on
        // to the parent. The nearest scope therefore wins, and a null widget goes straight to the
        // fallback.
        if (auto *scope = qobject_cast<AppScope *>(w->property(kScopeProperty).value<QObject *>()))
            return scope;
    }
    return g_current;
}

bool AppScope::imeLearningAllowed(QWidget *context)
{
    const AppScope *scope = of(context);
    return !(scope && scope->settings() && scope->settings()->incognitoKeyboard());
}

void AppScope::setCurrent(AppScope *scope)
{
    g_current = scope;
}

AppSettings *AppScope::settings() const
{
    return m_settings;
}

AppScope::~AppScope()
{
    // The properties hold plain object pointers, which would dangle on widgets that outlive the
    // scope. Widgets already gone read as null here and are skipped.
    for (const QPointer<QWidget> &widget : std::as_const(m_attached)) {
        if (!widget)
            continue;
        widget->setProperty(kScopeProperty, QVariant());
        widget->setProperty(OfflineState::socketProperty(), QVariant());
    }
}

void AppScope::attach(QWidget *widget)
{
    m_attached.append(widget);
    widget->setProperty(kScopeProperty, QVariant::fromValue<QObject *>(this));
    // The offline strips below retry whenever the event socket connects again.
    widget->setProperty(OfflineState::socketProperty(), QVariant::fromValue<QObject *>(m_ws));
}
