/*
 * Keeps people and, apart from them, the ids of those whose action is running. Rows read the busy
 * state by id, so setBusy repaints each row of that person and a row that moves up after a removal
 * keeps its own state.
 */
#include "models/PersonActionModel.h"

PersonActionModel::PersonActionModel(QString actionLabel, bool atUsername, QObject *parent)
    : QAbstractListModel(parent), m_actionLabel(std::move(actionLabel)), m_atUsername(atUsername)
{
}

QString PersonActionModel::nameOf(const PublicUser &user) const
{
    // A missing name and an empty one count alike, so both fall through to the next choice.
    if (!user.displayName.value_or(QString()).isEmpty())
        return *user.displayName;
    if (!user.username.value_or(QString()).isEmpty())
        return (m_atUsername ? QStringLiteral("@") : QString()) + *user.username;
    return QStringLiteral("Unnamed account");
}

void PersonActionModel::setPeople(QList<PublicUser> people)
{
    beginResetModel();
    m_people = std::move(people);
    // A new list starts with no action shown as running, even for people who were in the old one.
    m_busy.clear();
    endResetModel();
}

void PersonActionModel::removePerson(const QString &userId)
{
    // Runs from the end, so removing a row does not shift those still to be checked.
    for (int row = int(m_people.size()) - 1; row >= 0; --row) {
        if (m_people[row].id != userId)
            continue;
        beginRemoveRows({}, row, row);
        m_people.removeAt(row);
        endRemoveRows();
    }
}

void PersonActionModel::setBusy(const QString &userId, bool busy)
{
    if (busy)
        m_busy.insert(userId);
    else
        m_busy.remove(userId);
    for (int row = 0; row < m_people.size(); ++row)
        if (m_people[row].id == userId)
            emit dataChanged(index(row), index(row), {BusyRole});
}

int PersonActionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_people.size());
}

QVariant PersonActionModel::data(const QModelIndex &at, int role) const
{
    if (!at.isValid() || at.row() >= m_people.size())
        return {};
    const PublicUser &user = m_people[at.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case NameRole:
        return nameOf(user);
    case Qt::AccessibleDescriptionRole:
        return m_busy.contains(user.id) ? QStringLiteral("Working…") : m_actionLabel;
    case IdRole:
        return user.id;
    case BusyRole:
        return m_busy.contains(user.id);
    case ActionRole:
        return m_actionLabel;
    case ActionIconRole:
        return m_actionIcon;
    case UserRole:
        // Gives the row number, not the user; the record is found at that position in people().
        return QVariant::fromValue(at.row());
    default:
        return {};
    }
}
