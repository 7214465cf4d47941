#include "models/ChatListFilter.h"

#include "models/ChatListModel.h"

#include <algorithm>

ChatListFilter::ChatListFilter(std::optional<QString> kind, QObject *parent)
    : QAbstractProxyModel(parent), m_kind(std::move(kind))
{
}

void ChatListFilter::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(source);
    m_chats = qobject_cast<const ChatListModel *>(source);
    if (source) {
        using Model = QAbstractItemModel;
        m_connections = {
            connect(source, &Model::rowsInserted, this, &ChatListFilter::onRowsInserted),
            connect(source, &Model::rowsAboutToBeRemoved, this, &ChatListFilter::onRowsAboutToBeRemoved),
            connect(source, &Model::rowsRemoved, this, &ChatListFilter::onRowsRemoved),
            connect(source, &Model::rowsAboutToBeMoved, this, &ChatListFilter::onRowsAboutToBeMoved),
            connect(source, &Model::rowsMoved, this, &ChatListFilter::onRowsMoved),
            connect(source, &Model::dataChanged, this, &ChatListFilter::onDataChanged),
            connect(source, &Model::modelAboutToBeReset, this, [this] { beginResetModel(); }),
            connect(source, &Model::modelReset, this,
                    [this] {
                        rebuild();
                        endResetModel();
                    }),
            // The chat list never lays its rows out anew; a source that does
            // is shown again from scratch.
            connect(source, &Model::layoutAboutToBeChanged, this, [this] { beginResetModel(); }),
            connect(source, &Model::layoutChanged, this,
                    [this] {
                        rebuild();
                        endResetModel();
                    }),
        };
    }
    rebuild();
    endResetModel();
}

void ChatListFilter::setFolder(std::optional<QSet<QString>> chatIds)
{
    beginResetModel();
    m_folder = std::move(chatIds);
    rebuild();
    endResetModel();
}

bool ChatListFilter::accepts(int sourceRow) const
{
    const Chat &chat = m_chats->chatAt(sourceRow);
    if (!ChatRowTexts::isListed(chat, m_kind))
        return false;
    return !m_folder || m_folder->contains(chat->id);
}

int ChatListFilter::shownPlaceOf(int sourceRow) const
{
    return int(std::lower_bound(m_rows.begin(), m_rows.end(), sourceRow) - m_rows.begin());
}

int ChatListFilter::shownRowOf(int sourceRow) const
{
    const int place = shownPlaceOf(sourceRow);
    return place < m_rows.size() && m_rows.at(place) == sourceRow ? place : -1;
}

void ChatListFilter::shiftFrom(int first, int delta)
{
    for (auto it = m_rows.begin() + shownPlaceOf(first); it != m_rows.end(); ++it)
        *it += delta;
}

void ChatListFilter::rebuild()
{
    m_rows.clear();
    m_pending = {};
    if (!m_chats)
        return;
    const int count = m_chats->rowCount();
    for (int row = 0; row < count; ++row) {
        if (accepts(row))
            m_rows.append(row);
    }
}

QModelIndex ChatListFilter::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column != 0)
        return {};
    return createIndex(row, column);
}

QModelIndex ChatListFilter::parent(const QModelIndex &) const
{
    return {};
}

int ChatListFilter::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ChatListFilter::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

bool ChatListFilter::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_rows.isEmpty();
}

QModelIndex ChatListFilter::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!sourceModel() || !proxyIndex.isValid() || proxyIndex.model() != this ||
        proxyIndex.row() >= m_rows.size())
        return {};
    return sourceModel()->index(m_rows.at(proxyIndex.row()), proxyIndex.column());
}

QModelIndex ChatListFilter::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel())
        return {};
    const int row = shownRowOf(sourceIndex.row());
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

void ChatListFilter::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid() || !m_chats)
        return;
    shiftFrom(first, last - first + 1);
    for (int row = first; row <= last; ++row) {
        if (!accepts(row))
            continue;
        const int shown = shownPlaceOf(row);
        beginInsertRows({}, shown, shown);
        m_rows.insert(shown, row);
        endInsertRows();
    }
}

void ChatListFilter::onRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    m_pending = {.first = first, .last = last};
    const int shownFirst = shownPlaceOf(first);
    const int shownLast = shownPlaceOf(last + 1) - 1;
    if (shownFirst <= shownLast) {
        beginRemoveRows({}, shownFirst, shownLast);
        m_pending.begun = true;
    }
}

void ChatListFilter::onRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    const int shownFirst = shownPlaceOf(first);
    m_rows.remove(shownFirst, shownPlaceOf(last + 1) - shownFirst);
    shiftFrom(last + 1, -(last - first + 1));
    if (m_pending.begun)
        endRemoveRows();
    m_pending = {};
}

void ChatListFilter::onRowsAboutToBeMoved(const QModelIndex &parent, int first, int last,
                                          const QModelIndex &destination, int destinationRow)
{
    if (parent.isValid() || destination.isValid())
        return;
    m_pending = {.first = first, .last = last};
    if (first != last) {
        m_pending.reset = true;
        beginResetModel();
        return;
    }
    m_pending.to = destinationRow > first ? destinationRow - 1 : destinationRow;
    m_pending.shown = shownRowOf(first);
    if (m_pending.shown < 0)
        return;
    // The shown rows before the moved one once it is in place.
    m_pending.shownTo =
        m_pending.to > first ? shownPlaceOf(m_pending.to + 1) - 1 : shownPlaceOf(m_pending.to);
    if (m_pending.shownTo != m_pending.shown) {
        m_pending.begun =
            beginMoveRows({}, m_pending.shown, m_pending.shown, {},
                          m_pending.shownTo > m_pending.shown ? m_pending.shownTo + 1 : m_pending.shownTo);
    }
}

void ChatListFilter::onRowsMoved()
{
    const Pending move = m_pending;
    m_pending = {};
    if (move.first < 0)
        return;
    if (move.reset) {
        rebuild();
        endResetModel();
        return;
    }
    // The rows between the two places shift by one towards the row's old
    // place; the moved row's own entry lies outside them.
    const bool down = move.to > move.first;
    const int low = down ? move.first + 1 : move.to;
    const int high = down ? move.to : move.first - 1;
    const int delta = down ? -1 : 1;
    int *const rows = m_rows.data();
    int *const end = rows + m_rows.size();
    int *const shiftFirst = std::lower_bound(rows, end, low);
    int *const shiftLast = std::upper_bound(shiftFirst, end, high);
    for (int *row = shiftFirst; row != shiftLast; ++row)
        *row += delta;
    if (move.shown >= 0) {
        if (move.shown < move.shownTo)
            std::rotate(rows + move.shown, rows + move.shown + 1, rows + move.shownTo + 1);
        else
            std::rotate(rows + move.shownTo, rows + move.shown, rows + move.shown + 1);
        rows[move.shownTo] = move.to;
    }
    if (move.begun)
        endMoveRows();
}

void ChatListFilter::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                   const QList<int> &roles)
{
    if (!m_chats || !topLeft.isValid() || topLeft.parent().isValid())
        return;
    const int first = topLeft.row();
    const int last = bottomRight.row();
    // A changed chat may join or leave this list (archived, its kind, a
    // request accepted).
    for (int row = first; row <= last; ++row) {
        const int shown = shownRowOf(row);
        const bool wanted = accepts(row);
        if (shown >= 0 && !wanted) {
            beginRemoveRows({}, shown, shown);
            m_rows.remove(shown);
            endRemoveRows();
        } else if (shown < 0 && wanted) {
            const int place = shownPlaceOf(row);
            beginInsertRows({}, place, place);
            m_rows.insert(place, row);
            endInsertRows();
        }
    }
    const int shownFirst = shownPlaceOf(first);
    const int shownLast = shownPlaceOf(last + 1) - 1;
    if (shownFirst <= shownLast)
        emit dataChanged(index(shownFirst, 0), index(shownLast, 0), roles);
}
