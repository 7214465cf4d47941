#include "models/ChannelInboxModel.h"

#include "core/text/TimeTexts.h"
#include "models/ChatRowTexts.h"
#include "models/ListRowRoles.h"
#include "services/chats/ChatsStore.h"

ChannelInboxModel::ChannelInboxModel(ChatsStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
    if (store)
        connect(store, &ChatsStore::changed, this, [this] {
            if (!m_chats.isEmpty())
                emit dataChanged(index(0), index(int(m_chats.size()) - 1));
        });
}

void ChannelInboxModel::setChats(QList<Chat> chats)
{
    beginResetModel();
    m_chats = std::move(chats);
    m_loaded = true;
    endResetModel();
}

Chat ChannelInboxModel::chatAt(int row) const
{
    const Chat &loaded = m_chats.at(row);
    if (m_store)
        if (const std::optional<Chat> kept = m_store->chatById(loaded->id))
            return *kept;
    return loaded;
}

int ChannelInboxModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chats.size());
}

QVariant ChannelInboxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_chats.size())
        return {};
    const Chat chat = chatAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return chat.title();
    case ListRowRoles::IdRole:
        return chat->id;
    case KeyRole:
        return QStringLiteral("inbox-row-") + chat->id;
    case ListRowRoles::AvatarNameRole:
        return ChatRowTexts::avatarForChat(chat).name;
    case ListRowRoles::AvatarUrlRole: {
        const std::optional<QString> url = ChatRowTexts::avatarForChat(chat).photoUrl;
        return url ? QVariant(*url) : QVariant();
    }
    case ListRowRoles::SubtitleRole: {
        const std::optional<PreviewLine> line = chat.previewLine();
        return line ? line->display() : QString();
    }
    case Qt::AccessibleTextRole: {
        const std::optional<PreviewLine> line = chat.previewLine();
        QString text = chat.title();
        if (line)
            text += QStringLiteral(", ") + line->display();
        if (chat->unreadCount > 0)
            text += QStringLiteral(", ") + countOf(chat->unreadCount, QStringLiteral("unread message"));
        return text;
    }
    case ListRowRoles::TimeRole: {
        const std::optional<QDateTime> at = chat.rowActivity();
        return at && at->isValid() ? chatListTimestamp(*at) : QString();
    }
    case ListRowRoles::UnreadRole:
        return chat->unreadCount;
    case ActivityRole: {
        const std::optional<QDateTime> at = chat.rowActivity();
        return at && at->isValid() ? at->toMSecsSinceEpoch() : qint64(0);
    }
    default:
        return {};
    }
}
