#pragma once

#include "records/Message.h"
#include "services/chats/ThreadKey.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <functional>
#include <optional>

// The loaded stretch of one thread: stored messages ascending by sequence,
// then this device's sends the server has not stored yet, oldest first. An
// index by message id (a pending send's id is its client message id) sits
// beside the rows, so every lookup by id is O(1). The chat store is the only
// writer and keeps one window per thread for the life of the account (the
// window object itself outlives an account switch: it is reset, not deleted).
//
// Signals, the way a Qt item model announces its own changes:
// - every change is announced twice: an "about to" signal while the rows still
//   hold the old state, then the "done" signal once they hold the new state; a
//   model calls beginInsertRows/beginRemoveRows/beginMoveRows/beginResetModel
//   from the first and the matching end call from the second. rowsChanged and
//   pendingMerged have no "about to": they come after the change
//   (dataChanged over the row or rows).
// - one change of the store is one ranged signal pair; signals follow each
//   other in the order the window went through the changes.
//
// Which changes send what:
// - load(page) (a first page, a jump to a message, a cached page):
//   aboutToReset(), resetDone(); pending sends stay after the stored rows.
// - prependPage(older) (an older page): rowsAboutToBeInserted(0, n - 1),
//   rowsInserted(0, n - 1) for the n messages not held yet. A view anchors its
//   scroll position on inserts at row 0.
// - append(message) (a new message, an own send stored, a forwarded copy):
//   rowsAboutToBeInserted(row, row), rowsInserted(row, row) at its sequence
//   place among the stored rows (the end of them, nearly always). When a
//   pending row carries the same client message id, the pending row takes the
//   stored copy instead: rowAboutToBeMoved(pending, row), rowMoved(pending,
//   row) only when another pending send stands before it, then
//   pendingMerged(row). The row keeps its place in the view, so selection and
//   scroll position stay.
// - merge(messages) (a catch-up): rowsChanged(row, row) for each message held,
//   an insert as for append for each new one.
// - replace(message) (edited, deleted, reacted, pinned, a poll or media
//   update, an operation's answer): rowsChanged(row, row).
// - remove(ids) (hidden messages): rowsAboutToBeRemoved(first, last),
//   rowsRemoved(first, last) once per contiguous run of rows, last run first.
// - dropThrough(sequence) (history cleared or hidden up to a message): one
//   remove of the stored rows at or below it (they are the first rows).
// - addPending(message): an insert at the end; removePending(id) a remove.
// - unload() (the window dropped, to be loaded again) and clear() (the account
//   switched): aboutToReset(), resetDone(); the window is unloaded afterwards.
class MessageWindow : public QObject {
    Q_OBJECT
public:
    explicit MessageWindow(ThreadKey key, QObject *parent = nullptr);

    // ---- reading ------------------------------------------------------------
    const ThreadKey &key() const { return m_key; }
    // A page was loaded (cleared windows and new ones are not).
    bool isLoaded() const { return m_loaded; }
    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const Message &at(int row) const { return m_rows.at(row); }
    // Every row: the stored messages, then the pending sends.
    const QList<Message> &rows() const { return m_rows; }
    // Rows [0, storedCount()) are stored messages; the rest are pending.
    int storedCount() const { return m_storedCount; }
    bool isPending(int row) const { return row >= m_storedCount; }
    // The stored messages alone, ascending by sequence.
    QList<Message> stored() const;
    // The row of a stored message id or a pending send's client message id.
    int positionOf(const QString &messageId) const;
    bool holds(const QString &messageId) const { return positionOf(messageId) >= 0; }
    // The row's message, or null; valid until the next change.
    const Message *find(const QString &messageId) const;
    // The highest stored sequence, or `floor` when it is higher.
    qint64 highestSequence(qint64 floor = 0) const;

    // ---- writing (the chat store only) ---------------------------------------
    void load(QList<Message> ascending);
    // Older messages, ascending; those already held are skipped.
    void prependPage(const QList<Message> &ascending);
    // A stored message; its row, or -1 when it is held already.
    int append(const Message &message);
    // Stored messages from a catch-up: each held one takes the new copy, each
    // other one is inserted at its place.
    void merge(const QList<Message> &messages);
    // The new copy of a held stored message; false when it is not held.
    bool replace(const Message &message);
    // Changes every stored row for which `patch` gives a new copy.
    using Patch = std::function<std::optional<Message>(const Message &)>;
    bool patchEach(const Patch &patch);
    // Removes stored messages by id; how many were removed.
    int remove(const QSet<QString> &messageIds);
    // Removes the stored messages at or below the sequence; how many.
    int dropThrough(qint64 sequence);
    // A send of this device shown before the server stores it; its `id` and
    // `clientMessageId` are the client message id.
    void addPending(const Message &pending);
    bool removePending(const QString &clientMessageId);
    // The state of a row kept outside its message changed (a pending send
    // failed, waits or goes again): rowsChanged(row, row). False without a row.
    bool touch(const QString &messageId);
    // Drops the stored rows and unloads the window; pending sends stay
    // (the thread is loaded again from the server).
    void unload();
    // Drops every row, pending ones too, and unloads the window.
    void clear();

signals:
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    // `to` is the row's index once moved (QAbstractItemModel's destinationChild
    // is to + 1 when to > from, else to).
    void rowAboutToBeMoved(int from, int to);
    void rowMoved(int from, int to);
    void rowsChanged(int first, int last);
    // The pending row at `row` became the stored message now at `row`.
    void pendingMerged(int row);
    void aboutToReset();
    void resetDone();

private:
    // The row a stored message of that sequence goes to (after equal ones).
    int storedPlaceFor(qint64 sequence) const;
    void insertRow(int row, const Message &message, bool stored);
    void removeRows(int first, int last);
    int removeWhere(const std::function<bool(const Message &)> &drop);
    void reindexFrom(int first);
    void mergePending(int pending, const Message &message);

    ThreadKey m_key;
    bool m_loaded = false;
    QList<Message> m_rows;
    int m_storedCount = 0;
    // Message id (client message id for pending rows) -> row.
    QHash<QString, int> m_index;
};
