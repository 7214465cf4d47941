#include "models/ChatListModel.h"

#include "core/Async.h"
#include "services/chats/ChatsStore.h"

namespace ChatListModelParts {
// The live state of more rows than ever fit a window is not worth keeping.
constexpr int kMaxDrawnLive = 400;
} // namespace ChatListModelParts

ChatListModel::ChatListModel(ChatList *list, ChatsStore *store, QObject *parent)
    : QAbstractListModel(parent), m_list(list), m_store(store)
{
    if (list) {
        connect(list, &ChatList::rowsAboutToBeInserted, this,
                [this](int first, int last) { beginInsertRows({}, first, last); });
        connect(list, &ChatList::rowsInserted, this, [this] { endInsertRows(); });
        connect(list, &ChatList::rowsAboutToBeRemoved, this, [this](int first, int last) {
            for (int row = first; row <= last; ++row)
                m_drawnLive.remove(m_list->at(row)->id);
            beginRemoveRows({}, first, last);
        });
        connect(list, &ChatList::rowsRemoved, this, [this] { endRemoveRows(); });
        connect(list, &ChatList::rowAboutToBeMoved, this, [this](int from, int to) {
            m_moving = from != to && beginMoveRows({}, from, from, {}, ChatList::moveDestination(from, to));
        });
        connect(list, &ChatList::rowMoved, this, [this] {
            if (m_moving)
                endMoveRows();
            m_moving = false;
        });
        connect(list, &ChatList::rowsChanged, this,
                [this](int first, int last) { emit dataChanged(index(first), index(last)); });
        connect(list, &ChatList::aboutToReset, this, [this] {
            beginResetModel();
            m_drawnLive.clear();
        });
        connect(list, &ChatList::resetDone, this, [this] { endResetModel(); });
    }
    if (store) {
        connect(store, &ChatsStore::changed, this, [this] {
            syncLive();
            m_fetchRequested = false;
        });
    }
}

ChatsStore *ChatListModel::store() const
{
    return m_store;
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_list ? 0 : m_list->size();
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_list || index.row() >= m_list->size())
        return {};
    const Chat &chat = m_list->at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return chat.title();
    case ChatRole:
        return QVariant::fromValue(chat);
    case IdRole:
        return chat->id;
    case TypeRole:
        return chat->type;
    case KeyRole:
        return m_keyPrefix + chat->id;
    case LiveRole:
    case Qt::AccessibleTextRole: {
        if (!m_store)
            return {};
        ChatRowLive live = ChatRowTexts::liveOf(*m_store, chat);
        if (m_plain)
            live =
                ChatRowLive{false, {}, false, live.peerRead, live.peerDelivered, ChatRowLive::Pending::None};
        if (m_drawnLive.size() > ChatListModelParts::kMaxDrawnLive)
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
    names.insert(KeyRole, "key");
    return names;
}

bool ChatListModel::canFetchMore(const QModelIndex &parent) const
{
    // The store knows whether a further page exists and runs one page load
    // at a time; one request per store change is enough.
    return !parent.isValid() && m_store && m_list && !m_list->isEmpty() && !m_fetchRequested;
}

void ChatListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_store)
        return;
    m_fetchRequested = true;
    runDetached(m_store->loadMoreChats(), QStringLiteral("chat list"), QStringLiteral("next page failed"));
}

void ChatListModel::syncLive()
{
    if (!m_store || !m_list || m_drawnLive.isEmpty())
        return;
    QList<int> stale;
    for (auto it = m_drawnLive.begin(); it != m_drawnLive.end();) {
        const int row = m_list->rowOf(it.key());
        if (row < 0) {
            it = m_drawnLive.erase(it);
            continue;
        }
        ChatRowLive live = ChatRowTexts::liveOf(*m_store, m_list->at(row));
        if (m_plain)
            live =
                ChatRowLive{false, {}, false, live.peerRead, live.peerDelivered, ChatRowLive::Pending::None};
        if (live != it.value())
            stale.append(row);
        ++it;
    }
    for (int row : std::as_const(stale))
        emit dataChanged(index(row), index(row), {LiveRole, Qt::AccessibleTextRole});
}
