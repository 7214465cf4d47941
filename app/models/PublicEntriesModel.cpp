/*
 * Serves the entries of a share to a Qt view and picks the narrowest change signal for each new
 * list. setItems compares ids with the held rows: the same ids update in place through touchAll, a
 * longer list that begins with the held ids becomes an insert, and anything else resets. data
 * derives its texts and keys from the item on each call, so no second list has to be kept in step.
 */
#include "models/PublicEntriesModel.h"

#include "services/media/MediaTypes.h"

int PublicEntriesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant PublicEntriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const PublicItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.name;
    case Qt::AccessibleTextRole:
        return item.isFolder ? QStringLiteral("Folder ") + item.name
                             : item.name + QStringLiteral(", ") + MediaTypes::formatBytes(item.size);
    case IdRole:
        return item.id;
    case FolderRole:
        return item.isFolder;
    case KeyRole:
        return (item.isFolder ? QStringLiteral("share-folder-") : QStringLiteral("share-file-")) + item.id;
    default:
        return {};
    }
}

void PublicEntriesModel::setItems(const QList<PublicItem> &items)
{
    const qsizetype old = m_items.size();
    // Holding 3 rows, a list of 5 whose first 3 ids match in order counts as an append. An empty
    // model or a shorter list does not, and takes the reset.
    bool same = items.size() >= old && old > 0;
    for (qsizetype i = 0; same && i < old; ++i)
        same = items.at(i).id == m_items.at(i).id;
    if (same && items.size() == old) {
        // The same entries again (a reload): updated in place, the view keeps its place.
        m_items = items;
        touchAll();
        return;
    }
    const bool appended = same;
    if (appended) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(items.size() - 1));
        m_items = items;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

int PublicEntriesModel::rowOf(const QString &id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return static_cast<int>(i);
    }
    return -1;
}

void PublicEntriesModel::touchAll()
{
    // With no rows the last index would be row -1, which is not a valid range to signal.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_items.size() - 1)));
}
