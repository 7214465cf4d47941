/*
 * Adds one extra row behind the rows of a source model by answering for it here and passing other
 * indexes on to the identity proxy. The extra row's number is not stored but is the source's
 * current row count: with 3 source rows it is row 3 and rowCount() gives 4. The overrides
 * recognise it through isTrailing(), since the source has no index for it.
 */
#include "models/TrailingRowProxy.h"

void TrailingRowProxy::setTrailing(bool shown)
{
    if (shown == m_trailing)
        return;
    const int row = sourceRows();
    if (shown) {
        // The flag flips between begin and end, since rowCount() reads it and must give the old
        // count before and the new one after.
        beginInsertRows({}, row, row);
        m_trailing = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_trailing = false;
        endRemoveRows();
    }
}

QModelIndex TrailingRowProxy::trailingIndex() const
{
    return m_trailing ? createIndex(sourceRows(), 0) : QModelIndex();
}

int TrailingRowProxy::sourceRows() const
{
    return sourceModel() ? sourceModel()->rowCount() : 0;
}

bool TrailingRowProxy::isTrailing(const QModelIndex &index) const
{
    // Must not ask for the index's parent: parent() calls this method, and the two would recurse.
    return m_trailing && index.isValid() && index.model() == this && index.row() == sourceRows();
}

int TrailingRowProxy::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return sourceRows() + (m_trailing ? 1 : 0);
}

QModelIndex TrailingRowProxy::index(int row, int column, const QModelIndex &parent) const
{
    if (!parent.isValid() && column == 0 && m_trailing && row == sourceRows())
        return createIndex(row, 0);
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex TrailingRowProxy::parent(const QModelIndex &child) const
{
    return isTrailing(child) ? QModelIndex() : QIdentityProxyModel::parent(child);
}

QModelIndex TrailingRowProxy::sibling(int row, int column, const QModelIndex &index) const
{
    // Goes through this class's index(), so stepping from the last source row to the extra row and
    // back works; the source could resolve neither.
    return index.isValid() && !index.parent().isValid() ? this->index(row, column) : QModelIndex();
}

QModelIndex TrailingRowProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    return isTrailing(proxyIndex) ? QModelIndex() : QIdentityProxyModel::mapToSource(proxyIndex);
}

Qt::ItemFlags TrailingRowProxy::flags(const QModelIndex &index) const
{
    // Without the enabled and selectable flags the row can be neither picked nor made current by
    // the user.
    return isTrailing(index) ? Qt::ItemNeverHasChildren : QIdentityProxyModel::flags(index);
}
