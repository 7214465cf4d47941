/*
 * Builds the story tray's rows: the user's own item first, then the unseen and the seen authors.
 * setContent takes everything in and rebuilds under a model reset; queueProgressed later
 * recomputes just the own item's ring from the queue kept then. The upload progress and the badge
 * are worked out from that queue when asked.
 */
#include "models/StoryTrayModel.h"

void StoryTrayModel::setContent(const Own &own, const GroupedStories &grouped,
                                QList<StoryUploads::Item> queue)
{
    beginResetModel();
    m_own = own;
    m_queue = std::move(queue);
    // Set, like m_queue, before the own item is made: its ring depends on both.
    m_mine = grouped.mine.has_value();
    m_items.clear();
    const QString ownName = own.displayName && !own.displayName->isEmpty() ? *own.displayName
                            : own.username && !own.username->isEmpty()     ? *own.username
                                                                           : QStringLiteral("Me");
    // While the own stories post, the progress ring stands in for the story ring.
    const bool ringed = m_mine && !uploadProgress();
    m_items.append({QStringLiteral("My status"),
                    {own.avatarUrl, ownName, own.id, std::nullopt},
                    ringed ? UpdatesModel::Ring::Seen : UpdatesModel::Ring::None,
                    m_mine ? std::optional<int>(0) : std::nullopt});
    const auto add = [this](const QList<StoryGroup> &groups, int offset) {
        for (int i = 0; i < groups.size(); ++i) {
            const PublicUser &author = groups.at(i).last().author;
            // The offset turns a place in this group list into one in viewingList: with an own
            // group and two unseen ones, the unseen get 1 and 2, the first seen gets 3.
            m_items.append({UpdatesModel::authorName(author), UpdatesModel::avatarOf(author),
                            UpdatesModel::ringOf(groups.at(i), false), offset + i});
        }
    };
    add(grouped.unseen, grouped.unseenOffset());
    add(grouped.seen, grouped.seenOffset());
    endResetModel();
}

void StoryTrayModel::queueProgressed()
{
    // Before the first setContent there is no own item to update.
    if (m_items.isEmpty())
        return;
    m_items.first().ring = m_mine && !uploadProgress() ? UpdatesModel::Ring::Seen : UpdatesModel::Ring::None;
    emit dataChanged(index(0), index(0));
}

int StoryTrayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant StoryTrayModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_items.at(index.row()).label;
    return {};
}

std::optional<double> StoryTrayModel::uploadProgress() const
{
    double sum = 0;
    int posting = 0;
    for (const StoryUploads::Item &story : m_queue) {
        // Failed stories count neither in the sum nor in the divisor: one at 0.5, one without a
        // report and one failed give 0.5 / 2 = 0.25.
        if (story->error)
            continue;
        sum += story->progress.value_or(0);
        ++posting;
    }
    if (posting == 0)
        return std::nullopt;
    return sum / posting;
}

StoryTrayModel::Badge StoryTrayModel::ownBadge() const
{
    const bool failed = std::any_of(m_queue.cbegin(), m_queue.cend(),
                                    [](const StoryUploads::Item &story) { return story->error.has_value(); });
    // A failure outranks the rest, even if other stories are still posting.
    if (failed)
        return Badge::Error;
    return !m_mine && m_queue.isEmpty() ? Badge::Plus : Badge::None;
}
