/*
 * Moves the app from one signed-in account to another and keeps the stores, services and pages in
 * step with the account served. Sign-ins end in enter, switches in switchTo, and sign-outs,
 * deletions and refused sessions in moveOn; all of these start an account through startFor, which
 * calls serve. At app start, resume calls serve directly and loads the cache first. The guarded
 * pointers can turn null during an await, so they are tested again afterwards, and whileAlive ends
 * a wait with OwnerGone once the service itself has gone. The account is announced as leaving
 * before its state is reset.
 */
#include "services/session/SessionService.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/api/ApiAccount.h"
#include "core/api/ApiAppConfig.h"
#include "core/api/ApiAuth.h"
#include "core/api/ApiUsers.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiException.h"
#include "core/net/ApiService.h"
#include "core/storage/SecureStore.h"
#include "core/storage/SignOutIncomplete.h"
#include "core/storage/TokenStorage.h"
#include "services/channels/ChannelService.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/GroupAdmin.h"
#include "services/media/CachedImage.h"
#include "services/session/PushService.h"
#include "services/settings/SettingsService.h"
#include "services/stories/StoryFeed.h"
#include "services/stories/StoryQuotes.h"
#include "services/stories/StoryUploads.h"

#include <QtWidgets/QWidget>

#include <stdexcept>

namespace {

ServerRefusal refusalFrom(const ApiException &e)
{
    return {e.status(), e.code(), e.message(), e.field(), e.details()};
}

// Takes the shared pointer by value, so the coroutine's own frame keeps the cache alive until the
// pruning is done, even if the API client lets go of it meanwhile.
QCoro::Task<> pruneCopies(std::shared_ptr<ApiCache> cache)
{
    co_await cache->prune();
}

} // namespace

bool ServerRefusal::banned() const
{
    return code == ApiException::kAccountBanned;
}

// The type of a stored exception can only be learned by throwing it again, so it is rethrown and
// caught here. Anything but an ApiException gives none, and so does a null pointer, which must not
// be rethrown.
std::optional<ServerRefusal> ServerRefusal::of(std::exception_ptr failure)
{
    if (!failure)
        return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        return refusalFrom(e);
    } catch (...) {
        return std::nullopt;
    }
}

// The three story objects are children of the service and live as long as it does. An account
// change empties or restarts them but does not replace them, so their pointers stay valid.
SessionService::SessionService(TokenStorage *tokens, ApiService *api, ChatsStore *store, QObject *parent)
    : QObject(parent), m_tokens(tokens), m_api(api), m_store(store), m_storyFeed(new StoryFeed(this)),
      m_storyUploads(new StoryUploads(this)), m_storyQuotes(new StoryQuotes(this))
{
}

// Feed and quotes are emptied first, whoever comes next. The posting queue is resumed without
// waiting for it, or left when there is no user or no API client.
void SessionService::serveStories(const std::optional<QString> &userId)
{
    m_storyFeed->clear();
    m_storyQuotes->clear();
    if (userId && m_api)
        runDetached(m_storyUploads->resume(*m_api, *userId), QStringLiteral("stories"),
                    QStringLiteral("queue not resumed"));
    else
        m_storyUploads->leave();
}

std::optional<QString> SessionService::takeSignOutNotice()
{
    return TokenStorage::takePendingSignOutNotice();
}

void SessionService::setPush(PushService *push)
{
    m_push = push;
}

QCoro::Task<bool> SessionService::resume()
{
    if (!m_tokens)
        co_return false;
    std::optional<QString> token;
    std::optional<QString> userId;
    try {
        token = co_await whileAlive(this, m_tokens->accessToken());
        if (token)
            userId = co_await whileAlive(this, m_tokens->activeUserId());
    } catch (const OwnerGone &) {
        // The service went while the store was being read. Without this branch the general handler
        // would note an unreadable store that was never the problem.
        throw;
    } catch (...) {
        // An unreachable secure store is not a signed-out device: nothing
        // is touched, and the next start asks again. The welcome screen
        // says why nobody is signed in.
        logLine(QStringLiteral("auth"), QStringLiteral("could not read the stored accounts"),
                currentExceptionText());
        TokenStorage::noteUnreadableStore();
        co_return false;
    }
    if (!token)
        co_return false;
    // The account is served before its cache loads, so m_served and the settings are in place by
    // then. Only the cache is waited for; the prunings and the store's start run on while the
    // caller shows its first page.
    serve(userId);
    if (m_store)
        co_await whileAlive(this, m_store->loadCache());
    runDetached(CachedImage::prune(), QStringLiteral("image cache"), QStringLiteral("prune failed"));
    if (m_api && m_api->cache())
        runDetached(pruneCopies(m_api->cache()), QStringLiteral("cache"), QStringLiteral("prune failed"));
    if (m_store)
        runDetached(m_store->start(), QStringLiteral("store"), QStringLiteral("start failed"));
    co_return true;
}

QCoro::Task<std::optional<QString>> SessionService::ipCountry()
{
    if (!m_api)
        co_return std::nullopt;
    co_return co_await ApiAppConfig::ipCountry(*m_api);
}

QCoro::Task<bool> SessionService::requestCode(QString phoneNumber, QString platform, QString deviceName,
                                              bool viaSms)
{
    // This is a plain runtime_error and not an ApiException, so ServerRefusal::of finds no refusal
    // in it.
    if (!m_api)
        throw std::runtime_error("no API client");
    const ApiAuth::OtpSent sent =
        co_await ApiAuth::requestOtp(*m_api, phoneNumber, platform, deviceName, viaSms);
    co_return sent.inApp;
}

QCoro::Task<LoginResult> SessionService::verifyCode(QString phoneNumber, QString code, QString deviceName)
{
    if (!m_api || !m_tokens)
        throw std::runtime_error("no API client");
    // The step is passed on without being awaited here. The strings it was given stay in this
    // frame until finishSignIn has completed.
    co_return co_await finishSignIn(ApiAuth::verifyOtp(*m_api, *m_tokens, phoneNumber, code, deviceName));
}

QCoro::Task<LoginResult> SessionService::verifyPassword(QString challengeToken, QString password)
{
    if (!m_api || !m_tokens)
        throw std::runtime_error("no API client");
    co_return co_await finishSignIn(ApiAuth::verifyTwoFactor(*m_api, *m_tokens, challengeToken, password));
}

QCoro::Task<QrCode> SessionService::startQr(QString deviceName)
{
    if (!m_api)
        throw std::runtime_error("no API client");
    const ApiAuth::QrStart started = co_await ApiAuth::startQRLogin(*m_api, deviceName);
    co_return QrCode{started.token, started.expiresInSeconds};
}

QCoro::Task<std::optional<LoginResult>> SessionService::claimQr(QString token)
{
    if (!m_api || !m_tokens)
        throw std::runtime_error("no API client");
    std::optional<LoginResult> result = co_await ApiAuth::claimQRLogin(*m_api, *m_tokens, token);
    // An empty result means the code still waits for approval, and one that needs a password has
    // signed nobody in yet. Neither may enter the app; the second goes on through verifyPassword.
    if (result && !result->needsPassword())
        co_await enter();
    co_return result;
}

// Common end of verifyCode and verifyPassword. A result that still needs a password goes back
// untouched, so the caller can continue with the challenge; any other one enters the app before
// the caller sees it.
QCoro::Task<LoginResult> SessionService::finishSignIn(QCoro::Task<LoginResult> step)
{
    LoginResult result = co_await std::move(step);
    // Stored and active by now: whatever happened to the screen meanwhile,
    // the app moves to this account.
    if (!result.needsPassword())
        co_await enter();
    co_return result;
}

QCoro::Task<> SessionService::enter()
{
    // Sent before startFor resets the store, so listeners can end their work while the old
    // account's state is still there.
    emit accountLeaving();
    std::optional<QString> userId;
    if (m_tokens)
        userId = co_await whileAlive(this, m_tokens->activeUserId());
    // The store's start is awaited before the home page is made. With no active user, startFor
    // only drops the old state.
    co_await startFor(userId);
    if (m_pages.home)
        show(m_pages.home());
}

// Sets which account the service stands for, without touching the chat store. sessionEnded later
// compares the stored accounts with m_served, so every account change has to pass through here.
void SessionService::serve(std::optional<QString> userId)
{
    m_served = userId;
    serveStories(userId);
    // Answers still on their way for the previous account die with its
    // service.
    delete m_settings.data();
    // With no user nothing is made, and the guarded pointer has become null through the delete
    // above, so settings() returns null while signed out.
    if (userId)
        m_settings = new SettingsService(m_api, m_store, m_tokens, this);
}

// Order matters: serve replaces the settings and stories, resetAccount empties the store, and only
// then does the store start for the new user. Push is started last and not awaited, so a slow
// registration does not hold up the page.
QCoro::Task<> SessionService::startFor(std::optional<QString> userId)
{
    serve(userId);
    if (m_store) {
        // The store drops the previous account and loads this one.
        resetAccount();
        if (userId)
            co_await whileAlive(this, m_store->start());
    }
    if (userId && m_push)
        runDetached(m_push->start(), QStringLiteral("push"), QStringLiteral("start failed"));
}

// Uses m_store without a test, so callers must check it first, as startFor and moveOn do.
void SessionService::resetAccount()
{
    // Whatever the old account's administration still awaits finds it gone.
    if (m_groupAdmin)
        m_groupAdmin->deleteLater();
    // deleteLater acts only once control is back in the event loop. Clearing the pointer now makes
    // a groupAdmin() call in between build a new object instead of returning the one about to go.
    m_groupAdmin.clear();
    if (m_channels)
        m_channels->deleteLater();
    m_channels.clear();
    m_store->reset();
}

// Made for the account active at the first call. Callers should ask again after an account change
// and not keep the pointer, because resetAccount schedules the object for deletion.
GroupAdmin *SessionService::groupAdmin()
{
    if (!m_groupAdmin)
        m_groupAdmin = new GroupAdmin(m_api, m_store, this);
    return m_groupAdmin;
}

ChannelService *SessionService::channels()
{
    if (!m_channels)
        m_channels = new ChannelService(m_api, m_store, this);
    return m_channels;
}

// Takes over the page: it goes to replaceAll, or is deleted when no such function is set, so a
// page built by a factory does not leak.
void SessionService::show(QWidget *page)
{
    if (!page)
        return;
    if (m_pages.replaceAll)
        m_pages.replaceAll(page);
    else
        delete page;
}

// True when a user with this name is found, false when the server answers user_not_found. Any
// other ApiException counts as taken: the code network_unavailable, for example, gives true. A
// missing API client is raised outside the try and reaches the caller.
QCoro::Task<bool> SessionService::usernameTaken(QString username)
{
    if (!m_api)
        throw std::runtime_error("no API client");
    try {
        co_await ApiUsers::findByUsername(*m_api, username);
        co_return true;
    } catch (const ApiException &e) {
        co_return e.code() != QLatin1String("user_not_found");
    } catch (...) {
        co_return false; // an odd failure must not block the person: offer it
    }
}

QCoro::Task<> SessionService::saveProfile(QString displayName, QString username)
{
    if (!m_api)
        throw std::runtime_error("no API client");
    MeUpdate update;
    update.displayName = displayName;
    update.username = username;
    // The store gets the record the server returned, not the values typed in. A refusal leaves
    // here as an exception, before setMe, so the store keeps the old record.
    const QJsonObject saved = co_await ApiAccount::updateMeObject(*m_api, update);
    if (m_store)
        m_store->setMe(saved);
}

QCoro::Task<QList<SignedInAccount>> SessionService::accounts()
{
    QList<SignedInAccount> list;
    if (!m_tokens)
        co_return list;
    const QList<StoredAccount> stored = co_await m_tokens->accounts();
    for (const StoredAccount &account : stored)
        list.append({account.userId(), account.phoneNumber(), account.displayName()});
    co_return list;
}

QCoro::Task<std::optional<QString>> SessionService::activeUserId()
{
    if (!m_tokens)
        co_return std::nullopt;
    co_return co_await m_tokens->activeUserId();
}

QCoro::Task<> SessionService::switchTo(QString userId)
{
    emit accountLeaving();
    // Written and awaited before startFor: if the write fails, m_served, the store and the page
    // still belong to the old account.
    co_await whileAlive(this, SecureStore::write(TokenStorage::kActiveKey, userId));
    co_await startFor(userId);
    if (m_pages.home)
        show(m_pages.home());
}

// Works from the outside in: listeners, the push registration and the server are told while the
// tokens exist, then leave forgets the account locally. With no active account it returns without
// changing the page.
QCoro::Task<> SessionService::signOut(SignOutKind kind)
{
    if (!m_tokens)
        co_return;
    const std::optional<StoredAccount> active = co_await m_tokens->activeAccount();
    if (!active)
        co_return;
    emit accountLeaving();
    // While the account's tokens still work: the server forgets this
    // device's push token for it (stop never fails).
    if (m_push)
        co_await m_push->stop();
    if (m_api) {
        // Only the server calls are inside the try. leave stays outside, so a failure to forget
        // the account on this device still reaches the caller.
        try {
            if (kind == SignOutKind::Everywhere)
                co_await ApiAuth::logoutAll(*m_api);
            else if (!active->refreshToken().isEmpty())
                co_await ApiAuth::logout(*m_api, active->refreshToken());
        } catch (...) {
            // The account is forgotten here all the same.
            logLine(QStringLiteral("session"), QStringLiteral("server sign-out failed"),
                    currentExceptionText());
        }
    }
    co_await leave(active->userId());
}

QCoro::Task<> SessionService::deleteAccount(QString code)
{
    if (!m_api || !m_tokens)
        throw std::runtime_error("no API client");
    // Read before the deletion, because leave needs the id afterwards. Unlike in signOut, a server
    // failure is not swallowed: if the deletion is refused, the exception ends this here and the
    // account stays on the device.
    const std::optional<QString> userId = co_await m_tokens->activeUserId();
    co_await ApiAccount::deleteMyAccount(*m_api, code);
    if (userId)
        co_await leave(*userId);
}

PushService *SessionService::push() const
{
    return m_push;
}

SettingsService *SessionService::settings() const
{
    return m_settings.data();
}

// The failure must hold an exception, since rethrowing a null pointer is undefined.
bool SessionService::signOutIncomplete(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SignOutIncomplete &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Removes what the device keeps of the account, then lets moveOn choose what comes next. Only
// SignOutIncomplete is held back until the end; any other failure of removeAccount leaves at once,
// before the images are cleared and the page changes.
QCoro::Task<> SessionService::leave(QString userId)
{
    if (m_api) {
        // The attached cache is closed only when it belongs to this user, before the same user's
        // copies are cleared through a separate ApiCache object. That second object needs no API
        // client, so the copies go even without one.
        if (const std::shared_ptr<ApiCache> attached = m_api->cache();
            attached && attached->userId() == userId)
            attached->close();
    }
    co_await ApiCache(userId).clear();
    // A refused write leaves the account stored: the caller shows it. A
    // refused keyring delete leaves it signed out (the entry goes at a later
    // start): move on, then let the caller show why.
    std::exception_ptr incomplete;
    try {
        co_await m_tokens->removeAccount(userId);
    } catch (const SignOutIncomplete &) {
        incomplete = std::current_exception();
    }
    // The pictures this account saw go with it: the next account starts
    // with an empty cache.
    co_await CachedImage::clear();
    // The login page is preferred and the welcome page is the fallback. They matter only when no
    // other account is found; otherwise moveOn opens that account's home.
    co_await moveOn(std::nullopt, m_pages.login ? m_pages.login : m_pages.welcome);
    if (incomplete)
        std::rethrow_exception(incomplete);
}

QCoro::Task<> SessionService::sessionEnded()
{
    // Copied before the await, because an account change during the wait may alter m_served. With
    // nobody served there is nothing to compare, and the session moves on directly.
    const std::optional<QString> served = m_served;
    if (served && m_tokens) {
        // Stays false when the accounts cannot be read, so the session then moves on as if the
        // served account were gone. Example: A is served and B's session ends; A is still in the
        // list, so the screen stays.
        bool stillStored = false;
        try {
            // The service may go (the app quits) while the keyring answers:
            // nothing of it is touched after that.
            const QList<StoredAccount> stored = co_await whileAlive(this, m_tokens->accounts());
            for (const StoredAccount &account : stored)
                stillStored = stillStored || account.userId() == *served;
        } catch (const OwnerGone &) {
            throw;
        } catch (...) {
            logLine(QStringLiteral("session"), QStringLiteral("could not read the stored accounts"),
                    currentExceptionText());
        }
        if (stillStored) {
            // Another account's session ended; the one on screen goes on,
            // and that account's ban is not shown over it.
            if (m_api && m_api->takeBannedError())
                logLine(QStringLiteral("session"), QStringLiteral("another stored account was banned"),
                        QStringLiteral("not shown"));
            co_return;
        }
    }
    // Passed on empty, which makes moveOn ask the API client for a ban itself.
    std::optional<ServerRefusal> ban;
    co_await moveOn(ban);
}

// Drops the account served, looks for another that is active, and shows one page. The old state
// goes before the first await, so nothing can use it while the token storage answers.
QCoro::Task<> SessionService::moveOn(std::optional<ServerRefusal> ban, PageFactory signedOut)
{
    // signOut has already sent this signal when it gets here through leave, so listeners must cope
    // with receiving it twice for one sign-out.
    emit accountLeaving();
    if (m_store)
        resetAccount();
    serve(std::nullopt);
    std::optional<QString> userId;
    if (m_tokens) {
        try {
            // The active user id is asked for only when there is an access token. An id without a
            // token counts as signed out, and so does a failed read.
            const std::optional<QString> token = co_await whileAlive(this, m_tokens->accessToken());
            if (token)
                userId = co_await whileAlive(this, m_tokens->activeUserId());
        } catch (const OwnerGone &) {
            throw;
        } catch (...) {
            userId.reset();
        }
    }
    if (userId)
        co_await whileAlive(this, startFor(userId));
    // A ban the caller already has is kept. Otherwise the client's is taken, after the next
    // account has started, so the ban page can lead to a home that is ready.
    if (!ban && m_api) {
        if (const std::optional<ApiException> banned = m_api->takeBannedError())
            ban = refusalFrom(*banned);
    }
    // Another account's home comes first, then the page the caller asked for, then welcome.
    // Signing out the only account therefore ends at login when that is set, while a refused
    // session ends at welcome.
    const PageFactory next = userId ? m_pages.home : signedOut ? signedOut : m_pages.welcome;
    // The ban page gets the factory and not a finished page, so the next page need not exist until
    // it is wanted. Without a ban page the next one is shown directly.
    if (ban && m_pages.banned)
        show(m_pages.banned(*ban, next));
    else if (next)
        show(next());
}
