#include "AppScope.h"

#include "core/Async.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "services/ChatsStore.h"
#include "services/calls/CallEntry.h"
#include "services/drive/DriveService.h"
#include "services/media/DownloadsStore.h"
#include "widgets/state/OfflineState.h"

#include <QtWidgets/QWidget>

namespace {
QPointer<AppScope> g_current;
constexpr const char *kScopeProperty = "kestranoAppScope";
} // namespace

AppScope::AppScope(TokenStorage *tokens, ApiService *api, WebSocketService *ws, AppSettings *settings,
                   ChatsStore *store, SessionService *session, QObject *parent)
    : QObject(parent), m_tokens(tokens), m_api(api), m_ws(ws), m_settings(settings), m_store(store),
      m_session(session), m_downloads(new DownloadsStore(this))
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
    QPointer<AppScope> self(this);
    std::optional<QString> account;
    if (m_tokens)
        account = co_await m_tokens->activeUserId();
    if (!self)
        co_return;
    m_downloads->setAccount(account);
    co_await m_downloads->load();
}

DriveService *AppScope::drive()
{
    if (!m_drive)
        m_drive = new DriveService(m_api, m_ws, m_store, this);
    return m_drive;
}

void AppScope::dropDrive()
{
    // Uploads stop, and answers still on their way for the previous account
    // end with the service.
    if (!m_drive)
        return;
    m_drive->dispose();
    m_drive->deleteLater();
    m_drive = nullptr;
}

CallEntry::Links AppScope::callLinks() const
{
    return {m_api, m_ws, m_store};
}

AppScope *AppScope::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *scope = qobject_cast<AppScope *>(w->property(kScopeProperty).value<QObject *>()))
            return scope;
    }
    return g_current;
}

void AppScope::setCurrent(AppScope *scope)
{
    g_current = scope;
}

void AppScope::attach(QWidget *widget)
{
    widget->setProperty(kScopeProperty, QVariant::fromValue<QObject *>(this));
    // The offline strips below retry whenever the event socket connects again.
    widget->setProperty(OfflineState::socketProperty(), QVariant::fromValue<QObject *>(m_ws));
}
