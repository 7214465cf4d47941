/*
 * Holds one fixed text and a flag, from which the row count of 0 or 1 follows, so showing and
 * hiding are announced as an insert and a removal of row 0.
 */
#include "models/ListHeadingModel.h"

ListHeadingModel::ListHeadingModel(QString text, QObject *parent)
    : QAbstractListModel(parent), m_text(std::move(text))
{
}

void ListHeadingModel::setShown(bool shown)
{
    // A repeated call must stop here, or it would announce a row that the count does not gain or
    // lose.
    if (shown == m_shown)
        return;
    if (shown) {
        beginInsertRows({}, 0, 0);
        m_shown = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, 0, 0);
        m_shown = false;
        endRemoveRows();
    }
}

int ListHeadingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_shown ? 0 : 1;
}

QVariant ListHeadingModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_shown)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == HeadingRole)
        return m_text;
    return {};
}

Qt::ItemFlags ListHeadingModel::flags(const QModelIndex &index) const
{
    // A heading is read, never chosen.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
