/*
 * Turns pages of members into rows plus at most one footer row, whose presence is worked out from
 * the list, the cursor and the failure rather than stored. Pages enter through setFirstPage and
 * appendPage; a view that nears the end calls fetchMore, which runs the fetcher, and the outcome
 * comes back through appendPage or setFailure. A new cursor or failure can change the row count,
 * so it is stored either inside the reset of setFirstPage or through setFooterState. Status and
 * menus are computed at each read, so a change of presence or chat needs only a repaint.
 */
#include "models/GroupMembersModel.h"

#include "core/text/TimeTexts.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/GroupRules.h"

GroupMembersModel::GroupMembersModel(ChatsStore *store, QObject *parent)
    : QAbstractListModel(parent), m_store(store)
{
    // Presence lives in the store: the shown rows repaint when it changes.
    if (m_store)
        connect(m_store, &ChatsStore::changed, this, &GroupMembersModel::refreshMembers);
}

void GroupMembersModel::setChat(const Chat &chat)
{
    m_chat = chat;
    refreshMembers();
}

std::optional<QString> GroupMembersModel::myId() const
{
    return m_store ? m_store->myId() : std::nullopt;
}

bool GroupMembersModel::hasFooter() const
{
    // An empty list has no footer, even while a cursor or a failure is held.
    return !m_members.isEmpty() && (m_failure || m_nextCursor);
}

void GroupMembersModel::setFooterState(std::optional<QString> nextCursor, std::optional<QString> failure)
{
    // The footer row comes or goes inside its own insert or remove, so a view
    // never sees the count change outside them.
    const bool had = hasFooter();
    // The rule of hasFooter, applied to the new values before they are stored. With 3 members, no
    // cursor before and one now, had is false and will is true: row 3 is inserted and the count
    // goes from 3 to 4.
    const bool will = !m_members.isEmpty() && (failure || nextCursor);
    const int row = int(m_members.size());
    const auto assign = [&] {
        m_nextCursor = std::move(nextCursor);
        m_failure = std::move(failure);
    };
    if (had && !will) {
        beginRemoveRows({}, row, row);
        assign();
        endRemoveRows();
    } else if (!had && will) {
        beginInsertRows({}, row, row);
        assign();
        endInsertRows();
    } else {
        assign();
        if (will)
            emit dataChanged(index(row), index(row));
    }
}

void GroupMembersModel::refreshMembers()
{
    // The range stops before the footer; an empty list would give -1 as its last row, so it emits
    // nothing.
    if (!m_members.isEmpty())
        emit dataChanged(index(0), index(int(m_members.size()) - 1), {StatusRole, OnlineRole, MenuRole});
}

void GroupMembersModel::setFirstPage(QList<GroupMember> members, std::optional<QString> nextCursor)
{
    beginResetModel();
    m_members = std::move(members);
    m_nextCursor = std::move(nextCursor);
    m_failure.reset();
    endResetModel();
}

void GroupMembersModel::appendPage(const QList<GroupMember> &members, std::optional<QString> nextCursor)
{
    // An empty list may still hold a cursor, and then the first member added would bring the
    // footer with it, one row more than an insert had announced. The reset covers both at once.
    if (m_members.isEmpty()) {
        setFirstPage(members, std::move(nextCursor));
        return;
    }
    // The new rows go in before the footer, which stays meanwhile.
    if (!members.isEmpty()) {
        // With 20 members and 10 new ones, rows 20 to 29 are announced and a footer moves from row
        // 20 to row 30.
        const int first = int(m_members.size());
        beginInsertRows({}, first, first + int(members.size()) - 1);
        m_members.append(members);
        endInsertRows();
    }
    setFooterState(std::move(nextCursor), std::nullopt);
}

void GroupMembersModel::setLoading(bool loading)
{
    // This only closes canFetchMore while a page is on its way. fetchMore does not set it, so
    // whoever loads the page must.
    m_loading = loading;
}

void GroupMembersModel::setFailure(std::optional<QString> failure)
{
    // The cursor is kept, so paging can go on from the same place once the failure is cleared.
    setFooterState(m_nextCursor, std::move(failure));
}

void GroupMembersModel::removeUser(const QString &userId)
{
    const auto matches = std::count_if(m_members.cbegin(), m_members.cend(),
                                       [&](const GroupMember &m) { return m.user.id == userId; });
    // Without members the footer goes too: the list starts over.
    if (matches > 0 && matches == m_members.size() && hasFooter()) {
        // Removing the last member would take two rows off the count, the member and the footer,
        // which a one-row removal cannot announce. The cursor stays, so a page that arrives later
        // enters through setFirstPage.
        beginResetModel();
        m_members.clear();
        endResetModel();
        return;
    }
    // Runs backwards, so a removal shifts only rows that were already visited.
    for (int row = int(m_members.size()) - 1; row >= 0; --row) {
        if (m_members.at(row).user.id != userId)
            continue;
        beginRemoveRows({}, row, row);
        m_members.removeAt(row);
        endRemoveRows();
    }
}

void GroupMembersModel::replaceMember(const GroupMember &member)
{
    const int row = rowOfUser(member.user.id);
    if (row < 0)
        return;
    m_members[row] = member;
    emit dataChanged(index(row), index(row));
}

void GroupMembersModel::setBusyUser(std::optional<QString> userId)
{
    // Both the row that loses the busy state and the one that gains it must repaint. A user who is
    // not in the list gives -1 and is skipped.
    const std::optional<QString> before = std::exchange(m_busyUser, std::move(userId));
    for (const std::optional<QString> &id : {before, m_busyUser}) {
        if (const int row = id ? rowOfUser(*id) : -1; row >= 0)
            emit dataChanged(index(row), index(row), {BusyRole, MenuRole});
    }
}

int GroupMembersModel::rowOfUser(const QString &userId) const
{
    for (int row = 0; row < m_members.size(); ++row)
        if (m_members.at(row).user.id == userId)
            return row;
    return -1;
}

GroupMembersModel::Kind GroupMembersModel::kindAt(int row) const
{
    if (row < m_members.size())
        return Kind::Member;
    // The failure wins over the loader when a cursor is held as well.
    return m_failure ? Kind::Failure : Kind::Loader;
}

QString GroupMembersModel::statusOf(const GroupMember &member, bool *online) const
{
    const std::optional<QString> me = myId();
    bool isOnline = member.user.isOnline;
    std::optional<QDateTime> lastSeen = member.user.lastSeenAt;
    // The signed-in user reads as online without asking the store. For others the store's presence
    // replaces both values of the record, which count only while the store has none.
    if (me && member.user.id == *me) {
        isOnline = true;
    } else if (m_store && m_store->hasPresence(member.user.id)) {
        isOnline = m_store->isOnline(member.user.id);
        lastSeen = m_store->lastSeenOf(member.user.id);
    }
    if (online)
        *online = isOnline;
    return lastSeenStatus(lastSeen, isOnline);
}

bool GroupMembersModel::hasMenu(const GroupMember &member) const
{
    if (!m_chat)
        return false;
    const std::optional<QString> me = myId();
    return (*m_chat)->type == QLatin1String("channel")
               ? !GroupRules::channelMemberMenu(*m_chat, member, me).isEmpty()
               : !GroupRules::groupMemberMenu(*m_chat, member, me).isEmpty();
}

int GroupMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_members.size()) + (hasFooter() ? 1 : 0);
}

QVariant GroupMembersModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Kind kind = kindAt(index.row());
    if (role == KindRole)
        return int(kind);
    if (kind != Kind::Member)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole
                   ? QVariant(kind == Kind::Loader ? QStringLiteral("Loading more members")
                                                   : m_failure.value_or(QString()))
                   : QVariant();
    const GroupMember &member = m_members.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QStringList parts{GroupRules::shownName(member.user), statusOf(member)};
        if (const std::optional<QString> badge = member.badge())
            parts.append(*badge);
        return parts.join(QStringLiteral(", "));
    }
    case UserIdRole:
        return member.user.id;
    case KeyRole:
        return QStringLiteral("member-") + member.user.id;
    case BadgeRole:
        return member.badge().value_or(QString());
    case StatusRole:
        return statusOf(member);
    case OnlineRole: {
        bool online = false;
        // Goes through statusOf so that the flag and the status text follow the same rule.
        statusOf(member, &online);
        return online;
    }
    case BusyRole:
        // With no busy user the optional is empty and equals no id, so the answer is false.
        return m_busyUser == member.user.id;
    case MenuRole:
        return hasMenu(member);
    default:
        return {};
    }
}

Qt::ItemFlags GroupMembersModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The failure row stays selectable like a member; only the loader is not.
    return kindAt(index.row()) == Kind::Loader ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool GroupMembersModel::canFetchMore(const QModelIndex &parent) const
{
    // A held failure stops automatic paging, so a view cannot repeat a failing request by itself;
    // setFailure with none, or a new page, opens it again.
    return !parent.isValid() && m_nextCursor && !m_loading && !m_failure;
}

void GroupMembersModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent) && m_fetcher)
        m_fetcher();
}
