#include "models/ChannelInboxSort.h"

#include "models/ChannelInboxModel.h"

ChannelInboxSort::ChannelInboxSort(ChannelInboxModel *source, QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    setSortRole(ChannelInboxModel::ActivityRole);
    setDynamicSortFilter(true);
    sort(0, Qt::DescendingOrder);
}

bool ChannelInboxSort::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const qint64 a = left.data(ChannelInboxModel::ActivityRole).toLongLong();
    const qint64 b = right.data(ChannelInboxModel::ActivityRole).toLongLong();
    // Equal activity keeps the load order (descending sort reverses it).
    return a != b ? a < b : left.row() > right.row();
}
