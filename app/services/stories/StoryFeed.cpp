/*
 * Holds the feed's list and passes actions on single stories to the server calls. Loads and clears
 * each draw a new number from m_requests, and an answer goes through setStories only while its
 * number is the newest. The single-story actions leave the list untouched.
 */
#include "services/stories/StoryFeed.h"

#include "core/api/ApiStories.h"

#include <QtCore/QPointer>

void StoryFeed::setStories(QList<Story> stories)
{
    m_stories = std::move(stories);
    emit changed();
}

QCoro::Task<> StoryFeed::load(ApiService &api)
{
    QPointer<StoryFeed> self(this);
    const quint64 request = ++m_requests;
    QList<Story> stories = co_await ApiStories::storiesFeed(api);
    // The feed may be destroyed during the wait, so self is tested before m_requests is read. With
    // loads 4 and 5 under way, the answer to 4 is dropped whichever arrives first.
    if (self && request == m_requests)
        setStories(std::move(stories));
}

void StoryFeed::clear()
{
    ++m_requests;
    setStories({});
}

bool StoryFeed::hasUnseen(const std::optional<QString> &userId) const
{
    return std::any_of(m_stories.cbegin(), m_stories.cend(), [&](const Story &story) {
        return !story.viewed && (!userId || story.author.id != *userId);
    });
}

QList<Story> StoryFeed::of(const QString &authorId) const
{
    QList<Story> stories;
    for (auto it = m_stories.crbegin(); it != m_stories.crend(); ++it) {
        if (it->author.id == authorId)
            stories.append(*it);
    }
    return stories;
}

QCoro::Task<> StoryFeed::reportView(ApiService &api, QString storyId)
{
    // The returned story is dropped, and the list's own copy keeps its viewed flag.
    co_await ApiStories::getStory(api, storyId);
}

QCoro::Task<> StoryFeed::reply(ApiService &api, QString storyId, QString text)
{
    co_await ApiStories::replyToStory(api, storyId, text);
}

QCoro::Task<> StoryFeed::setReaction(ApiService &api, QString storyId, QString emoji)
{
    co_await ApiStories::setStoryReaction(api, storyId, emoji);
}

QCoro::Task<> StoryFeed::removeReaction(ApiService &api, QString storyId)
{
    co_await ApiStories::deleteStoryReaction(api, storyId);
}

QCoro::Task<> StoryFeed::remove(ApiService &api, QString storyId)
{
    co_await ApiStories::deleteStory(api, storyId);
}

QCoro::Task<QList<StoryViewer>> StoryFeed::viewers(ApiService &api, QString storyId)
{
    co_return co_await ApiStories::storyViewers(api, storyId);
}
