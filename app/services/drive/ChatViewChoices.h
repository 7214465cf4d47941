#pragma once

#include "services/drive/DriveSections.h"

#include <QtCore/QHash>

#include <optional>

// The filter and sort last chosen in each of the two chat folders, kept while
// the drive screen lives; a folder never changed shows all files, newest
// first.
class ChatViewChoices {
public:
    struct View {
        ChatFileFilter filter = ChatFileFilter::All;
        ChatFileSort sort = ChatFileSort::Newest;
        bool operator==(const View &) const = default;
    };

    View view(ChatFolder folder) const { return m_views.value(folder, View{}); }
    // Keeps the given parts, the other one as it was; answers the new view.
    View set(ChatFolder folder, std::optional<ChatFileFilter> filter, std::optional<ChatFileSort> sort)
    {
        View next = view(folder);
        if (filter)
            next.filter = *filter;
        if (sort)
            next.sort = *sort;
        m_views.insert(folder, next);
        return next;
    }

    // Element-key names: "all", "photos", …; "newest", "oldest", ….
    static QString filterName(ChatFileFilter filter);
    static QString sortName(ChatFileSort sort);

private:
    QHash<ChatFolder, View> m_views;
};
