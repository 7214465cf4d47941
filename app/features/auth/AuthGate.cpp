#include "features/auth/AuthGate.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/WelcomeScreen.h"
#include "features/home/HomeShell.h"
#include "services/ChatsStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/state/LoadingState.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>

AuthGate::AuthGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("auth-gate"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    show(new LoadingState(QStringLiteral("Checking session…"), this));
    runDetached(check(), QStringLiteral("auth"), QStringLiteral("session check failed"));
}

void AuthGate::show(QWidget *page)
{
    if (m_page)
        m_page->deleteLater();
    m_page = page;
    m_layout->addWidget(page);
}

QCoro::Task<> AuthGate::check()
{
    QPointer<AuthGate> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<TokenStorage> tokens = scope ? scope->tokens() : nullptr;
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    std::optional<QString> token;
    if (tokens) {
        try {
            token = co_await tokens->accessToken();
        } catch (...) {
            // An unreachable secure store is not a signed-out device: nothing
            // is touched, and the next start asks again.
            logLine(QStringLiteral("auth"), QStringLiteral("could not read the stored accounts"),
                    currentExceptionText());
        }
    }
    if (token && store) {
        co_await store->loadCache();
        if (store)
            runDetached(store->start(), QStringLiteral("store"), QStringLiteral("start failed"));
    }
    if (!self)
        co_return;
    m_hasToken = token.has_value();
    if (*m_hasToken)
        show(new HomeShell(this));
    else
        show(new WelcomeScreen(this));
    emit decided(*m_hasToken);
    if (!*m_hasToken) {
        if (auto notice = TokenStorage::takePendingSignOutNotice()) {
            QTimer::singleShot(0, this, [this, text = *notice] { showSnackBar(this, text, 10000); });
        }
    }
}
