#pragma once

#include "records/Chat.h"

#include <QtCore/QFlags>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>
#include <optional>

// The account's chat list in the order it is shown: pinned rows first in the
// order they were pinned, then the others by activity (the newest message, else
// the creation time), newest first; rows of equal activity keep their previous
// order. An index by chat id sits beside the rows, so every lookup by id is
// O(1). The chat store is the only writer; screens read it and follow its
// signals.
//
// Signals, the way a Qt item model announces its own changes:
// - every change is announced twice: an "about to" signal while the rows still
//   hold the old state, then the "done" signal once the rows hold the new
//   state. A model calls beginInsertRows/beginRemoveRows/beginMoveRows/
//   beginResetModel from the first and the matching end call from the second.
//   rowsChanged has no "about to": it comes after the change (dataChanged).
// - one change of the store is one ranged signal pair: a new message in a chat
//   is rowsChanged for that row, followed by one move when the row changes
//   place; a row pushed by the server is one insert; a removed chat one remove.
//   Nothing but a new account or a reset of the list resets.
// - signals follow each other in the order the list went through the changes;
//   no signal is emitted while another is being emitted.
//
// Which changes send what:
// - insert(chat) (a chat new to the list): rowsAboutToBeInserted(row, row),
//   rowsInserted(row, row), with row its place in the order.
// - remove(chatId): rowsAboutToBeRemoved(row, row), rowsRemoved(row, row).
// - update(chatId, ...) (a socket event, an operation's answer, a sync):
//   rowsChanged(row, row, fields) at the row it had; then, only when the change
//   moves it (a newer message, pinned or unpinned, an older preview put back),
//   rowAboutToBeMoved(row, to), rowMoved(row, to).
// - upsert(chat) (a chat fetched again): update of every field when it is
//   listed, else insert.
// - assign(rows) (a fresh first page from the server): moves, removes, inserts
//   and one rowsChanged(0, size - 1, All) over the rows kept, never a reset
//   (except when the list was empty: one insert of every row).
// - appendPage(rows) (the next page): one insert per row not yet listed.
// - reset(rows) (account switch, sign-out, the cached list at start):
//   aboutToReset(), resetDone().
class ChatList : public QObject {
    Q_OBJECT
public:
    // What changed in a row, so a model can name the roles that changed.
    enum class Field : quint32 {
        Title = 0x1,      // name, description, the direct chat's peer
        Preview = 0x2,    // last message, its time, the last sequence
        Unread = 0x4,     // unread count, unread mentions
        Draft = 0x8,      // the draft line
        Pinned = 0x10,    //
        Muted = 0x20,     //
        Archived = 0x40,  //
        Settings = 0x80,  // auto-delete, reactions, history, protection, community, direct messages
        Standing = 0x100, // own rights, role and title, permissions
        All = 0xffffffff,
    };
    Q_DECLARE_FLAGS(Fields, Field)
    Q_FLAG(Fields)

    explicit ChatList(QObject *parent = nullptr);

    // ---- reading ------------------------------------------------------------
    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const Chat &at(int row) const { return m_rows.at(row); }
    const QList<Chat> &rows() const { return m_rows; }
    // The row of a chat, or -1 when it is not listed.
    int rowOf(const QString &chatId) const;
    bool contains(const QString &chatId) const { return rowOf(chatId) >= 0; }
    // The listed chat, or null; valid until the next change.
    const Chat *find(const QString &chatId) const;
    // The destinationChild of QAbstractItemModel::beginMoveRows for a row that
    // moves from `from` to end at `to`.
    static int moveDestination(int from, int to) { return to > from ? to + 1 : to; }

    // ---- writing (the chat store only) ---------------------------------------
    // Replaces the whole list (rows in any order, later duplicates dropped).
    void reset(QList<Chat> rows = {});
    // Makes the list equal to `rows` (in any order, later duplicates dropped)
    // by ranged changes, so a view keeps its selection.
    void assign(QList<Chat> rows);
    // Inserts the rows whose chats are not listed yet, each at its place.
    void appendPage(const QList<Chat> &rows);
    // Puts a chat fetched anew in place of its row, or inserts it. Its row.
    int upsert(const Chat &chat);
    // Inserts a chat that is not listed; -1 when it is. Its row.
    int insert(const Chat &chat);
    // Removes a listed chat; false when it was not listed.
    bool remove(const QString &chatId);
    // Replaces a listed chat's row with patch(old), announces the fields and
    // moves it to its place; -1 when the chat is not listed, else its row.
    using Patch = std::function<Chat(const Chat &)>;
    int update(const QString &chatId, Fields fields, const Patch &patch);
    // The same with a set of field changes.
    int update(const QString &chatId, Fields fields, const Chat::Changes &changes);

signals:
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    // `to` is the row's index once moved; see moveDestination.
    void rowAboutToBeMoved(int from, int to);
    void rowMoved(int from, int to);
    void rowsChanged(int first, int last, ChatList::Fields fields);
    void aboutToReset();
    void resetDone();

private:
    // Where a row that is out of place belongs, the others being in order.
    int placeFor(int row) const;
    // Where a chat not in the rows goes: before or after the rows of equal
    // activity (as the first pinned row, or after the pinned rows).
    int sortedInsertRow(const Chat &chat, bool beforeTies) const;
    // The pinned rows at the top, leaving out one row.
    int pinnedCount(int except) const;
    void moveRow(int from, int to);
    void insertAt(int row, const Chat &chat);
    void removeAt(int row);
    void reindex(int first, int last);
    void rebuildIndex();
    static QList<Chat> withoutDuplicates(QList<Chat> rows);
    static void sortRows(QList<Chat> &rows);

    QList<Chat> m_rows;
    // Each row's activity in ms since the epoch, the key of the order.
    QList<qint64> m_activity;
    // The index: chat id -> slot -> row. A move shifts the rows between its
    // ends; their slots' rows are rewritten without hashing any id.
    QHash<QString, int> m_slotOf;
    QList<int> m_rowOfSlot;
    QList<int> m_slotOfRow;
    QList<int> m_freeSlots;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ChatList::Fields)
