/*
 * Shows rows of four kinds that the static builders fill and setRows installs as a whole. Each row
 * carries its own state, and its key is how setBusy finds it again, so keys should be unique
 * within a list: a lookup stops at the first match. The kind, together with the enabled flag,
 * decides what can be selected.
 */
#include "models/PeopleListModel.h"

PeopleListModel::PeopleListModel(QObject *parent) : QAbstractListModel(parent)
{
}

PeopleListModel::Row PeopleListModel::person(const QString &key, const QString &title,
                                             const QString &subtitle, const PublicUser &user,
                                             Trailing trailing)
{
    // The braces fill the first four fields in the order Row declares them, so reordering that
    // struct would change what the builders store.
    Row row{Kind::Person, key, title, subtitle};
    row.user = user;
    row.trailing = trailing;
    return row;
}

PeopleListModel::Row PeopleListModel::header(const QString &key, const QString &title,
                                             const QString &explanation)
{
    return {Kind::Header, key, title, explanation};
}

PeopleListModel::Row PeopleListModel::action(const QString &key, const QString &icon, const QString &title)
{
    // The empty braces stand for the subtitle, which comes before the icon in Row.
    return {Kind::Action, key, title, {}, icon};
}

PeopleListModel::Row PeopleListModel::note(const QString &key, const QString &text)
{
    return {Kind::Note, key, text};
}

void PeopleListModel::setRows(QList<Row> rows)
{
    // The busy flags live in the rows, so a spinner lasts through this only if the new rows carry
    // it.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PeopleListModel::rowOfKey(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].key == key)
            return i;
    return -1;
}

void PeopleListModel::setBusy(const QString &key, bool busy)
{
    const int row = rowOfKey(key);
    // A key that has left the list is ignored, so work that ends late does no harm here.
    if (row < 0 || m_rows[row].busy == busy)
        return;
    m_rows[row].busy = busy;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

int PeopleListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PeopleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    case KindRole:
        return int(row.kind);
    case KeyRole:
        return row.key;
    case IdRole:
        return row.user.id;
    default:
        return {};
    }
}

Qt::ItemFlags PeopleListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Row &row = m_rows[index.row()];
    // Titles and notes can be read but not selected, whatever their enabled flag says.
    if (row.kind == Kind::Header || row.kind == Kind::Note)
        return Qt::ItemIsEnabled;
    return row.enabled ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
