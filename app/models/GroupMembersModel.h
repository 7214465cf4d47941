#pragma once

#include "records/Chat.h"
#include "records/GroupMember.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>

#include <functional>
#include <optional>

class ChatsStore;

// The members of a group or the subscribers of a channel as a page lists
// them: one row per member in the server's order, then, while more pages
// wait or the last one failed, one footer row (a spinner or the failure).
// The page loads; the model only shows what it was handed and asks for the
// next page through fetchMore. Presence and the menus follow the store and
// the chat without a reset.
class GroupMembersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { Member, Loader, Failure };
    enum Role {
        KindRole = Qt::UserRole + 1,
        UserIdRole,
        BadgeRole,
        StatusRole,
        OnlineRole,
        BusyRole,
        MenuRole,
        KeyRole, // a member's element key: "member-" and the user id
    };

    explicit GroupMembersModel(ChatsStore *store, QObject *parent = nullptr);

    // The chat decides the menus; the signed-in user's row is "mine".
    void setChat(const Chat &chat);
    const std::optional<Chat> &chat() const { return m_chat; }
    std::optional<QString> myId() const;

    // A first page replaces the list; a later one is appended.
    void setFirstPage(QList<GroupMember> members, std::optional<QString> nextCursor);
    void appendPage(const QList<GroupMember> &members, std::optional<QString> nextCursor);
    void setLoading(bool loading);
    // The failure of the last page load, shown after the rows (none clears it).
    void setFailure(std::optional<QString> failure);
    void removeUser(const QString &userId);
    // Replaces the row of the same user in place.
    void replaceMember(const GroupMember &member);
    void setBusyUser(std::optional<QString> userId);
    // Asked for by fetchMore, only while a next page exists and none loads.
    void setFetcher(std::function<void()> fetcher) { m_fetcher = std::move(fetcher); }

    const QList<GroupMember> &members() const { return m_members; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &failure() const { return m_failure; }
    const std::optional<QString> &busyUser() const { return m_busyUser; }
    const GroupMember &memberAt(int row) const { return m_members.at(row); }
    Kind kindAt(int row) const;
    // The status line of a member: last seen or online, live from the store.
    QString statusOf(const GroupMember &member, bool *online = nullptr) const;
    bool hasMenu(const GroupMember &member) const;
    int rowOfUser(const QString &userId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    bool hasFooter() const;
    // Sets what the footer row shows, adding or removing the row as it must.
    void setFooterState(std::optional<QString> nextCursor, std::optional<QString> failure);
    void refreshMembers();

    QPointer<ChatsStore> m_store;
    std::optional<Chat> m_chat;
    QList<GroupMember> m_members;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_failure;
    std::optional<QString> m_busyUser;
    bool m_loading = false;
    std::function<void()> m_fetcher;
};
