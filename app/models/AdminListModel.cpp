/*
 * Keeps the rows a screen handed over and serves them to a view by role. setRows matches the new
 * list to the held one by key and announces removals, insertions, moves and changes one at a time,
 * so a view can keep its state for the rows that stay. For a row found again, sameRow decides
 * whether a change is announced.
 */
#include "models/AdminListModel.h"

#include <QtCore/QSet>

AdminListModel::AdminListModel(QObject *parent) : QAbstractListModel(parent)
{
}

bool AdminListModel::sameRow(const Row &a, const Row &b)
{
    // Two avatars draw the same when their picture, name, id and colour agree.
    const auto avatarKey = [](const std::optional<AvatarSpec> &avatar) {
        return avatar ? QStringList{avatar->photoUrl.value_or(QString()), avatar->name, avatar->id,
                                    avatar->nameColor.value_or(QString())}
                      : QStringList();
    };
    return a.key == b.key && a.title == b.title && a.subtitle == b.subtitle && a.lines == b.lines &&
           avatarKey(a.avatar) == avatarKey(b.avatar) && a.avatar.has_value() == b.avatar.has_value() &&
           a.icon == b.icon && a.monoTitle == b.monoTitle && a.dangerSubtitle == b.dangerSubtitle &&
           a.card == b.card && a.tappable == b.tappable && a.chevron == b.chevron && a.busy == b.busy &&
           a.actions == b.actions;
}

int AdminListModel::rowOf(const QString &key) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).key == key)
            return i;
    return -1;
}

// Held A, B, C and given C, A, D: B is removed, C moves from 1 to 0, A already stands at 1, and D
// is inserted at 2. An empty list removes every row.
void AdminListModel::setRows(const QList<Row> &rows)
{
    QSet<QString> wanted;
    for (const Row &row : rows)
        wanted.insert(row.key);
    // Runs from the end so that a removal does not shift the rows still to be checked.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(m_rows.at(i).key))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        int at = -1;
        // The rows before i are already in their final place, so the search starts at i, and a
        // match further down can only move up.
        for (int j = i; j < m_rows.size(); ++j)
            if (m_rows.at(j).key == row.key) {
                at = j;
                break;
            }
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_rows.insert(i, row);
            endInsertRows();
            continue;
        }
        if (at != i) {
            // Qt wants the destination as the row to insert before. For a move upwards that is the
            // final position itself, so i needs no correction.
            beginMoveRows({}, at, at, {}, i);
            m_rows.move(at, i);
            endMoveRows();
        }
        // At this point row i has the right key, whether it was moved or not. Comparing first
        // spares the view a repaint for an unchanged row.
        if (!sameRow(m_rows.at(i), row)) {
            m_rows[i] = row;
            emit dataChanged(index(i), index(i));
        }
    }
}

int AdminListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is one of the rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AdminListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    case Qt::AccessibleDescriptionRole: {
        QStringList labels;
        // Names the buttons a row offers, so that a screen reader can tell them although they are
        // not rows of their own.
        for (const Action &action : row.actions)
            labels.append(action.label);
        return labels.join(QStringLiteral(", "));
    }
    case KeyRole:
        return row.key;
    case SubtitleRole:
        return row.subtitle;
    case LinesRole:
        return row.lines;
    case ActionKeysRole: {
        QStringList keys;
        for (const Action &action : row.actions)
            keys.append(action.key);
        return keys;
    }
    case BusyRole:
        return row.busy;
    case TappableRole:
        return row.tappable;
    case ElementKeyRole:
        return row.elementKey;
    default:
        return {};
    }
}

QHash<int, QByteArray> AdminListModel::roleNames() const
{
    return {{Qt::DisplayRole, "title"},  {KeyRole, "key"},   {SubtitleRole, "subtitle"}, {LinesRole, "lines"},
            {ActionKeysRole, "actions"}, {BusyRole, "busy"}, {TappableRole, "tappable"}};
}
