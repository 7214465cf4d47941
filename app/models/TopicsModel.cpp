/*
 * Shows the topics of one chat as list rows, working on its own copy of what the store holds. The
 * store's signals and follow() both lead to sync(), which compares a fresh list with the held one
 * and chooses between a full reset and signals for single rows. Until follow() has run, store
 * signals change nothing. data() answers from the held copy, so views see a change once sync() has
 * taken it in.
 */
#include "models/TopicsModel.h"

#include "core/text/TimeTexts.h"
#include "services/chats/ChatsStore.h"

namespace TopicsModelParts {
// Decides whether sync() announces a row. A topic field that data() starts to show must be
// compared here too, or its changes never reach the view.
bool sameRow(const Topic &a, const Topic &b)
{
    return a.id == b.id && a.title == b.title && a.iconEmoji == b.iconEmoji && a.isGeneral == b.isGeneral &&
           a.closed == b.closed && a.pinned == b.pinned && a.lastMessageAt == b.lastMessageAt &&
           a.unreadCount == b.unreadCount;
}
} // namespace TopicsModelParts

TopicsModel::TopicsModel(ChatsStore *store, QString chatId, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_chatId(std::move(chatId))
{
    if (store) {
        connect(store, &ChatsStore::changed, this, &TopicsModel::sync);
        connect(store, &ChatsStore::wasReset, this, &TopicsModel::sync);
    }
}

void TopicsModel::follow()
{
    m_following = true;
    sync();
}

void TopicsModel::sync()
{
    if (!m_following)
        return;
    // A store that is null or already destroyed counts as holding no topics, so rows shown before
    // are cleared by the reset below.
    QList<Topic> now = m_store ? m_store->topicsOf(m_chatId) : QList<Topic>();
    bool sameIds = now.size() == m_topics.size();
    // Ids are compared position by position, so a reorder also counts as different: a, b turning
    // into b, a resets the list, while a new unread count on b alone does not.
    for (int row = 0; sameIds && row < now.size(); ++row)
        sameIds = now.at(row).id == m_topics.at(row).id;
    if (!sameIds) {
        beginResetModel();
        m_topics = std::move(now);
        endResetModel();
        return;
    }
    for (int row = 0; row < now.size(); ++row) {
        if (TopicsModelParts::sameRow(now.at(row), m_topics.at(row)))
            continue;
        // Stored before the signal, because a view may call data() from within dataChanged.
        m_topics[row] = now.at(row);
        emit dataChanged(index(row), index(row));
    }
}

int TopicsModel::rowOfTopic(const QString &id) const
{
    for (int row = 0; row < m_topics.size(); ++row)
        if (m_topics.at(row).id == id)
            return row;
    return -1;
}

QString TopicsModel::subtitleOf(const Topic &topic)
{
    if (!topic.lastMessageAt)
        return QStringLiteral("Nothing said yet");
    return QStringLiteral("Last message ") + relativeTime(*topic.lastMessageAt);
}

int TopicsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_topics.size());
}

QVariant TopicsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_topics.size())
        return {};
    const Topic &topic = m_topics.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return topic.label();
    case Qt::AccessibleTextRole: {
        QStringList parts{topic.label()};
        if (topic.pinned)
            parts.append(QStringLiteral("pinned"));
        if (topic.closed)
            parts.append(QStringLiteral("closed"));
        parts.append(subtitleOf(topic));
        if (topic.unreadCount > 0)
            parts.append(countOf(topic.unreadCount, QStringLiteral("unread message")));
        return parts.join(QStringLiteral(", "));
    }
    case IdRole:
        return topic.id;
    case KeyRole:
        return QStringLiteral("topic-") + topic.id;
    case SubtitleRole:
        return subtitleOf(topic);
    case UnreadRole:
        return topic.unreadCount;
    case PinnedRole:
        return topic.pinned;
    case ClosedRole:
        return topic.closed;
    case GeneralRole:
        return topic.isGeneral;
    default:
        return {};
    }
}
