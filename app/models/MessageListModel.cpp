/*
 * Serves a list of messages by row, replacing it with a reset or growing it at the end with an
 * insert, so that a view keeps its place when a later page arrives.
 */
#include "models/MessageListModel.h"

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent)
{
}

void MessageListModel::setMessages(QList<Message> messages)
{
    beginResetModel();
    m_messages = std::move(messages);
    endResetModel();
}

void MessageListModel::append(const QList<Message> &messages)
{
    // Without new messages the last row would come before the first, a range that beginInsertRows
    // does not accept.
    if (messages.isEmpty())
        return;
    const int first = int(m_messages.size());
    // With 50 messages held and 20 new ones, rows 50 to 69 are announced.
    beginInsertRows({}, first, first + int(messages.size()) - 1);
    m_messages.append(messages);
    endInsertRows();
}

int MessageListModel::rowOfId(const QString &messageId) const
{
    for (int i = 0; i < m_messages.size(); ++i)
        if (m_messages[i]->id == messageId)
            return i;
    return -1;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const Message &message = m_messages[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Without a describer the body is read, and a message without a body gives an empty text.
        return m_describe ? m_describe(message) : message->body.value_or(QString());
    case IdRole:
        return message->id;
    case TypeRole:
        return message->type.text();
    case KeyRole:
        return m_keyPrefix.isEmpty() ? QVariant() : QVariant(m_keyPrefix + message->id);
    default:
        return {};
    }
}
