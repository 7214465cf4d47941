/*
 * Splits a flat story feed by author, then sorts the groups into own, unseen and seen. One pass
 * collects the stories, a second reverses each group and picks its place. viewingList joins the
 * parts in the same order that unseenOffset and seenOffset count by, so change the three together.
 */
#include "models/StoryGroup.h"

#include <QtCore/QHash>

#include <algorithm>

int StoryGroup::firstUnseen() const
{
    const auto found =
        std::find_if(stories.cbegin(), stories.cend(), [](const Story &story) { return !story.viewed; });
    return found == stories.cend() ? 0 : int(found - stories.cbegin());
}

bool StoryGroup::allViewed() const
{
    return std::all_of(stories.cbegin(), stories.cend(), [](const Story &story) { return story.viewed; });
}

QList<StoryGroup> GroupedStories::viewingList() const
{
    QList<StoryGroup> list;
    list.reserve(unseenOffset() + unseen.size() + seen.size());
    if (mine)
        list.append(*mine);
    list.append(unseen);
    list.append(seen);
    return list;
}

GroupedStories groupStories(const QList<Story> &feed, const std::optional<QString> &userId)
{
    // Authors in the order of their first story; each one's stories in feed order.
    QHash<QString, qsizetype> slotOf;
    // For a feed A1, B1, A2 the slots are A=0 and B=1; A's stories, gathered as A1, A2, end
    // reversed as A2, A1.
    QList<StoryGroup> byAuthor;
    for (const Story &story : feed) {
        auto slot = slotOf.find(story.author.id);
        if (slot == slotOf.end()) {
            slot = slotOf.insert(story.author.id, byAuthor.size());
            byAuthor.append(StoryGroup{});
        }
        byAuthor[*slot].stories.append(story);
    }
    GroupedStories grouped;
    for (StoryGroup &group : byAuthor) {
        std::reverse(group.stories.begin(), group.stories.end());
        // The own group is tested first, so it stays out of seen and unseen. constFirst needs a
        // story, and every group got one when it was made.
        if (userId && group.stories.constFirst().author.id == *userId)
            grouped.mine = std::move(group);
        else if (group.allViewed())
            grouped.seen.append(std::move(group));
        else
            grouped.unseen.append(std::move(group));
    }
    return grouped;
}
