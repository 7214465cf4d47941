/*
 * Keeps the rows, the stored count and the id index in step while announcing each change to views.
 * Stored messages enter through load, prependPage, append or merge, and sends through addPending;
 * append turns a pending row into a stored one when the client message id matches. Single inserts
 * and removals go through insertRow and removeRows, which update all three members before the
 * closing signal, so a slot on it reads a finished state. Code that shifts rows has to reindex
 * from the first shifted one.
 */
#include "services/chats/MessageWindow.h"

#include <algorithm>

MessageWindow::MessageWindow(ThreadKey key, QObject *parent) : QObject(parent), m_key(std::move(key))
{
}

QList<Message> MessageWindow::stored() const
{
    // Without pending sends the whole list is returned, which QList shares instead of copying.
    return m_storedCount == m_rows.size() ? m_rows : m_rows.first(m_storedCount);
}

int MessageWindow::positionOf(const QString &messageId) const
{
    return m_index.value(messageId, -1);
}

const Message *MessageWindow::find(const QString &messageId) const
{
    const int row = positionOf(messageId);
    return row < 0 ? nullptr : &m_rows.at(row);
}

qint64 MessageWindow::highestSequence(qint64 floor) const
{
    qint64 highest = floor;
    for (int row = 0; row < m_storedCount; ++row)
        highest = std::max(highest, m_rows.at(row)->sequence);
    return highest;
}

// The page must already be ascending by sequence, since nothing sorts it here and storedPlaceFor
// relies on that order. Of two messages with the same id the first is kept.
void MessageWindow::load(QList<Message> ascending)
{
    emit aboutToReset();
    QSet<QString> held;
    held.reserve(ascending.size());
    QSet<QString> echoed;
    ascending.removeIf([&](const Message &message) {
        if (held.contains(message->id))
            return true;
        held.insert(message->id);
        if (message->clientMessageId)
            echoed.insert(*message->clientMessageId);
        return false;
    });
    // A pending send whose stored copy the page holds is sent.
    QList<Message> pending = m_rows.sliced(m_storedCount);
    pending.removeIf([&](const Message &message) { return echoed.contains(message->id); });
    // The count changes only now because the pending tail above was sliced off with the old one.
    m_storedCount = int(ascending.size());
    m_rows = std::move(ascending) + pending;
    m_loaded = true;
    m_index.clear();
    m_index.reserve(m_rows.size());
    reindexFrom(0);
    emit resetDone();
}

void MessageWindow::prependPage(const QList<Message> &ascending)
{
    // Messages are filtered before any signal, as the announced range needs the final count and a
    // page with nothing new must stay silent.
    QList<Message> fresh;
    fresh.reserve(ascending.size());
    QSet<QString> added;
    for (const Message &message : ascending) {
        if (!m_index.contains(message->id) && !added.contains(message->id)) {
            added.insert(message->id);
            fresh.append(message);
        }
    }
    if (fresh.isEmpty())
        return;
    const int count = int(fresh.size());
    emit rowsAboutToBeInserted(0, count - 1);
    m_rows = std::move(fresh) + m_rows;
    m_storedCount += count;
    reindexFrom(0);
    emit rowsInserted(0, count - 1);
}

int MessageWindow::storedPlaceFor(qint64 sequence) const
{
    // New messages nearly always come after every stored one.
    if (m_storedCount == 0 || m_rows.at(m_storedCount - 1)->sequence <= sequence)
        return m_storedCount;
    // The upper bound puts a message after those of equal sequence: 5 into 3, 5, 5, 9 goes to row
    // 3. The search stops at the stored rows, as the pending ones are not part of that order.
    const auto end = m_rows.cbegin() + m_storedCount;
    const auto it = std::upper_bound(m_rows.cbegin(), end, sequence,
                                     [](qint64 value, const Message &m) { return value < m->sequence; });
    return int(it - m_rows.cbegin());
}

int MessageWindow::append(const Message &message)
{
    const int held = positionOf(message->id);
    // The bound on the stored count lets an id found on a pending row pass on to the merge below.
    if (held >= 0 && held < m_storedCount)
        return -1;
    if (message->clientMessageId) {
        const int pending = positionOf(*message->clientMessageId);
        if (pending >= m_storedCount) {
            mergePending(pending, message);
            // Looked up again because the merge may have moved the row.
            return positionOf(message->id);
        }
    }
    const int row = storedPlaceFor(message->sequence);
    insertRow(row, message, true);
    return row;
}

void MessageWindow::merge(const QList<Message> &messages)
{
    for (const Message &message : messages) {
        // The order matters: append ignores a message already stored, so a newer copy has to be
        // tried as a replacement first.
        if (!replace(message))
            append(message);
    }
}

bool MessageWindow::replace(const Message &message)
{
    const int row = positionOf(message->id);
    if (row < 0 || row >= m_storedCount)
        return false;
    // The row is neither moved nor reindexed, so the new copy should carry the same sequence as
    // the old one.
    m_rows[row] = message;
    emit rowsChanged(row, row);
    return true;
}

bool MessageWindow::patchEach(const Patch &patch)
{
    bool any = false;
    for (int row = 0; row < m_storedCount; ++row) {
        if (std::optional<Message> changed = patch(m_rows.at(row))) {
            // The index is left as it is, so a patch must keep the message's id, and its sequence
            // too for the order to hold.
            m_rows[row] = std::move(*changed);
            emit rowsChanged(row, row);
            any = true;
        }
    }
    return any;
}

int MessageWindow::removeWhere(const std::function<bool(const Message &)> &drop)
{
    // With rows 1, 2 and 4 to drop, row 4 goes first, then 1 to 2, and the result is 3. The
    // predicate can run twice on the row before a run, so it must give the same answer each time.
    int removed = 0;
    // Runs of rows from the last one back, so earlier rows keep their index.
    for (int last = m_storedCount - 1; last >= 0; --last) {
        if (!drop(m_rows.at(last)))
            continue;
        int first = last;
        while (first > 0 && drop(m_rows.at(first - 1)))
            --first;
        removeRows(first, last);
        removed += last - first + 1;
        last = first;
    }
    return removed;
}

int MessageWindow::remove(const QSet<QString> &messageIds)
{
    if (messageIds.isEmpty())
        return 0;
    return removeWhere([&](const Message &message) { return messageIds.contains(message->id); });
}

int MessageWindow::dropThrough(qint64 sequence)
{
    return removeWhere([sequence](const Message &message) { return message->sequence <= sequence; });
}

void MessageWindow::addPending(const Message &pending)
{
    if (!m_index.contains(pending->id))
        insertRow(size(), pending, false);
}

bool MessageWindow::removePending(const QString &clientMessageId)
{
    const int row = positionOf(clientMessageId);
    // Covers an unknown id too, since -1 is below any stored count.
    if (row < m_storedCount)
        return false;
    removeRows(row, row);
    return true;
}

bool MessageWindow::touch(const QString &messageId)
{
    const int row = positionOf(messageId);
    if (row < 0)
        return false;
    emit rowsChanged(row, row);
    return true;
}

void MessageWindow::unload()
{
    emit aboutToReset();
    m_rows.remove(0, m_storedCount);
    m_storedCount = 0;
    m_loaded = false;
    m_index.clear();
    // The remaining pending rows now start at row 0 and need new index entries.
    reindexFrom(0);
    emit resetDone();
}

void MessageWindow::clear()
{
    emit aboutToReset();
    m_rows.clear();
    m_storedCount = 0;
    m_loaded = false;
    m_index.clear();
    emit resetDone();
}

void MessageWindow::mergePending(int pending, const Message &message)
{
    // The place is never beyond the stored count and the pending row never before it, so the row
    // moves towards the front or stays.
    const int row = storedPlaceFor(message->sequence);
    if (row != pending) {
        emit rowAboutToBeMoved(pending, row);
        m_rows.move(pending, row);
        reindexFrom(row);
        emit rowMoved(pending, row);
    }
    // The client message id leaves the index before the server id enters, so the row is no longer
    // found under its old key.
    m_index.remove(m_rows.at(row)->id);
    m_rows[row] = message;
    m_index.insert(message->id, row);
    // Counting the row as stored moves the boundary over it. With 5 stored and the pending row at
    // 6, it moves to row 5 and the count becomes 6.
    ++m_storedCount;
    emit pendingMerged(row);
}

void MessageWindow::insertRow(int row, const Message &message, bool stored)
{
    emit rowsAboutToBeInserted(row, row);
    m_rows.insert(row, message);
    if (stored)
        ++m_storedCount;
    reindexFrom(row);
    emit rowsInserted(row, row);
}

void MessageWindow::removeRows(int first, int last)
{
    emit rowsAboutToBeRemoved(first, last);
    // The ids must leave the index while the rows can still be read; reindexFrom only writes
    // entries and would leave these behind.
    for (int row = first; row <= last; ++row)
        m_index.remove(m_rows.at(row)->id);
    // Only the stored part of the range is subtracted. With 5 stored, removing 1 to 2 takes off 2,
    // and removing pending row 6 gives -1, clamped to 0.
    m_storedCount -= std::max(0, std::min(last + 1, m_storedCount) - first);
    m_rows.remove(first, last - first + 1);
    reindexFrom(first);
    emit rowsRemoved(first, last);
}

void MessageWindow::reindexFrom(int first)
{
    for (int row = first; row < m_rows.size(); ++row)
        m_index.insert(m_rows.at(row)->id, row);
}
