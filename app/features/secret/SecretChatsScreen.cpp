/*
 * Builds the page that lists secret chats and keeps it in step with the store. Four source models,
 * two of them headings, are chained into one proxy that the view draws. A store change runs
 * showState(), which sets the headings and picks either the list or a view that explains its
 * absence. The button, F5 and the retry of the failed state go through startRefresh(), which runs
 * the refresh() coroutine detached; a counter shared by overlapping runs decides when the progress
 * bar goes.
 */
#include "features/secret/SecretChatsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/secret/SecretListDelegate.h"
#include "models/ListHeadingModel.h"
#include "models/SecretChatListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/secret/SecretChatAccess.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

#include <QtCore/QConcatenateTablesProxyModel>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

SecretChatsScreen::SecretChatsScreen(QWidget *parent) : HomePage(QStringLiteral("Secret Chats"), parent)
{
    setObjectName(QStringLiteral("secret-chats-screen"));
    AppScope *scope = AppScope::of(this);
    // Without a scope the store is null; the engine and the models are still made, because
    // showState() reads them.
    ChatsStore *store = scope ? scope->store() : nullptr;
    m_engine = new SecretChatAccess(store, nullptr, this);
    m_requests = new SecretChatListModel(store, SecretChatListModel::Scope::Incoming, this);
    m_others = new SecretChatListModel(store, SecretChatListModel::Scope::Others, this);
    m_requestsHeading = new ListHeadingModel(QStringLiteral("Requests"), this);
    m_chatsHeading = new ListHeadingModel(QStringLiteral("Chats"), this);
    m_rows = new QConcatenateTablesProxyModel(this);
    // The proxy shows its sources in the order they are added, so this order is the order on
    // screen.
    m_rows->addSourceModel(m_requestsHeading);
    m_rows->addSourceModel(m_requests);
    m_rows->addSourceModel(m_chatsHeading);
    m_rows->addSourceModel(m_others);
    auto *delegate = new SecretListDelegate(this);
    delegate->setCompact(scope && ScreenConfig::compactChatList(scope->settings()));
    m_view = new ChatListView(this);
    m_view->setObjectName(QStringLiteral("secret-chats-list"));
    m_view->setAccessibleName(QStringLiteral("Secret chats"));
    m_view->setModel(m_rows);
    m_view->setItemDelegate(delegate);
    QToolButton *reload = iconButton(QStringLiteral("rotate"), QStringLiteral("Refresh"),
                                     QStringLiteral("secret-chats-refresh"), this);
    addAction(reload);
    connect(reload, &QToolButton::clicked, this, &SecretChatsScreen::startRefresh);
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_progress = new QProgressBar(body);
    m_progress->setObjectName(QStringLiteral("secret-chats-refreshing"));
    m_progress->setAccessibleName(QStringLiteral("Refreshing secret chats"));
    // A range of 0 to 0 gives Qt's busy bar, as refresh() has no progress figure to show.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    m_progress->hide();
    column->addWidget(m_progress);
    m_stack = new StateStack(body);
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);
    setBody(body);
    connect(m_view, &ChatListView::rowOpened, this, &SecretChatsScreen::open);
    if (store)
        connect(store, &ChatsStore::changed, this, &SecretChatsScreen::showState);
    showState();
}

QAbstractItemModel *SecretChatsScreen::rows() const
{
    return m_rows;
}

void SecretChatsScreen::showState()
{
    // With 0 requests and 5 other chats neither heading shows; with 2 and 0 only the first; with 2
    // and 3 both.
    const bool requests = m_requests->rowCount() > 0;
    m_requestsHeading->setShown(requests);
    m_chatsHeading->setShown(requests && m_others->rowCount() > 0);
    State state = State::List;
    // Rows win over loading and failure, so a refresh that fails while chats are listed leaves the
    // list up. Failed is chosen only with an error present, which the dereference below relies on.
    if (!m_engine->available())
        state = State::Unavailable;
    else if (!requests && m_others->rowCount() == 0)
        state = !m_engine->loaded() ? State::Loading : m_engine->loadError() ? State::Failed : State::Empty;
    // Keeps a state view that is already up rather than building a new one on each store change.
    // The stack is asked too, because m_state starts as Unavailable before anything was shown.
    // List goes on each time.
    if (state == m_state && m_stack->state() && state != State::List)
        return;
    m_state = state;
    switch (state) {
    case State::Unavailable:
        m_stack->showState(
            new ErrorStateView(QStringLiteral("Secret chats aren't available on this device.")));
        break;
    case State::Loading:
        m_stack->showState(new LoadingState(QStringLiteral("Loading secret chats…")));
        break;
    case State::Failed:
        m_stack->showState(new ErrorStateView(*m_engine->loadError(), [this] { startRefresh(); }));
        break;
    case State::Empty:
        m_stack->showState(new EmptyStateView(QStringLiteral(
            "No secret chats yet. Start one from a contact’s profile: only your two devices can read it.")));
        break;
    case State::List:
        m_stack->showState(nullptr, m_view);
        break;
    }
}

QCoro::Task<> SecretChatsScreen::refresh()
{
    // Returns before counting, so refreshing() stays false without an engine.
    if (!m_engine->available())
        co_return;
    ++m_refreshes;
    m_progress->show();
    // A failure comes back as a value here, so the counter and the bar are put right before it is
    // thrown on. Two overlapping runs count 1, 2, 1, 0, and the bar hides at 0.
    const Settled<void> done = co_await settleWhileAlive(this, m_engine->refresh());
    // The bar stays while another refresh still runs.
    if (--m_refreshes == 0)
        m_progress->hide();
    if (!done.ok())
        std::rethrow_exception(done.error);
}

void SecretChatsScreen::startRefresh()
{
    runDetached(refresh(), QStringLiteral("secret"), QStringLiteral("refresh failed"));
}

void SecretChatsScreen::keyPressEvent(QKeyEvent *event)
{
    // The desktop's form of pulling the list down.
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh)) {
        startRefresh();
        event->accept();
        return;
    }
    HomePage::keyPressEvent(event);
}

void SecretChatsScreen::open(const QModelIndex &index)
{
    // A row that gives no chat id opens nothing.
    const QVariant id = index.data(SecretChatListModel::IdRole);
    if (!id.isValid())
        return;
    PopupRouting::openChatFromPopup(this, id.toString(), std::nullopt, std::nullopt, false,
                                    [](const QString &chatId, const std::optional<QString> &,
                                       const std::optional<QString> &) { return secretChatPage(chatId); });
}
