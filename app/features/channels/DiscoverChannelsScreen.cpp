/*
 * Fills a list with the channels the service suggests and decides what a click on one does. The
 * base class gets its texts, model and delegate in the constructor, and the screen supplies fetch
 * and empty for it. A clicked row goes through openRow, which either opens the chat or shows a
 * join sheet built from the row's own data.
 */
#include "features/channels/DiscoverChannelsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/channels/ChannelRowDelegate.h"
#include "features/home/ChatListView.h"
#include "features/links/JoinChatSheet.h"
#include "models/DiscoverChannelsModel.h"
#include "services/channels/ChannelService.h"
#include "services/chats/ChatsStore.h"
#include "widgets/popup/PopupRouting.h"

DiscoverChannelsScreen::DiscoverChannelsScreen(QWidget *parent)
    : LoadedListScreen(QStringLiteral("Discover channels"), QStringLiteral("discover-list"),
                       QStringLiteral("Public channels"),
                       {QStringLiteral("Loading channels…"), QStringLiteral("No public channels yet."),
                        QStringLiteral("Something went wrong. Check your connection and try again."),
                        QStringLiteral("discovery")},
                       parent)
{
    setObjectName(QStringLiteral("discover-channels-screen"));
    m_model = new DiscoverChannelsModel(this);
    setList(m_model, new ChannelRowDelegate(view()));
    connect(view(), &ChatListView::rowOpened, this,
            [this](const QModelIndex &index) { openRow(index.row()); });
}

QCoro::Task<> DiscoverChannelsScreen::fetch()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChannelService> channels = scope ? scope->channels() : nullptr;
    // Without the service the model keeps what it has. A failed request is not caught here either:
    // the exception leaves through the task to whoever awaits it.
    if (!channels)
        co_return;
    m_model->setChannels(co_await whileAlive(this, channels->discoverChannels()));
}

bool DiscoverChannelsScreen::empty() const
{
    return m_model->rowCount() == 0;
}

void DiscoverChannelsScreen::openRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const DiscoverChannel channel = m_model->channelAt(row);
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    // isMember dates from when the list was loaded, so the store is asked as well. A channel
    // joined since then still says false in the row but is found in the store, and opens instead
    // of offering to join again. Without a store isMember decides alone.
    const bool had = store && store->chatById(channel.id);
    if (!channel.isMember && !had) {
        ChatPreview preview;
        preview.chatId = channel.id;
        preview.type = QStringLiteral("channel");
        preview.title = channel.name;
        preview.description = channel.description;
        preview.avatarUrl = channel.avatarUrl;
        preview.memberCount = channel.subscriberCount;
        JoinChatSheet::show(this, std::nullopt, preview);
        return;
    }
    PopupRouting::openChatFromPopup(this, channel.id);
}
