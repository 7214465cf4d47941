/*
 * Keeps a list of questions, the set of rows that are open, and one extra row at the end that is
 * computed and not stored. That row's number equals entryCount(), which is how data() tells it
 * apart.
 */
#include "models/FaqModel.h"

FaqModel::FaqModel(QObject *parent) : QAbstractListModel(parent)
{
}

void FaqModel::setEntries(const QList<FaqEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    // Open questions are remembered by row number, which would point at other questions in a new
    // list.
    m_open.clear();
    endResetModel();
}

void FaqModel::toggle(int row)
{
    if (row < 0 || row >= entryCount())
        return;
    // remove() reports whether the row was in the set, so a row that was not open is inserted.
    if (!m_open.remove(row))
        m_open.insert(row);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {OpenRole, Qt::SizeHintRole});
}

int FaqModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_entries.isEmpty())
        return 0;
    return entryCount() + 1;
}

QVariant FaqModel::data(const QModelIndex &index, int role) const
{
    // The row equal to entryCount() is let through: with 3 questions, rows 0 to 2 are questions
    // and row 3 asks.
    if (!index.isValid() || index.row() > entryCount())
        return {};
    const bool ask = index.row() == entryCount();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return ask ? QStringLiteral("Ask a question") : m_entries.at(index.row()).question;
    case Qt::AccessibleDescriptionRole:
        if (ask)
            return QStringLiteral("Not answered here?");
        return isOpen(index.row()) ? m_entries.at(index.row()).answer : QStringLiteral("Closed");
    case AnswerRole:
        return ask ? QString() : m_entries.at(index.row()).answer;
    case OpenRole:
        return !ask && isOpen(index.row());
    case AskRole:
        return ask;
    default:
        return {};
    }
}
