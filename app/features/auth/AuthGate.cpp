/*
 * Holds one page at a time: a loading state first, then the home or the welcome screen once the
 * session check has finished. The check runs once, started by the constructor.
 */
#include "features/auth/AuthGate.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/auth/WelcomeScreen.h"
#include "features/home/HomeShell.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/state/LoadingState.h"

#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>

AuthGate::AuthGate(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("auth-gate"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Must come before check(), which without a session does not wait and puts up the welcome
    // screen straight away.
    show(new LoadingState(QStringLiteral("Checking session…"), this));
    runDetached(check(), QStringLiteral("auth"), QStringLiteral("session check failed"));
}

void AuthGate::show(QWidget *page)
{
    if (m_page)
        m_page->deleteLater();
    m_page = page;
    m_layout->addWidget(page);
    // Shown now, not on the layout's next turn: keys that come right after
    // the decision must find the page in the focus chain.
    page->show();
}

QCoro::Task<> AuthGate::check()
{
    AppScope *scope = AppScope::of(this);
    SessionService *session = scope ? scope->session() : nullptr;
    // Having no session counts as signed out.
    bool signedIn = false;
    if (session)
        signedIn = co_await whileAlive(this, session->resume());
    // Set before the signal, so that a slot of decided() already reads the answer from hasToken().
    m_hasToken = signedIn;
    if (signedIn)
        show(new HomeShell(this));
    else
        show(new WelcomeScreen(this));
    logLine(QStringLiteral("auth: session checked: ") +
            (signedIn ? QStringLiteral("signed in") : QStringLiteral("signed out")));
    emit decided(signedIn);
    if (!signedIn) {
        // The notice is taken only when signed out. Showing it waits for the event loop, after
        // directly connected slots of decided() have run, and is dropped if the gate is destroyed
        // first.
        if (auto notice = SessionService::takeSignOutNotice())
            QTimer::singleShot(0, this, [this, text = *notice] { showSnackBar(this, text, 10000); });
    }
}
