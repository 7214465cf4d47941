/*
 * Turns a community's chats into list rows under the shared ListRowRoles. Besides the chats it
 * keeps two things that change how a row reads: whether the viewer is the owner, and the id of the
 * one chat being worked on. data() combines these with the chat's own membership flags to choose
 * between an action, a note and a busy state.
 */
#include "models/CommunityChatsModel.h"

#include "core/text/TimeTexts.h"
#include "models/ListRowRoles.h"

CommunityChatsModel::CommunityChatsModel(QObject *parent) : QAbstractListModel(parent)
{
}

QString CommunityChatsModel::nameOf(const CommunityChat &chat)
{
    if (chat.name && !chat.name->isEmpty())
        return *chat.name;
    // Any type other than "channel" is worded as a group, here and in the subtitle.
    return chat.type == QLatin1String("channel") ? QStringLiteral("Untitled channel")
                                                 : QStringLiteral("Untitled group");
}

QString CommunityChatsModel::subtitleOf(const CommunityChat &chat)
{
    const bool channel = chat.type == QLatin1String("channel");
    return (channel ? QStringLiteral("Channel") : QStringLiteral("Group")) + QStringLiteral(" · ") +
           countOf(chat.memberCount, channel ? QStringLiteral("subscriber") : QStringLiteral("member"));
}

// The working id is left as it is, so a chat still being worked on stays busy when the list is
// loaded again.
void CommunityChatsModel::setChats(QList<CommunityChat> chats, bool owner)
{
    beginResetModel();
    m_chats = std::move(chats);
    m_owner = owner;
    endResetModel();
}

void CommunityChatsModel::setWorking(const std::optional<QString> &chatId)
{
    // The old id is kept because two rows may need repainting: going from chat A to chat B, A
    // loses its busy state and B gains it. An id no longer listed is skipped.
    const std::optional<QString> before = m_working;
    m_working = chatId;
    for (const std::optional<QString> &id : {before, chatId})
        if (id)
            if (const int row = rowOfChat(*id); row >= 0)
                emit dataChanged(index(row), index(row));
}

int CommunityChatsModel::rowOfChat(const QString &id) const
{
    for (int row = 0; row < m_chats.size(); ++row)
        if (m_chats.at(row).id == id)
            return row;
    return -1;
}

int CommunityChatsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_chats.size());
}

QVariant CommunityChatsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_chats.size())
        return {};
    const CommunityChat &chat = m_chats.at(index.row());
    // An empty m_working equals no id, so then no row is busy.
    const bool busy = m_working == chat.id;
    // A member is never shown as invite only, even when canJoin is false.
    const bool inviteOnly = !chat.isMember && !chat.canJoin;
    switch (role) {
    case Qt::DisplayRole:
    case ListRowRoles::AvatarNameRole:
        return nameOf(chat);
    case Qt::AccessibleTextRole:
        return nameOf(chat) + QStringLiteral(", ") + subtitleOf(chat) +
               (inviteOnly ? QStringLiteral(", invite only") : QString());
    case ListRowRoles::IdRole:
        return chat.id;
    case ListRowRoles::KeyRole:
        return QStringLiteral("community-chat-") + chat.id;
    case ListRowRoles::AvatarUrlRole:
        return chat.avatarUrl ? QVariant(*chat.avatarUrl) : QVariant();
    case ListRowRoles::SubtitleRole:
        return subtitleOf(chat);
    case ListRowRoles::BusyRole:
        return busy;
    case ListRowRoles::ActionRole:
        // A busy row offers no action, note or removal, so a second request cannot be started from
        // it.
        if (busy || inviteOnly)
            return {};
        return chat.isMember ? QStringLiteral("Open") : QStringLiteral("Join");
    case ListRowRoles::NoteRole:
        return !busy && inviteOnly ? QVariant(QStringLiteral("Invite only")) : QVariant();
    case ListRowRoles::RemovableRole:
        return m_owner && !busy;
    default:
        return {};
    }
}
