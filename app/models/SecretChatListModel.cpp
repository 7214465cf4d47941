/*
 * Mirrors the secret chats of a store as list rows and turns each store change into single
 * removes, moves, inserts and updates. The constructor reads the rows once and connects the
 * store's signal to sync, which reads a fresh target list and edits m_rows step by step until it
 * matches. Rows are paired by id, so a view can keep its selection and place on the rows that
 * stay.
 */
#include "models/SecretChatListModel.h"

#include "services/chats/ChatsStore.h"

#include <QtCore/QSet>

SecretChatListModel::SecretChatListModel(ChatsStore *store, Scope scope, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_scope(scope)
{
    if (store) {
        connect(store, &ChatsStore::changed, this, &SecretChatListModel::sync);
        // Filled without row signals, as no view can be attached during construction.
        m_rows = read();
    }
}

QList<SecretChatRowData> SecretChatListModel::read() const
{
    return SecretChatRows::rows(m_store ? m_store->secretChats() : nullptr, m_scope);
}

int SecretChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SecretChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SecretChatRowData &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.name;
    case Qt::AccessibleTextRole:
        return QStringLiteral("Secret chat with %1, %2").arg(row.name, row.subtitle);
    case RowRole:
        return QVariant::fromValue(row);
    case IdRole:
        return row.id;
    case KeyRole:
        return QStringLiteral("secret-row-") + row.id;
    default:
        return {};
    }
}

void SecretChatListModel::moveTo(int from, int to)
{
    // Qt wants the row before which the item lands, counted before the move: 1 to 3 needs 4, while
    // 3 to 1 needs 1. It refuses a move onto the same place, so from and to must differ.
    beginMoveRows({}, from, from, {}, from < to ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
}

void SecretChatListModel::sync()
{
    const QList<SecretChatRowData> target = read();
    if (target == m_rows)
        return;
    // With rows A, B, C and a target of C, A, D, B is removed, C moves from 1 to 0, A is already
    // at 1, and D is inserted at 2.
    QSet<QString> wanted;
    for (const SecretChatRowData &row : target)
        wanted.insert(row.id);
    // Rows that went, from the bottom up.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (!wanted.contains(m_rows.at(row).id)) {
            beginRemoveRows({}, row, row);
            m_rows.removeAt(row);
            endRemoveRows();
        }
    }
    // Then each place in order: the row already there, one moved up from
    // further down, or a new one.
    for (int place = 0; place < target.size(); ++place) {
        const SecretChatRowData &want = target.at(place);
        int found = -1;
        // The places above are settled, so the search starts here and a hit can only move up.
        for (int row = place; row < m_rows.size(); ++row) {
            if (m_rows.at(row).id == want.id) {
                found = row;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, place, place);
            m_rows.insert(place, want);
            endInsertRows();
            continue;
        }
        if (found != place)
            moveTo(found, place);
        // The same id may carry new contents; a row that is equal is not repainted.
        if (!(m_rows.at(place) == want)) {
            m_rows[place] = want;
            emit dataChanged(index(place), index(place));
        }
    }
}
