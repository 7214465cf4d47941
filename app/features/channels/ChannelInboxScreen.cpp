/*
 * Shows a channel's direct messages by keeping one of four bodies on screen: loading, error, empty
 * or the list. load() asks the channel service for the chats and gives them to the model or keeps
 * an error text, and showState() then derives the body from that error, the model's loaded flag
 * and its row count. A change of the chat store runs the same showState(), so the body follows the
 * store between loads. The first load waits for the event loop, and while nothing has been
 * answered or has failed, a store change starts another try.
 */
#include "features/channels/ChannelInboxScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/channels/ChannelRowDelegate.h"
#include "features/groups/AdminScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "models/ChannelInboxModel.h"
#include "models/ChannelInboxSort.h"
#include "models/ListRowRoles.h"
#include "services/channels/ChannelService.h"
#include "services/chats/ChatsStore.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QVBoxLayout>

ChannelInboxScreen::ChannelInboxScreen(QString channelId, QString channelTitle, QWidget *parent)
    : HomePage(QStringLiteral("Direct messages"), parent), m_channelId(std::move(channelId))
{
    setObjectName(QStringLiteral("channel-inbox-screen"));
    auto *titles = new QWidget;
    auto *lines = new QVBoxLayout(titles);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *title = new ElidedLabel(QStringLiteral("Direct messages"), Qt::ElideRight, titles);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    auto *under = new ElidedLabel(channelTitle + QStringLiteral(" · you answer as the channel"),
                                  Qt::ElideRight, titles);
    under->setObjectName(QStringLiteral("channel-inbox-subtitle"));
    under->setFont(AppTheme::font(12));
    under->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name()));
    lines->addWidget(title);
    lines->addWidget(under);
    setTitleWidget(titles);
    addAction(RefreshAction::install(this, this, QStringLiteral("channel-inbox-refresh"), [this] {
        runDetached(load(), QStringLiteral("channel inbox"), QStringLiteral("load failed"));
    }));

    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    m_stack = new StateStack(this);
    m_view = new ChatListView(m_stack);
    m_view->setObjectName(QStringLiteral("channel-inbox"));
    m_view->setAccessibleName(QStringLiteral("Direct messages"));
    m_model = new ChannelInboxModel(store, this);
    m_sorted = new ChannelInboxSort(m_model, this);
    // The view works on m_sorted, so an index it reports does not carry the model's own row
    // number. The handler below reads the chat id through its role for that reason.
    m_view->setModel(m_sorted);
    m_view->setItemDelegate(new ChannelRowDelegate(m_view));
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        PopupRouting::openChatFromPopup(this, index.data(ListRowRoles::IdRole).toString());
    });
    m_stack->addWidget(m_view);
    setBody(m_stack);
    if (store)
        connect(store, &ChatsStore::changed, this, [this] {
            // Until the first answer, a change of the store (the session
            // coming up) is another chance to load.
            if (!m_model->loaded() && !m_error && !m_loading)
                runDetached(load(), QStringLiteral("channel inbox"), QStringLiteral("load failed"));
            else
                showState();
        });
    showState();
    // Deferred to the event loop, so the constructor has returned before load() looks up the scope
    // and the service.
    QTimer::singleShot(0, this, [this] {
        runDetached(load(), QStringLiteral("channel inbox"), QStringLiteral("load failed"));
    });
}

void ChannelInboxScreen::showState()
{
    // An error wins even over rows already loaded. Zero rows mean empty only after an answer;
    // before that they mean loading.
    const Body body = m_error                    ? Body::Error
                      : !m_model->loaded()       ? Body::Loading
                      : m_model->rowCount() == 0 ? Body::Empty
                                                 : Body::List;
    // A state already shown stays (its retry keeps the focus).
    if (body == m_body && body != Body::List && m_stack->state())
        return;
    m_body = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Error:
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("channel inbox"), QStringLiteral("load failed"));
        });
        break;
    case Body::Loading:
        state = new LoadingState(QStringLiteral("Loading…"));
        break;
    case Body::Empty:
        state = new EmptyStateView(QStringLiteral("Nobody has written to this channel yet."));
        state->setObjectName(QStringLiteral("channel-inbox-empty"));
        break;
    case Body::List:
        break;
    }
    // For the list, state is still null here, which leaves m_view as the body.
    m_stack->showState(state, m_view);
}

QCoro::Task<> ChannelInboxScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChannelService> channels = scope ? scope->channels() : nullptr;
    // Without a service the call ends with the error and the body untouched, so the loading state
    // stays and the next store change can try again. A call during a running load is dropped.
    if (!channels || m_loading)
        co_return;
    // Set before the wait, because the refresh action and the store's handler can both call in
    // while the request is out.
    m_loading = true;
    // Clearing the error first takes a failed first load back to the loading state, while a list
    // loaded earlier stays visible during a refresh.
    m_error.reset();
    showState();
    Settled<QList<Chat>> loaded = co_await settleWhileAlive(this, channels->directMessages(m_channelId));
    m_loading = false;
    if (loaded.ok())
        m_model->setChats(std::move(*loaded.value));
    else
        m_error = AdminScreen::failureText(loaded.error, QStringLiteral("Could not reach the server."),
                                           QStringLiteral("channel inbox"));
    showState();
}
