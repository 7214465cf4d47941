/*
 * Shows waiting requests as one list joined from two models: secret-chat requests, which the
 * store-backed model supplies, and ordinary ones, which load() asks the store for. load() records
 * its outcome in m_error, m_loaded and m_requests, and showState() works out from these and the
 * secret rows which body to show. When the store reports a different request count, onStore()
 * starts another load; a running number tells overlapping loads apart.
 */
#include "features/requests/MessageRequestsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowImages.h"
#include "features/home/ChatRowStories.h"
#include "features/home/RefreshAction.h"
#include "features/requests/RequestRowDelegate.h"
#include "models/ChatListModel.h"
#include "models/SecretChatListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/session/ServerFailure.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

#include <QtCore/QConcatenateTablesProxyModel>

MessageRequestsScreen::MessageRequestsScreen(bool compact, QWidget *parent)
    : HomePage(QStringLiteral("Message requests"), parent)
{
    setObjectName(QStringLiteral("message-requests-screen"));
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    // The model gets m_requests by address, so load() fills that same object rather than putting
    // another in its place.
    m_model = new ChatListModel(&m_requests, store, this);
    m_model->setKeyPrefix(QStringLiteral("request-row-"));
    m_model->setPlain(true);
    // The incoming secret-chat requests come first.
    m_secretModel = new SecretChatListModel(store, SecretChatListModel::Scope::Requests, this);
    m_rows = new QConcatenateTablesProxyModel(this);
    // The order of adding is the order of the rows.
    m_rows->addSourceModel(m_secretModel);
    m_rows->addSourceModel(m_model);
    m_delegate = new RequestRowDelegate(this);
    m_delegate->setCompact(compact);
    ChatRowImages::install(m_delegate, store);
    m_view = new ChatListView(this);
    m_view->setObjectName(QStringLiteral("message-requests-list"));
    m_view->setAccessibleName(QStringLiteral("Message requests"));
    m_view->setModel(m_rows);
    m_view->setItemDelegate(m_delegate);
    ChatRowStories::follow(this, m_delegate, m_view);
    m_stack = new StateStack(this);
    m_stack->addWidget(m_view);
    setBody(m_stack);
    addAction(RefreshAction::install(this, this, QStringLiteral("requests-refresh"), [this] {
        runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
    }));
    connect(m_view, &ChatListView::rowOpened, this, &MessageRequestsScreen::open);
    if (store) {
        // Noted before connecting, so a store change that leaves the count alone does not start a
        // second load beside the one below.
        m_lastSeenCount = store->messageRequestCount();
        connect(store, &ChatsStore::changed, this, &MessageRequestsScreen::onStore);
    }
    // Secret rows come and go without a load, and the first or last of them can switch between the
    // empty view and the list.
    connect(m_secretModel, &QAbstractItemModel::rowsInserted, this, &MessageRequestsScreen::showState);
    connect(m_secretModel, &QAbstractItemModel::rowsRemoved, this, &MessageRequestsScreen::showState);
    // load() returns early when there is no store, before it shows anything; this call puts up the
    // loading view in that case too.
    showState();
    runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
}

QAbstractItemModel *MessageRequestsScreen::rows() const
{
    return m_rows;
}

void MessageRequestsScreen::open(const QModelIndex &index)
{
    // Only rows of the secret model answer RowRole. The kind of row has to be settled first,
    // because each model has an IdRole of its own.
    if (!index.data(SecretChatListModel::RowRole).isValid()) {
        PopupRouting::openChatFromPopup(this, index.data(ChatListModel::IdRole).toString());
        return;
    }
    // A secret chat shows in the conversation pane when there is one.
    PopupRouting::openChatFromPopup(this, index.data(SecretChatListModel::IdRole).toString(), std::nullopt,
                                    std::nullopt, false,
                                    [](const QString &chatId, const std::optional<QString> &,
                                       const std::optional<QString> &) { return secretChatPage(chatId); });
}

// Runs at every store change, but asks for the list again only when the number of requests has
// moved, say from 2 to 3.
void MessageRequestsScreen::onStore()
{
    showState();
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store || store->messageRequestCount() == m_lastSeenCount)
        return;
    // Stored before the load starts, so further changes with the same count do not start another
    // while it runs.
    m_lastSeenCount = store->messageRequestCount();
    runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
}

// The order of the tests matters: an error hides even rows loaded earlier, loading lasts until a
// first answer succeeds, and empty needs both sources to have no rows. With no ordinary request
// and one secret one, the list shows.
void MessageRequestsScreen::showState()
{
    const bool secretRows = m_secretModel->rowCount() > 0;
    Body body = Body::List;
    if (m_error)
        body = Body::Error;
    else if (!m_loaded)
        body = Body::Loading;
    else if (m_requests.isEmpty() && !secretRows)
        body = Body::Empty;
    // Store notifications come often; the state view is made anew only
    // when the body changes (an error's text may change with it).
    if (m_stateShown && body == m_body && body != Body::Error)
        return;
    // Before the first view is up, m_body says nothing about the screen; this flag lets the first
    // call through whatever its value.
    m_stateShown = true;
    m_body = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Error:
        // m_error is set whenever this case is reached. The callback's load clears it first, so
        // the error gives way to the loading view or to the earlier rows.
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
        });
        break;
    case Body::Loading:
        state = new LoadingState(QStringLiteral("Loading…"));
        break;
    case Body::Empty:
        state = new EmptyStateView(
            QStringLiteral("No message requests. When someone not in your contacts messages "
                           "you, it waits here until you accept it."));
        break;
    case Body::List:
        break;
    }
    m_stack->showState(state, m_view);
}

QCoro::Task<> MessageRequestsScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    if (!store)
        co_return;
    // Only the newest load's answer counts.
    const int load = ++m_loads;
    // Cleared before the wait so that a retry is visible at once. m_loaded stays as it is, so a
    // refresh keeps the present rows on screen instead of going back to the loading view.
    m_error.reset();
    showState();
    Settled<QList<Chat>> answer = co_await settleWhileAlive(this, store->messageRequests());
    // If loads 1 and 2 overlap, the answer to 1 finds m_loads at 2 and is dropped, even when it
    // comes last.
    if (load != m_loads)
        co_return;
    if (answer.ok()) {
        m_requests.assign(*answer.value);
        m_loaded = true;
    } else {
        // Any failure but a refusal leaves the screen as it was.
        m_error = ServerFailure::messageOf(answer.error);
    }
    showState();
}
