#include "KestranoApp.h"

#include "AppFrame.h"
#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/config/AppConfig.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/SignInPages.h"
#include "services/ChatsStore.h"
#include "services/PasscodeLock.h"
#include "services/SessionService.h"
#include "services/UpdatePrompter.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

KestranoApp::KestranoApp(bool lockedAtStart, QWidget *container, QObject *parent) : QObject(parent)
{
    m_tokens = new TokenStorage(this);
    m_api = new ApiService(std::make_shared<ApiTokenStorageSource>(m_tokens), this);
    m_updates = UpdatePrompter::create(m_api, this);
    // The first offer waits for the first frame; then hourly and on resume.
    QTimer::singleShot(0, this, &KestranoApp::offerUpdate);
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(std::chrono::seconds(3600));
    connect(m_updateTimer, &QTimer::timeout, this, &KestranoApp::offerUpdate);
    m_updateTimer->start();
    m_ws = new WebSocketService(m_api, this);
    m_settings = new AppSettings(this);
    m_store = new ChatsStore(m_api, m_ws, m_settings, this);
    m_store->setTokenStorage(m_tokens);
    m_passcodes = std::make_shared<PasscodeLock>();
    m_session = new SessionService(m_tokens, m_api, m_store, this);

    connect(m_api, &ApiService::sessionEnded, this, [this] {
        runDetached(m_session->sessionEnded(), QStringLiteral("session"),
                    QStringLiteral("session end failed"));
    });
    m_settings->load();
    connect(m_api, &ApiService::bytesUploaded, m_settings,
            [this](qint64 n) { m_settings->recordTraffic(0, n); });
    m_settings->watchConnectivity();
    runDetached(m_settings->watchBattery(), QStringLiteral("settings"),
                QStringLiteral("battery watch failed"));
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this,
            [this](AppLifecycle::State state) { onLifecycle(static_cast<int>(state)); });

    registerSignInPages();
    registerSessionPages(*m_session);
    m_scope = new AppScope(m_tokens, m_api, m_ws, m_settings, m_store, m_session, this);
    AppScope::setCurrent(m_scope);
    if (container) {
        m_scope->attach(container);
        auto *layout = container->layout() ? container->layout() : new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        m_frame = new AppFrame(m_settings, lockedAtStart, m_passcodes, container);
        layout->addWidget(m_frame);
        new SnackBarHost(container->window());
    }
}

KestranoApp::~KestranoApp()
{
    if (m_store)
        m_store->dispose();
    AppScope::setCurrent(nullptr);
}

void KestranoApp::offerUpdate()
{
    runDetached(m_updates->maybeShow([] { return static_cast<QWidget *>(Navigator::root()); }),
                QStringLiteral("update"), QStringLiteral("prompt failed"));
}

void KestranoApp::onLifecycle(int state)
{
    const auto next = static_cast<AppLifecycle::State>(state);
    if (next != AppLifecycle::State::Hidden && m_lastState == AppLifecycle::State::Hidden)
        m_updates->reopened();
    m_lastState = next;
    switch (next) {
    case AppLifecycle::State::Resumed:
        runDetached(m_settings->refreshBattery(), QStringLiteral("settings"),
                    QStringLiteral("battery read failed"));
        m_ws->appForegrounded();
        offerUpdate();
        break;
    case AppLifecycle::State::Inactive:
    case AppLifecycle::State::Hidden:
        m_ws->appAway();
        break;
    case AppLifecycle::State::Paused:
        break;
    }
}
