#pragma once

#include "features/home/SummaryRow.h"
#include "records/Chat.h"

// The row over the all-chats list that leads to the archive: a round archive
// symbol, "Archived chats", the archived titles on one line and their unread
// count.
class ArchivedChatsRow : public SummaryRow {
    Q_OBJECT
public:
    explicit ArchivedChatsRow(QWidget *parent = nullptr);

    void setChats(const QList<Chat> &chats, bool compact);
    qint64 unread() const { return count(); }
};
