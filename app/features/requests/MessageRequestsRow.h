#pragma once

#include "features/home/SummaryRow.h"

// The one row of the chat list that counts waiting message requests: an
// accent circle with a chat symbol, "Message requests", "From people not in
// your contacts" and the count. A count below 1 shows nothing.
class MessageRequestsRow : public SummaryRow {
    Q_OBJECT
public:
    explicit MessageRequestsRow(QWidget *parent = nullptr);

    void setCount(qint64 count, bool compact);
};
