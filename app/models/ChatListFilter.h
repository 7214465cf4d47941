#pragma once

#include <QtCore/QAbstractProxyModel>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <optional>

class ChatListModel;

// The chats one tab or folder shows, in the source's order: a chat kind
// ("group", "channel"; none for all chats) and an optional folder's members.
// Archived chats, message requests and channel direct-message chats the user
// administers are never listed.
//
// A chat list changes one row at a time (a new message changes a row and
// moves it), so this follows the source's ranged changes itself: each costs
// one acceptance check of the rows it names plus shifting row numbers, where
// a sorting proxy would check every row again on every move.
class ChatListFilter : public QAbstractProxyModel {
    Q_OBJECT
public:
    explicit ChatListFilter(std::optional<QString> kind = std::nullopt, QObject *parent = nullptr);

    const std::optional<QString> &kind() const { return m_kind; }
    // The members of the chosen folder; none shows every chat of the kind.
    void setFolder(std::optional<QSet<QString>> chatIds);
    bool hasFolder() const { return m_folder.has_value(); }

    void setSourceModel(QAbstractItemModel *source) override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    bool accepts(int sourceRow) const;
    // The shown row of a source row, or -1; and where it would be shown.
    int shownRowOf(int sourceRow) const;
    int shownPlaceOf(int sourceRow) const;
    // Adds `delta` to every source row from `first` on.
    void shiftFrom(int first, int delta);
    // Makes the shown rows equal to the accepted source rows, by ranged
    // removals and insertions.
    void refilter();
    void rebuild();

    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void onRowsRemoved(const QModelIndex &parent, int first, int last);
    void onRowsAboutToBeMoved(const QModelIndex &parent, int first, int last, const QModelIndex &destination,
                              int destinationRow);
    void onRowsMoved();
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);

    const ChatListModel *m_chats = nullptr;
    std::optional<QString> m_kind;
    std::optional<QSet<QString>> m_folder;
    // The source row of each shown row, ascending.
    QList<int> m_rows;
    QList<QMetaObject::Connection> m_connections;
    // A removal or move announced by the source and not done yet.
    struct Pending {
        int first = -1;
        int last = -1;
        int to = -1;      // a move's source row once moved
        int shown = -1;   // a moved row's shown row, or -1 when it is not shown
        int shownTo = -1; // where a shown moved row is shown once moved
        bool begun = false;
        bool reset = false; // a move of several rows: shown again from scratch
    } m_pending;
};
