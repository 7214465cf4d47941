/*
 * Holds one shared list of stories, replaced as a whole by loads and clears and followed by
 * changed(). Queries are computed from that list on each call.
 */
#include "services/StoryFeed.h"

#include "core/api/ApiStories.h"

StoryFeed &StoryFeed::instance()
{
    static StoryFeed feed;
    return feed;
}

void StoryFeed::setStories(QList<Story> stories)
{
    m_stories = std::move(stories);
    emit changed();
}

QCoro::Task<> StoryFeed::load(ApiService &api)
{
    // If clear() raises the counter during the request, the values differ and the answer is
    // dropped.
    const int clears = m_clears;
    QList<Story> stories = co_await ApiStories::storiesFeed(api);
    if (clears == m_clears)
        setStories(std::move(stories));
}

void StoryFeed::clear()
{
    ++m_clears;
    setStories({});
}

bool StoryFeed::hasUnseen(const std::optional<QString> &userId) const
{
    return std::any_of(m_stories.cbegin(), m_stories.cend(), [&](const Story &story) {
        // Without a user the author test is skipped, so one's own unviewed stories count too.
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
