/*
 * Lays the story feed and the posting queue out as one flat list of typed rows. setContent()
 * rebuilds that list under a model reset, and data() then switches on a row's kind to build its
 * text. Group rows hold just an index into the viewing list, so rows and viewing list have to be
 * replaced together. Progress takes a shorter path: queueProgressed() makes the view ask again for
 * the posting rows, leaving the layout alone. The static helpers turn a story or group into words
 * and need no model.
 */
#include "models/UpdatesModel.h"

#include "core/text/TimeTexts.h"

#include <cmath>

const QString UpdatesModel::kEmptyText =
    QStringLiteral("No updates yet. Share a photo, a video of up to a minute, or a few words — they "
                   "disappear after 24 hours.");

void UpdatesModel::setContent(GroupedStories grouped, QList<StoryUploads::Item> queue)
{
    beginResetModel();
    m_grouped = std::move(grouped);
    // Read from the member, as the parameter has been moved from. Group rows index this list, so
    // it has to come from the same feed as the offsets used below.
    m_viewing = m_grouped.viewingList();
    m_queue = std::move(queue);
    m_rows.clear();
    const auto header = [this](const QString &text) { m_rows.append({Kind::Header, text, {}, -1, false}); };
    if (!m_queue.isEmpty()) {
        header(QStringLiteral("Posting"));
        for (const StoryUploads::Item &story : std::as_const(m_queue))
            m_rows.append({Kind::Pending, {}, story, -1, false});
    }
    // The empty text needs the queue to be empty too: a first story still being posted shows under
    // its header instead.
    if (!m_grouped.mine && m_grouped.unseen.isEmpty() && m_grouped.seen.isEmpty() && m_queue.isEmpty())
        m_rows.append({Kind::Empty, kEmptyText, {}, -1, false});
    if (m_grouped.mine) {
        header(QStringLiteral("My status"));
        // The own group is taken to be first in the viewing list, hence index 0.
        m_rows.append({Kind::Group, {}, {}, 0, true});
    }
    // A section without groups gets no header. The offset turns a position in the section into one
    // in the viewing list: with offset 1, the section's third group (i = 2) gets index 3.
    const auto groups = [&](const QString &title, const QList<StoryGroup> &list, int offset) {
        if (list.isEmpty())
            return;
        header(title);
        for (int i = 0; i < list.size(); ++i)
            m_rows.append({Kind::Group, {}, {}, offset + i, false});
    };
    groups(QStringLiteral("Recent updates"), m_grouped.unseen, m_grouped.unseenOffset());
    groups(QStringLiteral("Viewed updates"), m_grouped.seen, m_grouped.seenOffset());
    endResetModel();
}

void UpdatesModel::queueProgressed()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // The rows themselves stay as they are; data() reads progress and error through the row's
        // pending item when the view asks again.
        if (m_rows.at(row).kind == Kind::Pending)
            emit dataChanged(index(row), index(row));
    }
}

int UpdatesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UpdatesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    switch (row.kind) {
    case Kind::Header:
    case Kind::Empty:
        return row.text;
    case Kind::Pending:
        // Only rows of this kind are given an item, so the dereference must stay inside this case.
        return pendingTitle(*row.pending) + QStringLiteral(", ") + pendingSubtitle(*row.pending);
    case Kind::Group: {
        const StoryGroup &group = m_viewing.at(row.viewIndex);
        return groupTitle(group, row.mine) + QStringLiteral(", ") + groupSubtitle(group, row.mine);
    }
    }
    return {};
}

QString UpdatesModel::authorName(const PublicUser &author)
{
    // An empty display name counts as missing, and so does an empty username, so the result is
    // never blank.
    if (author.displayName && !author.displayName->isEmpty())
        return *author.displayName;
    if (author.username && !author.username->isEmpty())
        return *author.username;
    return QStringLiteral("Unnamed account");
}

AvatarSpec UpdatesModel::avatarOf(const PublicUser &author)
{
    return {author.avatarUrl, authorName(author), author.id, author.nameColor};
}

QString UpdatesModel::groupTitle(const StoryGroup &group, bool mine)
{
    return mine ? QStringLiteral("My status") : authorName(group.last().author);
}

QString UpdatesModel::groupSubtitle(const StoryGroup &group, bool mine)
{
    // Parts that do not apply are left out rather than shown blank. An own group of three stories
    // with 2, 0 and 1 views, the last posted five minutes ago, reads "5 minutes ago · 3 updates ·
    // 3 views".
    QStringList parts;
    // A time that cannot be parsed yields an invalid date, and the subtitle then goes without its
    // time.
    const QDateTime created = QDateTime::fromString(group.last().createdAt, Qt::ISODateWithMs);
    if (created.isValid())
        parts << relativeTime(created);
    if (group.stories.size() > 1)
        parts << QString::number(group.stories.size()) + QStringLiteral(" updates");
    if (mine) {
        // Views are summed over the group's stories, so a person who saw two of them may count
        // twice.
        qint64 views = 0;
        for (const Story &story : group.stories)
            views += story.viewCount;
        parts << QString::number(views) + (views == 1 ? QStringLiteral(" view") : QStringLiteral(" views"));
    }
    return parts.join(QStringLiteral(" · "));
}

UpdatesModel::Ring UpdatesModel::ringOf(const StoryGroup &group, bool mine)
{
    // The own group never gets the unseen ring, whatever its stories' viewed state.
    return mine || group.allViewed() ? Ring::Seen : Ring::Unseen;
}

QString UpdatesModel::kindWord(const QString &type)
{
    if (type == QLatin1String("image"))
        return QStringLiteral("Photo");
    if (type == QLatin1String("video"))
        return QStringLiteral("Video");
    // Any type other than image and video is worded as text, unknown ones included.
    return QStringLiteral("Text update");
}

QString UpdatesModel::pendingTitle(const PendingStory &story)
{
    if (story.error)
        return kindWord(story.type) + QStringLiteral(" couldn't be posted");
    return QStringLiteral("Posting ") + kindWord(story.type) + QStringLiteral("…");
}

QString UpdatesModel::pendingSubtitle(const PendingStory &story)
{
    // The error comes first, so a failed story shows its reason even if it still carries a
    // progress value.
    if (story.error)
        return *story.error;
    // A percentage needs both a file and a reported progress; a story without a file gets the
    // general line throughout.
    if (!story.file || !story.progress)
        return QStringLiteral("You can keep using Kestrano");
    // Progress is a fraction: 0.426 becomes "43% uploaded".
    return QString::number(std::lround(*story.progress * 100)) + QStringLiteral("% uploaded");
}
