#include "services/chats/ChatList.h"

#include <QtCore/QSet>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// A row without any activity time sorts as the start of 1970, local time.
qint64 activityOf(const Chat &chat)
{
    static const qint64 epoch = QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    const std::optional<QDateTime> at = chat.rowActivity();
    return at && at->isValid() ? at->toMSecsSinceEpoch() : epoch;
}

} // namespace

ChatList::ChatList(QObject *parent) : QObject(parent)
{
}

int ChatList::rowOf(const QString &chatId) const
{
    const auto slot = m_slotOf.constFind(chatId);
    return slot == m_slotOf.cend() ? -1 : m_rowOfSlot.at(*slot);
}

const Chat *ChatList::find(const QString &chatId) const
{
    const int row = rowOf(chatId);
    return row < 0 ? nullptr : &m_rows.at(row);
}

QList<Chat> ChatList::withoutDuplicates(QList<Chat> rows)
{
    // Never two rows of one chat, whatever a page holds.
    QSet<QString> seen;
    seen.reserve(rows.size());
    rows.removeIf([&](const Chat &chat) {
        if (seen.contains(chat->id))
            return true;
        seen.insert(chat->id);
        return false;
    });
    return rows;
}

void ChatList::sortRows(QList<Chat> &rows)
{
    // Pinned rows first in the order they already had, then the others by
    // activity, newest first; the stable sort keeps the previous order of ties.
    QList<std::pair<qint64, Chat>> keyed;
    keyed.reserve(rows.size());
    for (Chat &chat : rows)
        keyed.append({activityOf(chat), std::move(chat)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        const bool aPinned = a.second->pinned;
        const bool bPinned = b.second->pinned;
        if (aPinned != bPinned)
            return aPinned;
        if (aPinned)
            return false;
        return a.first > b.first;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        rows[i] = std::move(keyed[i].second);
}

void ChatList::rebuildIndex()
{
    m_activity.clear();
    m_slotOf.clear();
    m_rowOfSlot.clear();
    m_slotOfRow.clear();
    m_freeSlots.clear();
    m_activity.reserve(m_rows.size());
    m_slotOf.reserve(m_rows.size());
    for (int row = 0; row < m_rows.size(); ++row) {
        m_activity.append(activityOf(m_rows.at(row)));
        m_slotOf.insert(m_rows.at(row)->id, row);
        m_rowOfSlot.append(row);
        m_slotOfRow.append(row);
    }
}

void ChatList::reindex(int first, int last)
{
    // A move to the top rewrites thousands of rows: plain pointers keep the
    // loop to a load and a store a row, with no detach check on each access.
    int *const rowOfSlot = m_rowOfSlot.data();
    const int *const slotOfRow = m_slotOfRow.constData();
    for (int row = first; row <= last; ++row)
        rowOfSlot[slotOfRow[row]] = row;
}

void ChatList::reset(QList<Chat> rows)
{
    emit aboutToReset();
    m_rows = withoutDuplicates(std::move(rows));
    sortRows(m_rows);
    rebuildIndex();
    emit resetDone();
}

void ChatList::assign(QList<Chat> rows)
{
    QList<Chat> target = withoutDuplicates(std::move(rows));
    sortRows(target);
    if (m_rows.isEmpty()) {
        if (target.isEmpty())
            return;
        emit rowsAboutToBeInserted(0, int(target.size()) - 1);
        m_rows = std::move(target);
        rebuildIndex();
        emit rowsInserted(0, int(m_rows.size()) - 1);
        return;
    }
    QSet<QString> wanted;
    wanted.reserve(target.size());
    for (const Chat &chat : std::as_const(target))
        wanted.insert(chat->id);
    for (int row = size() - 1; row >= 0; --row) {
        if (!wanted.contains(m_rows.at(row)->id))
            removeAt(row);
    }
    const bool kept = !m_rows.isEmpty();
    for (int row = 0; row < target.size(); ++row) {
        const Chat &chat = target.at(row);
        const int at = rowOf(chat->id);
        if (at < 0) {
            insertAt(row, chat);
            continue;
        }
        if (at != row)
            moveRow(at, row);
        m_rows[row] = chat;
        m_activity[row] = activityOf(chat);
    }
    if (kept)
        emit rowsChanged(0, size() - 1, Field::All);
}

void ChatList::appendPage(const QList<Chat> &rows)
{
    for (const Chat &chat : rows) {
        if (!contains(chat->id))
            insertAt(sortedInsertRow(chat, false), chat);
    }
}

int ChatList::insert(const Chat &chat)
{
    if (contains(chat->id))
        return -1;
    const int row = sortedInsertRow(chat, true);
    insertAt(row, chat);
    return row;
}

int ChatList::upsert(const Chat &chat)
{
    const int row = rowOf(chat->id);
    if (row < 0)
        return insert(chat);
    m_rows[row] = chat;
    m_activity[row] = activityOf(chat);
    emit rowsChanged(row, row, Field::All);
    // As a chat new to the list: before the rows of equal activity, and the
    // first pinned row when pinned.
    const Chat moved = chat;
    m_rows.removeAt(row);
    const qint64 activity = m_activity.takeAt(row);
    const int slot = m_slotOfRow.takeAt(row);
    const int to = sortedInsertRow(moved, true);
    m_rows.insert(row, moved);
    m_activity.insert(row, activity);
    m_slotOfRow.insert(row, slot);
    if (to != row)
        moveRow(row, to);
    return to;
}

bool ChatList::remove(const QString &chatId)
{
    const int row = rowOf(chatId);
    if (row < 0)
        return false;
    removeAt(row);
    return true;
}

int ChatList::update(const QString &chatId, Fields fields, const Patch &patch)
{
    const int row = rowOf(chatId);
    if (row < 0)
        return -1;
    m_rows[row] = patch(m_rows.at(row));
    m_activity[row] = activityOf(m_rows.at(row));
    emit rowsChanged(row, row, fields);
    const int to = placeFor(row);
    if (to != row)
        moveRow(row, to);
    return to;
}

int ChatList::update(const QString &chatId, Fields fields, const Chat::Changes &changes)
{
    return update(chatId, fields, [&changes](const Chat &chat) { return chat.copyWith(changes); });
}

int ChatList::sortedInsertRow(const Chat &chat, bool beforeTies) const
{
    if (chat->pinned)
        return beforeTies ? 0 : pinnedCount(-1);
    const qint64 at = activityOf(chat);
    // The first row that does not stay before it: pinned rows, newer rows,
    // and (unless it goes before its ties) equally old rows stay before.
    const auto it = std::partition_point(m_activity.cbegin(), m_activity.cend(), [&](const qint64 &other) {
        const qsizetype j = &other - m_activity.constData();
        if (m_rows.at(j)->pinned)
            return true;
        return beforeTies ? other > at : other >= at;
    });
    return int(it - m_activity.cbegin());
}

int ChatList::pinnedCount(int except) const
{
    int count = 0;
    for (int row = 0; row < size(); ++row) {
        if (row == except)
            continue;
        if (!m_rows.at(row)->pinned)
            break;
        ++count;
    }
    return count;
}

int ChatList::placeFor(int row) const
{
    // Rows other than `row` are in order: pinned ones first, then by activity.
    if (m_rows.at(row)->pinned)
        return std::min(row, pinnedCount(row)); // pinned rows keep the order they had
    const qint64 at = m_activity.at(row);
    // Binary search over the rows without `row`, whose index j maps to j or j + 1.
    const auto staysBefore = [&](int j) {
        const int i = j < row ? j : j + 1;
        if (m_rows.at(i)->pinned)
            return true;
        const qint64 other = m_activity.at(i);
        return other > at || (other == at && i < row);
    };
    int low = 0;
    int high = size() - 1;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (staysBefore(mid))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

namespace ChatListParts {
// What a move shifts by its bytes: numbers, and chats, each one shared
// pointer, which nothing refers to by its address.
template <typename T>
constexpr bool kMovesByBytes = std::is_trivially_copyable_v<T> ||
                               (std::is_same_v<T, Chat> &&
                                sizeof(Chat) == sizeof(std::shared_ptr<const ChatData>));

// A move shifts every row between its two places by one: one memmove of
// their bytes, with no reference count touched.
template <typename T> void moveOne(QList<T> &list, int from, int to)
{
    static_assert(kMovesByBytes<T>);
    T *rows = list.data();
    alignas(T) std::byte moved[sizeof(T)];
    std::memcpy(moved, static_cast<const void *>(rows + from), sizeof(T));
    if (from < to)
        std::memmove(static_cast<void *>(rows + from), rows + from + 1, std::size_t(to - from) * sizeof(T));
    else
        std::memmove(static_cast<void *>(rows + to + 1), rows + to, std::size_t(from - to) * sizeof(T));
    std::memcpy(static_cast<void *>(rows + to), moved, sizeof(T));
}
} // namespace ChatListParts

void ChatList::moveRow(int from, int to)
{
    emit rowAboutToBeMoved(from, to);
    ChatListParts::moveOne(m_rows, from, to);
    ChatListParts::moveOne(m_activity, from, to);
    ChatListParts::moveOne(m_slotOfRow, from, to);
    reindex(std::min(from, to), std::max(from, to));
    emit rowMoved(from, to);
}

void ChatList::insertAt(int row, const Chat &chat)
{
    emit rowsAboutToBeInserted(row, row);
    int slot;
    if (m_freeSlots.isEmpty()) {
        slot = int(m_rowOfSlot.size());
        m_rowOfSlot.append(row);
    } else {
        slot = m_freeSlots.takeLast();
    }
    m_rows.insert(row, chat);
    m_activity.insert(row, activityOf(chat));
    m_slotOfRow.insert(row, slot);
    m_slotOf.insert(chat->id, slot);
    reindex(row, size() - 1);
    emit rowsInserted(row, row);
}

void ChatList::removeAt(int row)
{
    emit rowsAboutToBeRemoved(row, row);
    const int slot = m_slotOfRow.takeAt(row);
    m_slotOf.remove(m_rows.at(row)->id);
    m_freeSlots.append(slot);
    m_rows.removeAt(row);
    m_activity.removeAt(row);
    reindex(row, size() - 1);
    emit rowsRemoved(row, row);
}
