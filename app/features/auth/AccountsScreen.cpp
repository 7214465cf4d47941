/*
 * Shows the stored accounts as rows and runs the switch between them. load() reads the accounts
 * and the active id, and rebuild() draws the whole list from the members, so state is changed
 * first and rebuild() called after. It also runs when the store reports a change. m_switching
 * blocks a second switch and a sign-in while one switch is under way.
 */
#include "features/auth/AccountsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/auth/WelcomeScreen.h"
#include "services/chats/ChatsStore.h"
#include "services/session/SessionService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/AppBar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QCoro/QCoroSignal>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

QString AccountsScreen::titleFor(const SignedInAccount &account, bool active, const QString &myDisplayName)
{
    // An active account whose name is not known yet falls through to the stored name and then to
    // the number, so the title changes once the store learns the name and rebuild() runs.
    if (active && !myDisplayName.isEmpty())
        return myDisplayName;
    const QString stored = account.displayName.value_or(QString());
    return stored.isEmpty() ? account.phoneNumber : stored;
}

AccountsScreen::AccountsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accounts-screen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("Accounts"), this));
    // The kit's thin bar, sweeping while a switch runs.
    m_progress = new ProgressIndicator(this);
    m_progress->setObjectName(QStringLiteral("accounts-progress"));
    m_progress->setState({ProgressIndicator::State::Kind::Bar, std::nullopt});
    m_progress->setFixedHeight(2);
    m_progress->hide();
    layout->addWidget(m_progress);
    m_body = new QVBoxLayout();
    layout->addLayout(m_body, 1);
    if (auto *scope = AppScope::of(this)) {
        if (ChatsStore *store = scope->store())
            connect(store, &ChatsStore::changed, this, &AccountsScreen::rebuild);
    }
    rebuild();
    runDetached(load(), QStringLiteral("accounts"), QStringLiteral("could not read the accounts"));
}

QCoro::Task<> AccountsScreen::load()
{
    AppScope *scope = AppScope::of(this);
    // Guarded because it is tested again after the first wait, during which the session may be
    // destroyed.
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    QList<SignedInAccount> accounts = co_await whileAlive(this, session->accounts());
    if (!session)
        co_return;
    std::optional<QString> active = co_await whileAlive(this, session->activeUserId());
    // Both results are stored together after the last wait. A rebuild() set off by the store in
    // between still draws the old list with the old active id, not a mix of the two.
    m_accounts = std::move(accounts);
    m_activeUserId = std::move(active);
    m_loading = false;
    rebuild();
}

void AccountsScreen::rebuild()
{
    // Deleted later rather than at once, because a tap on a row can lead here while that row's own
    // handler is still running.
    if (m_content)
        m_content->deleteLater();
    m_content = m_loading
                    ? static_cast<QWidget *>(new LoadingState(QStringLiteral("Loading accounts…"), this))
                    : new QWidget(this);
    m_body->addWidget(m_content);
    m_progress->setVisible(m_switching);
    if (m_loading)
        return;
    const AppColors &c = colors();
    auto *list = new QVBoxLayout(m_content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    AppScope *scope = AppScope::of(this);
    const QString myName = scope && scope->store() ? scope->store()->myDisplayName() : QString();
    for (const SignedInAccount &account : m_accounts) {
        // With no active id the comparison is false for each account, so no row is checked.
        const bool active = m_activeUserId == account.userId;
        AvatarSpec look;
        look.name = account.displayName.value_or(QString());
        if (look.name.isEmpty())
            look.name = account.phoneNumber;
        look.id = account.userId;
        auto *avatar = new ChatAvatar(look, 22);
        avatar->setObjectName(QStringLiteral("account-avatar"));
        // The tap handler holds its own copy of the account, since load() may replace m_accounts
        // while the row still exists.
        auto *row = new SettingsRow({.title = titleFor(account, active, myName),
                                     .subtitle = account.phoneNumber,
                                     .onTap = [this, account] { switchTo(account); },
                                     .chevron = false,
                                     .leading = avatar,
                                     .checked = active},
                                    m_content);
        row->setObjectName(QStringLiteral("account-") + account.userId);
        list->addWidget(row);
    }
    auto *divider = new QFrame(m_content);
    divider->setProperty("role", QStringLiteral("divider"));
    list->addWidget(divider);
    auto *add =
        new SettingsRow({.icon = Icons::icon(QStringLiteral("person-add"), c.accent),
                         .title = QStringLiteral("Add another account"),
                         .subtitle = QStringLiteral("Sign in with a second number. Both stay signed in."),
                         .onTap = [this] { addAccount(); },
                         .chevron = false},
                        m_content);
    add->setObjectName(QStringLiteral("add-account"));
    // Fixed at the time of the rebuild. switchTo() does not rebuild when it starts, so
    // addAccount() tests m_switching again itself.
    add->setEnabled(!m_switching && static_cast<bool>(WelcomeScreen::loginPageFactory()));
    list->addWidget(add);
    auto *note = new QLabel(
        QStringLiteral(
            "Switching does not sign anything out, and both accounts keep receiving notifications on "
            "this device. Logging out in Settings signs out only the account you are using."),
        m_content);
    note->setWordWrap(true);
    note->setContentsMargins(16, 8, 16, 8);
    note->setStyleSheet(
        AppTheme::scaled(QStringLiteral("font-size: 13px; color: %1;").arg(c.textMuted.name())));
    list->addWidget(note);
    // Takes up the spare height, keeping the rows together at the top.
    list->addStretch(1);
}

void AccountsScreen::switchTo(const SignedInAccount &account)
{
    // Tapping the active account does nothing, and neither does a second tap during a switch.
    if (m_switching || m_activeUserId == account.userId)
        return;
    // Set before the task is started: a QCoro task runs at once up to its first wait, and
    // runSwitch() without a session clears the flag within that same call.
    m_switching = true;
    m_switchError.reset();
    m_progress->show();
    runDetached(runSwitch(account.userId), QStringLiteral("accounts"), QStringLiteral("switch failed"));
}

// The id is taken by value because the coroutine outlives the call that started it; a reference
// could point into a row that rebuild() has since deleted.
QCoro::Task<> AccountsScreen::runSwitch(QString userId)
{
    AppScope *scope = AppScope::of(this);
    SessionService *session = scope ? scope->session() : nullptr;
    // Without a session nothing is switched and no error is set; the flag is cleared and the
    // rebuild hides the bar again.
    if (!session) {
        m_switching = false;
        rebuild();
        co_return;
    }
    // A success replaces every page, this one included.
    const Settled<void> done = co_await settleWhileAlive(this, session->switchTo(userId));
    // m_switching stays true after a success, so the list takes no more taps until the page is
    // gone.
    if (done.ok())
        co_return;
    // The previous account is still active: say why and allow another try.
    m_switching = false;
    // A refusal by the server is shown in its own words; other errors get the general sentence.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
    m_switchError =
        refusal ? refusal->message : QStringLiteral("Couldn't switch accounts. Please try again.");
    // Needs m_switching cleared first, as it sets the bar's visibility and the add row's state
    // from it.
    rebuild();
    showSnackBar(this, *m_switchError, 4000);
}

void AccountsScreen::addAccount()
{
    if (m_switching)
        return;
    const auto &factory = WelcomeScreen::loginPageFactory();
    Navigator *navigator = Navigator::of(this);
    if (!factory || !navigator)
        return;
    // A successful sign-in replaces the pages itself; backing out of the
    // sign-in screen brings this list back, read again.
    QWidget *login = factory();
    navigator->push(login);
    // Fires however the sign-in page goes away. With this screen as the context, the connection
    // ends if the screen is destroyed first. m_loading stays false during the new read, so the old
    // list remains visible until the fresh one replaces it.
    connect(login, &QObject::destroyed, this, [this] {
        runDetached(load(), QStringLiteral("accounts"), QStringLiteral("could not read the accounts"));
    });
}
