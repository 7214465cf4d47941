#include "features/requests/MessageRequestsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "models/ChatListModel.h"
#include "services/CachedImage.h"
#include "services/ChatsStore.h"
#include "services/ServerFailure.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

MessageRequestsScreen::MessageRequestsScreen(QWidget *parent)
    : HomePage(QStringLiteral("Message requests"), parent)
{
    setObjectName(QStringLiteral("message-requests-screen"));
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    m_model = new ChatListModel(&m_requests, store, this);
    m_model->setPlain(true);
    auto *delegate = new ChatRowDelegate(this);
    delegate->setImages(
        [](const QString &url, int width) { return CachedImage::instance().peek(url, width); });
    m_view = new ChatListView(this);
    m_view->setObjectName(QStringLiteral("message-requests-list"));
    m_view->setAccessibleName(QStringLiteral("Message requests"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(delegate);
    m_stack = new StateStack(this);
    m_stack->addWidget(m_view);
    setBody(m_stack);
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        PopupRouting::openChatFromPopup(this, index.data(ChatListModel::IdRole).toString());
    });
    if (store) {
        m_lastSeenCount = store->messageRequestCount();
        connect(store, &ChatsStore::changed, this, &MessageRequestsScreen::onStore);
    }
    showState();
    runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
}

void MessageRequestsScreen::onStore()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store || store->messageRequestCount() == m_lastSeenCount)
        return;
    m_lastSeenCount = store->messageRequestCount();
    runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
}

void MessageRequestsScreen::showState()
{
    QWidget *state = nullptr;
    if (m_error) {
        m_body = Body::Error;
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("requests"), QStringLiteral("load failed"));
        });
    } else if (!m_loaded) {
        m_body = Body::Loading;
        state = new LoadingState(QStringLiteral("Loading…"));
    } else if (m_requests.isEmpty()) {
        m_body = Body::Empty;
        state = new EmptyStateView(
            QStringLiteral("No message requests. When someone not in your contacts messages "
                           "you, it waits here until you accept it."));
    } else {
        m_body = Body::List;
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
    m_error.reset();
    showState();
    Settled<QList<Chat>> answer = co_await settleWhileAlive(this, store->messageRequests());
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
