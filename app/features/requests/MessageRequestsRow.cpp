/*
 * Gives a SummaryRow the fixed texts and symbol for message requests and hides it unless the count
 * is above 0.
 */
#include "features/requests/MessageRequestsRow.h"

#include "widgets/theme/AppTheme.h"

MessageRequestsRow::MessageRequestsRow(QWidget *parent)
    : SummaryRow({QStringLiteral("chat-filled"), QStringLiteral("Message requests"),
                  [] { return colors().accent; }, true, 72, 70},
                 parent)
{
    setObjectName(QStringLiteral("message-requests-row"));
    // Keeps the row hidden until a first count above 0 is set.
    setCount(0, false);
}

void MessageRequestsRow::setCount(qint64 count, bool compact)
{
    setContent(QStringLiteral("From people not in your contacts"), count, compact);
    // A count of 3 is described as "3 waiting".
    setAccessibleDescription(count > 0 ? QStringLiteral("%1 waiting").arg(count) : QString());
    setVisible(count > 0);
}
