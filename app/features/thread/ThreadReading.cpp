#include "features/thread/ThreadReading.h"

namespace ThreadReading {

bool countable(const Message &message, const QString &myId)
{
    const MessageExtra &extra = message.extra();
    return message->senderId != myId && !extra.deletedAt && !extra.moderation && !message->cleared;
}

int unreadAfter(const QList<Message> &messages, qint64 sequence, const QString &myId)
{
    int count = 0;
    for (const Message &message : messages) {
        if (message->sequence > sequence && countable(message, myId))
            ++count;
    }
    return count;
}

int albumStart(const QList<int> &spans, int index)
{
    while (index > 0 && spans.at(index) == 0)
        --index;
    return index;
}

int albumEnd(const QList<int> &spans, int index)
{
    return index + std::max(spans.at(index), 1) - 1;
}

std::optional<int> firstUnreadIndex(const QList<Message> &messages, qint64 count, const QString &myId,
                                    const QList<int> &spans)
{
    std::optional<int> candidate;
    for (int i = int(messages.size()) - 1; i >= 0 && count > 0; --i) {
        if (countable(messages.at(i), myId)) {
            --count;
            candidate = i;
        }
    }
    if (!candidate)
        return std::nullopt;
    return albumStart(spans, *candidate);
}

bool rowSeen(const QRect &row, int listHeight)
{
    if (!row.isValid())
        return false;
    const int top = row.top();
    const int bottom = top + row.height();
    return bottom > 0 && top < listHeight && (bottom <= listHeight + 1 || top <= 0);
}

} // namespace ThreadReading
