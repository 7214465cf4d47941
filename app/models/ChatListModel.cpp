#include "models/ChatListModel.h"

#include "core/Async.h"
#include "services/ChatsStore.h"

#include <QtCore/QSet>

namespace {
// The live state of more rows than ever fit a window is not worth keeping.
constexpr int kMaxDrawnLive = 400;

bool sameRecord(const Chat &a, const Chat &b)
{
    return &a.data() == &b.data();
}
} // namespace

ChatListModel::ChatListModel(ChatsStore *store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    if (!store)
        return;
    m_rows = store->chats();
    reindex(0, int(m_rows.size()));
    connect(store, &ChatsStore::changed, this, [this] {
        sync();
        syncLive();
        m_fetchRequested = false;
    });
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Chat &chat = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return chat.title();
    case ChatRole:
        return QVariant::fromValue(chat);
    case IdRole:
        return chat->id;
    case TypeRole:
        return chat->type;
    case LiveRole:
    case Qt::AccessibleTextRole: {
        if (!m_store)
            return {};
        const ChatRowLive live = ChatRowTexts::liveOf(*m_store, chat);
        if (m_drawnLive.size() > kMaxDrawnLive)
            m_drawnLive.clear();
        m_drawnLive.insert(chat->id, live);
        if (role == LiveRole)
            return QVariant::fromValue(live);
        return chat.title() + QStringLiteral(", ") + ChatRowTexts::accessibleText(chat, live);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(ChatRole, "chat");
    names.insert(IdRole, "chatId");
    names.insert(LiveRole, "live");
    names.insert(TypeRole, "type");
    return names;
}

bool ChatListModel::canFetchMore(const QModelIndex &parent) const
{
    // The store knows whether a further page exists; asking is cheap and it
    // runs one page load at a time.
    return !parent.isValid() && m_store && !m_rows.isEmpty() && !m_fetchRequested;
}

void ChatListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_store)
        return;
    m_fetchRequested = true;
    runDetached(m_store->loadMoreChats(), QStringLiteral("chat list"), QStringLiteral("next page failed"));
}

int ChatListModel::rowOf(const QString &chatId) const
{
    return m_index.value(chatId, -1);
}

void ChatListModel::reindex(int from, int to)
{
    for (int i = from; i < to; ++i)
        m_index.insert(m_rows.at(i)->id, i);
}

void ChatListModel::moveRow(int from, int to)
{
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
    reindex(std::min(from, to), std::max(from, to) + 1);
}

void ChatListModel::sync()
{
    if (!m_store)
        return;
    const QList<Chat> &next = m_store->chats();
    // The common changes arrive one at a time: rows replaced in place, and a
    // row that moves up on a new message. Anything else takes the general walk.
    if (next.size() == m_rows.size()) {
        int i = 0;
        while (i < next.size()) {
            if (next.at(i)->id == m_rows.at(i)->id) {
                if (!sameRecord(next.at(i), m_rows.at(i))) {
                    int last = i;
                    while (last + 1 < next.size() && next.at(last + 1)->id == m_rows.at(last + 1)->id &&
                           !sameRecord(next.at(last + 1), m_rows.at(last + 1)))
                        ++last;
                    for (int r = i; r <= last; ++r)
                        m_rows[r] = next.at(r);
                    emit dataChanged(index(i), index(last));
                    i = last;
                }
                ++i;
                continue;
            }
            const int from = rowOf(next.at(i)->id);
            // One row moved up from `from` to i: the rows between shift by one.
            bool singleMove = from > i;
            for (int k = i; singleMove && k < from; ++k)
                singleMove = m_rows.at(k)->id == next.at(k + 1)->id;
            if (!singleMove)
                break;
            moveRow(from, i);
            if (!sameRecord(next.at(i), m_rows.at(i))) {
                m_rows[i] = next.at(i);
                emit dataChanged(index(i), index(i));
            }
            ++i;
        }
        if (i >= next.size())
            return;
    }
    syncGeneral(next);
}

void ChatListModel::syncGeneral(const QList<Chat> &next)
{
    if (next.isEmpty() && !m_rows.isEmpty()) {
        // Account switch or reset: everything goes at once.
        beginResetModel();
        m_rows.clear();
        m_index.clear();
        m_drawnLive.clear();
        endResetModel();
        return;
    }
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const Chat &chat : next)
        nextIds.insert(chat->id);
    // Removals first, from the end, in runs.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (nextIds.contains(m_rows.at(i)->id)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !nextIds.contains(m_rows.at(first - 1)->id))
            --first;
        beginRemoveRows({}, first, i);
        for (int r = i; r >= first; --r)
            m_index.remove(m_rows.at(r)->id);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }
    reindex(0, int(m_rows.size()));
    // Then walk the new order: keep, move up, or insert runs of new rows.
    for (int i = 0; i < next.size(); ++i) {
        const Chat &wanted = next.at(i);
        if (i < m_rows.size() && m_rows.at(i)->id == wanted->id) {
            if (!sameRecord(m_rows.at(i), wanted)) {
                m_rows[i] = wanted;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        const int from = rowOf(wanted->id);
        if (from > i) {
            moveRow(from, i);
            if (!sameRecord(m_rows.at(i), wanted)) {
                m_rows[i] = wanted;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        int last = i;
        while (last + 1 < next.size() && rowOf(next.at(last + 1)->id) < 0)
            ++last;
        beginInsertRows({}, i, last);
        m_rows.insert(i, last - i + 1, Chat());
        for (int r = i; r <= last; ++r)
            m_rows[r] = next.at(r);
        endInsertRows();
        reindex(i, int(m_rows.size()));
        i = last;
    }
}

void ChatListModel::syncLive()
{
    if (!m_store || m_drawnLive.isEmpty())
        return;
    // Only rows that were drawn can show stale typing, presence or ticks.
    QList<int> stale;
    for (auto it = m_drawnLive.begin(); it != m_drawnLive.end();) {
        const int row = rowOf(it.key());
        if (row < 0) {
            it = m_drawnLive.erase(it);
            continue;
        }
        if (ChatRowTexts::liveOf(*m_store, m_rows.at(row)) != it.value())
            stale.append(row);
        ++it;
    }
    for (int row : std::as_const(stale))
        emit dataChanged(index(row), index(row), {LiveRole, Qt::AccessibleTextRole});
}
