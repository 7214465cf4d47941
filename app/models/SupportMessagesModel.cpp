/*
 * Holds a support conversation as list rows. setMessages replaces it with a reset, while merge
 * adds one message as a single row insert, so a view need not rebuild the others.
 */
#include "models/SupportMessagesModel.h"

#include "core/text/TimeTexts.h"
#include "services/settings/SettingsService.h"

SupportMessagesModel::SupportMessagesModel(QObject *parent) : QAbstractListModel(parent)
{
}

void SupportMessagesModel::setMessages(const QList<SupportMessage> &messages)
{
    beginResetModel();
    m_messages = messages;
    endResetModel();
}

bool SupportMessagesModel::merge(const SupportMessage &message)
{
    // Merged into a copy, because beginInsertRows must be told the row before m_messages changes.
    // An unchanged length means nothing was added, and the copy is dropped.
    QList<SupportMessage> merged = SettingsService::mergeSupportMessage(m_messages, message);
    if (merged.size() == m_messages.size())
        return false;
    // Its place by time, found after the merge (equal times keep the order).
    qsizetype row = merged.size() - 1;
    // Searched from the end, where a new message usually lands. One timed between the first and
    // second of two messages is found at row 1.
    while (row > 0 && merged.at(row).id != message.id)
        --row;
    beginInsertRows({}, int(row), int(row));
    m_messages = std::move(merged);
    endInsertRows();
    return true;
}

int SupportMessagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant SupportMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const SupportMessage &message = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return message.body;
    case Qt::AccessibleTextRole:
        return (message.fromStaff() ? QStringLiteral("Kestrano Support: ") : QStringLiteral("You: ")) +
               message.body;
    case IdRole:
        return message.id;
    case FromStaffRole:
        return message.fromStaff();
    case TimeRole:
        return chatListTimestamp(message.createdAt);
    default:
        return {};
    }
}
