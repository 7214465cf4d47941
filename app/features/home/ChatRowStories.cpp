#include "features/home/ChatRowStories.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatRowDelegate.h"
#include "features/stories/StoryViewScreen.h"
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
    QObject::connect(viewer, &QObject::destroyed, feed, [feed, api] {
        if (feed && api)
            runDetached(feed->load(*api), QStringLiteral("stories"), QStringLiteral("refresh failed"));
    });
    return true;
}
