/*
 * Sums up the archived chats in one row by joining their titles and adding up their unread
 * messages.
 */
#include "features/home/ArchivedChatsRow.h"

#include "widgets/theme/AppTheme.h"

ArchivedChatsRow::ArchivedChatsRow(QWidget *parent)
    : SummaryRow(
          {QStringLiteral("archive"), QStringLiteral("Archived chats"), [] { return colors().textMuted; }},
          parent)
{
    setObjectName(QStringLiteral("archived-chats-row"));
}

void ArchivedChatsRow::setChats(const QList<Chat> &chats, bool compact)
{
    QStringList titles;
    qint64 unread = 0;
    for (const Chat &chat : chats) {
        titles.append(chat.title());
        unread += chat->unreadCount;
    }
    const QString subtitle = titles.join(QStringLiteral(", "));
    // Two chats "Ann" and "Work" with 3 unread in total are described as "Ann, Work, 3 unread";
    // with none unread the count is left out.
    setAccessibleDescription(unread > 0 ? subtitle + QStringLiteral(", ") + QString::number(unread) +
                                              QStringLiteral(" unread")
                                        : subtitle);
    setContent(subtitle, unread, compact);
}
