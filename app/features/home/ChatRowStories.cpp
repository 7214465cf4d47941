/*
 * Connects the story rings on chat rows to the account's story feed. follow() gives the row
 * painter the feed, repaints the list when the feed changes and turns a ring press into a chat;
 * open() then shows that chat's stories from the feed and reloads the feed once the viewer is
 * destroyed.
 */
#include "features/home/ChatRowStories.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/stories/StoryViewScreen.h"
#include "models/ChatListModel.h"
#include "services/stories/StoryFeed.h"

#include <QtCore/QPointer>

bool ChatRowStories::open(QWidget *from, const Chat &chat)
{
    AppScope *scope = AppScope::of(from);
    QPointer<StoryFeed> feed = scope ? scope->storyFeed() : nullptr;
    if (!feed)
        return false;
    const std::optional<QString> owner = ChatRowDelegate::storyOwner(chat);
    const QList<Story> stories = owner ? feed->of(*owner) : QList<Story>();
    if (stories.isEmpty())
        return false;
    QWidget *viewer =
        openStoryViewer(from, std::make_shared<QList<StoryGroup>>(QList{StoryGroup{stories}}), 0);
    if (!viewer)
        return false;
    ApiService *api = scope->api();
    // The feed is the connection's context, so if it goes before the viewer, no reload is tried.
    QObject::connect(viewer, &QObject::destroyed, feed, [feed, api] {
        if (feed && api)
            runDetached(feed->load(*api), QStringLiteral("stories"), QStringLiteral("refresh failed"));
    });
    return true;
}

void ChatRowStories::follow(QWidget *screen, ChatRowDelegate *rows, ChatListView *view, ChatOf chatOf)
{
    AppScope *scope = AppScope::of(screen);
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    if (!feed)
        return;
    rows->setStoryFeed(feed);
    // qOverload picks the update() that takes no arguments out of QWidget's several.
    QObject::connect(feed, &StoryFeed::changed, view->viewport(), qOverload<>(&QWidget::update));
    // An index with nothing under ChatRole yields no chat, and a press on it then does nothing.
    if (!chatOf)
        chatOf = [](const QModelIndex &index) -> std::optional<Chat> {
            const QVariant chat = index.data(ChatListModel::ChatRole);
            return chat.isValid() ? std::optional(chat.value<Chat>()) : std::nullopt;
        };
    QObject::connect(view, &ChatListView::storiesOpened, screen,
                     [screen, chatOf = std::move(chatOf)](const QModelIndex &index) {
                         if (const std::optional<Chat> chat = chatOf(index))
                             open(screen, *chat);
                     });
}
