#pragma once

#include "records/Story.h"

#include <QtCore/QList>

#include <optional>

// One author's stories in viewing order: the reverse of the feed's.
struct StoryGroup {
    QList<Story> stories;

    // The first story not yet viewed; 0 when all are (or none is there).
    int firstUnseen() const;
    bool allViewed() const;
    // The story whose author names the group in lists: the last one.
    const Story &last() const { return stories.constLast(); }
};

// The feed grouped by author: the user's own group, and the others split by
// whether all their stories are viewed, each list in the order its authors
// first appear in the feed.
struct GroupedStories {
    std::optional<StoryGroup> mine;
    QList<StoryGroup> seen;
    QList<StoryGroup> unseen;

    // What the viewer steps through: the own group, then the unseen groups,
    // then the seen ones.
    QList<StoryGroup> viewingList() const;
    // Where the first unseen and the first seen group stand in that list.
    int unseenOffset() const { return mine ? 1 : 0; }
    int seenOffset() const { return unseenOffset() + int(unseen.size()); }
};

// Groups the feed (in the server's order) by author; with no user id, no
// group counts as the user's own.
GroupedStories groupStories(const QList<Story> &feed, const std::optional<QString> &userId);
