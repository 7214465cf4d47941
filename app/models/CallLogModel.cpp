/*
 * Serves the call log to a view, with each entry worded for the eye and for a screen reader.
 * nameOf and subtitleOf build the texts, and data combines them for the spoken version. setEntries
 * replaces the whole list at once.
 */
#include "models/CallLogModel.h"

#include "core/text/TimeTexts.h"

CallLogModel::CallLogModel(QObject *parent) : QAbstractListModel(parent)
{
}

QString CallLogModel::nameOf(const CallLogEntry &entry)
{
    if (!entry.peer)
        return QStringLiteral("Group call");
    // An empty display name counts as missing, as does an empty username, so the row always has a
    // title.
    if (entry.peer->displayName && !entry.peer->displayName->isEmpty())
        return *entry.peer->displayName;
    if (entry.peer->username && !entry.peer->username->isEmpty())
        return *entry.peer->username;
    return QStringLiteral("Unnamed account");
}

QString CallLogModel::subtitleOf(const CallLogEntry &entry)
{
    return entry.outcome() + QStringLiteral(" · ") + chatListTimestamp(entry.startedAt);
}

void CallLogModel::setEntries(QList<CallLogEntry> entries)
{
    // A reset makes the view drop its selection and its stored indexes, even when the new entries
    // equal the old ones.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int CallLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant CallLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const CallLogEntry &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return nameOf(entry);
    case Qt::AccessibleTextRole: {
        QString text = nameOf(entry) + QStringLiteral(", ");
        // A missed call is read without a direction; others give name, direction, outcome and
        // time, with "video" last where it applies.
        if (!missed(entry))
            text += entry.isOutgoing() ? QStringLiteral("outgoing, ") : QStringLiteral("incoming, ");
        text += subtitleOf(entry);
        if (entry.type == QLatin1String("video"))
            text += QStringLiteral(", video");
        return text;
    }
    case IdRole:
        return entry.id;
    case ChatIdRole:
        return entry.chatId;
    default:
        return {};
    }
}
