/*
 * Builds the app's services in order of need, connects them through signals and callbacks, and
 * lets go of calls and global hooks when the root object goes. Storage, network, store and session
 * come first, then the scope and, given a container, the frame; notifications and calls are wired
 * last because they use all of these. Clicks on notifications start detached coroutines that check
 * the passcode lock between their steps. A target met while locked goes into one shared slot, and
 * the unlock runs it again from its beginning. Changes of the app's state drive the socket, the
 * secret-chat sync and the update offer.
 */
#include "KestranoApp.h"

#include "AppFrame.h"
#include "AppScope.h"
#include "CallActions.h"
#include "KeyboardLearning.h"
#include "core/AppLifecycle.h"
#include "core/AppLock.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/config/AppConfig.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/ProxyState.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "core/text/LinkOpener.h"
#include "e2e/E2eStore.h"
#include "e2e/SecretChats.h"
#include "features/alerts/InAppMessageBanner.h"
#include "features/auth/LockGate.h"
#include "features/auth/SignInPages.h"
#include "features/calls/CallScreen.h"
#include "features/calls/GroupCallScreen.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/DriveSharing.h"
#include "features/update/AppUpdateDialog.h"
#include "features/viewers/ViewerOpening.h"
#include "services/alerts/ArrivalAlerts.h"
#include "services/alerts/DesktopNotifier.h"
#include "services/alerts/MessageActions.h"
#include "services/calls/ActiveCall.h"
#include "services/calls/CallNotifications.h"
#include "services/calls/GroupCall.h"
#include "services/chats/ChatsStore.h"
#include "services/media/DownloadsStore.h"
#include "services/media/ExternalVideo.h"
#include "services/media/MediaIndex.h"
#include "services/session/PasscodeLock.h"
#include "services/session/PushService.h"
#include "services/session/SessionService.h"
#include "services/session/UpdatePrompter.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

using namespace Qt::StringLiterals;

namespace KestranoAppAccounts {

QCoro::Task<bool> isStored(QPointer<TokenStorage> tokens, QString userId)
{
    if (!tokens)
        co_return false;
    for (const StoredAccount &account : co_await tokens->accounts()) {
        if (account.userId() == userId)
            co_return true;
    }
    co_return false;
}

// What this machine keeps of an account that leaves it: its media index with
// the media it kept, its list of downloads, its secret-chat data and its
// offline copies. A sign-out from the app clears the copies itself first; an
// account the server signed out (its renewal refused) leaves only through here.
QCoro::Task<> wipeAccountData(QString userId)
{
    // Everything here is found by the user id alone, without any service of the running app, so
    // the account need not be the active one.
    MediaIndex::wipeAccount(userId);
    co_await DownloadsStore::wipeAccount(userId);
    co_await E2eStore::wipeAccount(userId);
    co_await ApiCache(userId).clear();
}

} // namespace KestranoAppAccounts

using KestranoAppAccounts::isStored;

KestranoApp::KestranoApp(bool lockedAtStart, QWidget *container, QObject *parent) : QObject(parent)
{
    m_tokens = new TokenStorage(this);
    m_tokens->setAccountDataWiper(&KestranoAppAccounts::wipeAccountData);
    m_api = new ApiService(std::make_shared<ApiTokenStorageSource>(m_tokens), this);
    m_updates = UpdatePrompter::create(m_api, &AppUpdateDialog::showOffer, this);
    // The first offer waits for the first frame; then hourly and on resume.
    QTimer::singleShot(0, this, &KestranoApp::offerUpdate);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(std::chrono::seconds(3600));
    connect(m_updateTimer, &QTimer::timeout, this, &KestranoApp::offerUpdate);
    m_updateTimer->start();
    m_ws = new WebSocketService(m_api, this);
    m_settings = new AppSettings(this);
    // The link opener is process-wide and may outlive the settings, so it holds a guarded pointer;
    // with the settings gone the answer is false.
    LinkOpener::instance().opensInApp = [settings = QPointer<AppSettings>(m_settings)] {
        return settings && settings->inAppBrowser();
    };
    // The browser engine speaks SOCKS5 without a password only.
    LinkOpener::instance().appBrowserShutOut = &ProxyState::socks5WithCredentialsInUse;
    m_store = new ChatsStore(m_api, m_ws, m_settings, this);
    m_store->setTokenStorage(m_tokens);
    m_passcodes = std::make_shared<PasscodeLock>();
    m_session = new SessionService(m_tokens, m_api, m_store, this);
    m_notifier = new DesktopNotifier(this);
    m_push = new PushService(m_api, m_tokens, m_notifier, this);
    // The session is made before the push service, so it gets it through this setter instead of
    // its constructor.
    m_session->setPush(m_push);

    // A call belongs to the account it was made in: it ends, camera and
    // microphone with it, before another account (or none) takes the screen.
    connect(m_session, &SessionService::accountLeaving, this, [] {
        // The copied shared pointer keeps the call alive through hangUp, even if that clears the
        // current call.
        if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
            call->hangUp();
    });
    connect(m_api, &ApiService::sessionEnded, this, [this] {
        runDetached(m_session->sessionEnded(), QStringLiteral("session"),
                    QStringLiteral("session end failed"));
    });
    // Loaded ahead of the keyboard filter made below, which reads its switch in its constructor.
    m_settings->load();
    // An upload counts as the second figure alone: 500 bytes sent are recorded as 0 and 500.
    connect(m_api, &ApiService::bytesUploaded, m_settings,
            [this](qint64 n) { m_settings->recordTraffic(0, n); });
    m_settings->watchConnectivity();
    runDetached(m_settings->watchBattery(), QStringLiteral("settings"),
                QStringLiteral("battery watch failed"));
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this,
            [this](AppLifecycle::State state) { onLifecycle(static_cast<int>(state)); });
    connect(&AppLock::instance(), &AppLock::lockedChanged, this, [this](bool locked) {
        if (locked)
            m_notifier->conceal();
        else
            openHeld();
    });

    // Made before the frame, so that the frame's text fields pass through its application-wide
    // filter as they are polished.
    new KeyboardLearning(m_settings, this);
    registerSignInPages();
    registerSessionPages(*m_session);
    m_scope = new AppScope(m_tokens, m_api, m_ws, m_settings, m_store, m_session, this);
    // Made current before the frame is built, so that widgets can reach the services from the
    // start.
    AppScope::setCurrent(m_scope);
    // Without a container there is no frame, banner or screen opener, but the services and the
    // wiring at the end are still set up.
    if (container) {
        m_scope->attach(container);
        auto *layout = container->layout() ? container->layout() : new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        m_frame = new AppFrame(m_settings, lockedAtStart, m_passcodes, container);
        layout->addWidget(m_frame);
        new SnackBarHost(container->window());
        // Made after the frame because later siblings stack above earlier ones in Qt.
        new InAppMessageBanner(container);
        // Videos handed over before now waited for the page stack made above.
        ExternalVideo::setOpener(&ViewerOpening::openExternalVideo);
        // This slot is process-wide too, hence the guarded store; the destructor empties it. A
        // group call is also an ActiveCall, so the cast has to be tried first, or it would get the
        // plain call screen.
        ActiveCall::screenOpener() =
            [store = QPointer<ChatsStore>(m_store)](const std::shared_ptr<ActiveCall> &call) {
                Navigator *root = Navigator::root();
                if (!root)
                    return;
                if (auto group = std::dynamic_pointer_cast<GroupCall>(call))
                    root->push(new GroupCallScreen(group, store));
                else
                    root->push(new CallScreen(call));
            };
    }
    wireNotifications();
    wireCalls();
}

void KestranoApp::wireCalls()
{
    m_callActions = new CallActions(m_scope, new CallNotifications(this), this);
    // The ring lies over the frame beside the message banner, so the two
    // keep their order (the ring above).
    if (m_frame)
        m_callActions->setHost(m_frame->parentWidget());
    // A call's chat takes the same path as a clicked notification and so gets the same lock check
    // and account switch. No message is named, so a chat already on view is left as it is.
    m_callActions->openChat = [this](const QString &chatId, const std::optional<QString> &account) {
        PushTarget target;
        target.chatId = chatId;
        target.accountUserId = account;
        runDetached(openPushTarget(target), u"call"_s, u"opening the call's chat failed"_s);
    };
}

void KestranoApp::wireNotifications()
{
    ArrivalAlerts &alerts = m_store->alerts();
    alerts.setNotifier(m_notifier);
    // Both probes read the lock when they are asked, so a lock that comes on after this wiring
    // counts as well.
    alerts.setLockProbe([self = QPointer<KestranoApp>(this)] { return self && self->locked(); });
    m_notifier->setLockProbe([self = QPointer<KestranoApp>(this)] { return self && self->locked(); });
    m_store->onChatRead = [notifier = QPointer<DesktopNotifier>(m_notifier)](const QString &chatId) {
        if (notifier)
            runDetached(notifier->clear(chatId), u"desktop notifications"_s, u"clear failed"_s);
    };
    // One handler serves the desktop notifier and the push service, so a click leads to the same
    // place whichever of them showed the notification.
    auto open = [this](const PushTarget &target) {
        runDetached(openPushTarget(target), u"push"_s, u"opening a notification failed"_s);
    };
    runDetached(m_notifier->init(open), u"desktop notifications"_s, u"setup failed"_s);
    m_push->onOpenChat = open;
    m_push->onOpenStorage = [this](const StorageTarget &target) { openStorageTarget(target); };
    auto act = [this](QString action, PushTarget target, std::optional<QString> input) {
        return onMessageAction(std::move(action), std::move(target), std::move(input));
    };
    m_notifier->setActionHandler(act);
    m_push->onMessageAction = act;
    // Started after its three callbacks are set, so that nothing it delivers finds one of them
    // empty.
    runDetached(m_push->start(), u"push"_s, u"start failed"_s);
}

QCoro::Task<> KestranoApp::settled()
{
    QPointer<ChatsStore> store(m_store);
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 kLimitMs = 10000;
    // The store may report changes that have nothing to do with loading, so each pass looks again
    // and waits for what is left of the limit: after 3 s, at most 7 s more. When time runs out, or
    // the store goes, the caller simply continues.
    while (store && store->loading() && waited.elapsed() < kLimitMs)
        co_await qCoro(store.data(), &ChatsStore::changed,
                       std::chrono::milliseconds(kLimitMs - waited.elapsed()));
}

bool KestranoApp::locked() const
{
    return AppLock::instance().locked();
}

// True means the request is kept and the caller must stop; false leaves the function unused. It
// runs later from openHeld, so it has to start the whole request again, not continue a half-done
// one.
bool KestranoApp::holdWhileLocked(std::function<void()> reopen)
{
    if (!locked())
        return false;
    // The window came forward to the lock screen; what the notification
    // asked for opens once it goes, the latest one only.
    m_heldOpen = std::move(reopen);
    return true;
}

void KestranoApp::openHeld()
{
    // The slot is emptied before the call, because reopening may find the app locked again and
    // fill it anew; clearing it afterwards would lose that request.
    if (std::function<void()> reopen = std::exchange(m_heldOpen, nullptr))
        reopen();
}

// The target is taken by value since the coroutine may go on after its caller has returned.
QCoro::Task<> KestranoApp::openPushTarget(PushTarget target)
{
    QPointer<KestranoApp> self(this);
    // Asked again after every wait: the lock may have come on meanwhile.
    const auto held = [&self, &target] {
        // A vanished app object also counts as held, so one test ends the coroutine in both cases.
        // The kept function may use a plain pointer because it is stored in that very object, and
        // it copies the target because this coroutine will be over by then.
        return !self || self->holdWhileLocked([app = self.data(), target] {
            runDetached(app->openPushTarget(target), u"push"_s, u"opening a notification failed"_s);
        });
    };
    if (held())
        co_return;
    // No account named, or the active one named, skips the switch.
    if (target.accountUserId && co_await m_tokens->activeUserId() != target.accountUserId) {
        // The order matters: the first check follows the wait for the active id and guards the use
        // of m_tokens, the last one follows the wait for the account list.
        if (held() || !(co_await isStored(m_tokens, *target.accountUserId)) || held())
            co_return;
        co_await settled();
        if (held())
            co_return;
        // The switch starts the push registration for that account too.
        co_await m_session->switchTo(*target.accountUserId);
        if (held())
            co_return;
    }
    // With chat A on view, a target of A alone ends here, while a target of A with a message goes
    // on so that the message can be shown.
    if (m_store->viewingChatId() == target.chatId && !target.messageId)
        co_return;
    if (Navigator *root = Navigator::root())
        PopupRouting::openChatFromPopup(root, target.chatId, target.topicId, target.messageId);
}

void KestranoApp::openStorageTarget(const StorageTarget &target)
{
    // The coroutine gets its own copy, so the reference need not outlive this call. A held drive
    // target comes back through here as well.
    runDetached(openStorageTargetNow(target), u"push"_s, u"opening a drive notification failed"_s);
}

QCoro::Task<> KestranoApp::openStorageTargetNow(StorageTarget target)
{
    QPointer<KestranoApp> self(this);
    const auto held = [&self, &target] {
        // Chats and drive targets share the one slot, so a drive notification clicked while locked
        // replaces a chat waiting there, and the other way round.
        return !self ||
               self->holdWhileLocked([app = self.data(), target] { app->openStorageTarget(target); });
    };
    if (held())
        co_return;
    co_await settled();
    if (held())
        co_return;
    // A "share" whose code is absent or empty falls through to the drive's All section, as does
    // any other kind except "requests".
    Navigator *root = Navigator::root();
    if (!root)
        co_return;
    // A share with its code opens its public page instead of the drive.
    if (target.kind == QLatin1String("share") && target.code && !target.code->isEmpty())
        DriveSharing::openShareLink(root, *target.code);
    else
        openCloudStorage(root, target.kind == QLatin1String("requests") ? DriveSection::Requests
                                                                        : DriveSection::All);
}

QCoro::Task<bool> KestranoApp::onMessageAction(QString action, PushTarget target,
                                               std::optional<QString> input)
{
    // Unlike a target to open, an action is refused and not held, so nothing is sent later on
    // unlock.
    if (locked()) {
        logLine(u"push"_s, action + u" from the notification refused"_s, u"the app is locked"_s);
        co_return false;
    }
    QPointer<KestranoApp> self(this);
    // Declared out here because api may point into it: it has to live until the action below has
    // finished.
    std::unique_ptr<ApiService> own;
    ApiService *api = m_api;
    if (target.accountUserId && co_await m_tokens->activeUserId() != target.accountUserId) {
        // An action for an account no longer stored here does nothing.
        if (!self || !(co_await isStored(m_tokens, *target.accountUserId)) || !self)
            co_return true;
        // A separate service acts for the other account, so the account on screen stays active. It
        // takes over the base URL so that both talk to the same server.
        own = MessageActions::apiForAccount(m_tokens, *target.accountUserId);
        own->setBaseUrl(m_api->baseUrl());
        api = own.get();
    }
    try {
        co_await MessageActions::perform(*api, action, target, input);
        // Reached after the action succeeded, so a failed one leaves the chat's notifications in
        // place. The object may have gone during that wait.
        if (self)
            co_await m_push->clearChat(target.chatId);
        co_return true;
    } catch (...) {
        logLine(u"push: "_s + action + u" from the notification failed: "_s + currentExceptionText());
        co_return false;
    }
}

KestranoApp::~KestranoApp()
{
    // Both openers are global and would outlast this object, so they are emptied before anything
    // is torn down.
    ExternalVideo::setOpener({});
    ActiveCall::screenOpener() = {};
    // Closing the app ends its call: camera, microphone and capture are let
    // go before the services the call talks through are.
    if (const std::shared_ptr<ActiveCall> call = ActiveCall::current())
        call->hangUp();
    // The services are children of this object, deleted after this body ends, so the store can
    // still use them here.
    if (m_store)
        m_store->dispose();
    AppScope::setCurrent(nullptr);
}

void KestranoApp::offerUpdate()
{
    // The parent is passed as a function, so the navigator is looked up when the prompter asks for
    // it; it is null while there is no navigator.
    runDetached(m_updates->maybeShow([] { return static_cast<QWidget *>(Navigator::root()); }),
                QStringLiteral("update"), QStringLiteral("prompt failed"));
}

void KestranoApp::onLifecycle(int state)
{
    const auto next = static_cast<AppLifecycle::State>(state);
    // Compared before m_lastState is overwritten. Hidden to Inactive counts as reopening, and the
    // Inactive to Resumed that may follow does not count again.
    if (next != AppLifecycle::State::Hidden && m_lastState == AppLifecycle::State::Hidden)
        m_updates->reopened();
    m_lastState = next;
    switch (next) {
    case AppLifecycle::State::Resumed:
        runDetached(m_settings->refreshBattery(), QStringLiteral("settings"),
                    QStringLiteral("battery read failed"));
        m_ws->appForegrounded();
        // What reached this device's secret queue while away comes in now.
        if (SecretChats *secret = m_store->secretChats())
            runDetached(secret->sync(), QStringLiteral("secret chats"), QStringLiteral("sync failed"));
        offerUpdate();
        break;
    case AppLifecycle::State::Inactive:
    case AppLifecycle::State::Hidden:
        // Going from Inactive to Hidden reports the absence a second time.
        m_ws->appAway();
        break;
    case AppLifecycle::State::Paused:
        break;
    }
}
