#pragma once

#include <QtCore/QSet>
#include <QtCore/QSortFilterProxyModel>

#include <optional>

// The chats one tab or folder shows, in the source's order: a chat kind
// ("group", "channel"; none for all chats) and an optional folder's members.
// Archived chats, message requests and channel direct-message chats the user
// administers are never listed.
class ChatListFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ChatListFilter(std::optional<QString> kind = std::nullopt, QObject *parent = nullptr);

    const std::optional<QString> &kind() const { return m_kind; }
    // The members of the chosen folder; none shows every chat of the kind.
    void setFolder(std::optional<QSet<QString>> chatIds);
    bool hasFolder() const { return m_folder.has_value(); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    std::optional<QString> m_kind;
    std::optional<QSet<QString>> m_folder;
};
