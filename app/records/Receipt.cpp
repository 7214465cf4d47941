/*
 * Derives the tick state of an own message from two sources of marks, taking the higher of each
 * pair and counting a missing mark as 0.
 */
#include "records/Receipt.h"

#include "records/Chat.h"

#include <algorithm>

Receipt receiptOf(const Chat &chat, qint64 sequence, std::optional<qint64> deliveredThrough,
                  std::optional<qint64> readThrough)
{
    if (chat->type == QLatin1String("channel"))
        return Receipt::Sent;
    const qint64 read = std::max(chat->peerLastReadSequence.value_or(0), readThrough.value_or(0));
    // Read outranks delivered: sequence 7 with read marks 5 and 8 is Read, whatever the delivered
    // marks say.
    if (read >= sequence)
        return Receipt::Read;
    const qint64 delivered = std::max(chat->peerLastDeliveredSequence.value_or(0), deliveredThrough.value_or(0));
    return delivered < sequence ? Receipt::Sent : Receipt::Delivered;
}
