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

namespace {
const std::optional<QString> &albumOf(const Message &message)
{
    return message.extra().albumId;
}
} // namespace

int albumStart(const QList<Message> &messages, int index)
{
    const std::optional<QString> &album = albumOf(messages.at(index));
    while (album && index > 0 && albumOf(messages.at(index - 1)) == album)
        --index;
    return index;
}

int albumEnd(const QList<Message> &messages, int index)
{
    const std::optional<QString> &album = albumOf(messages.at(index));
    while (album && index + 1 < messages.size() && albumOf(messages.at(index + 1)) == album)
        ++index;
    return index;
}

std::optional<int> firstUnreadIndex(const QList<Message> &messages, qint64 count, const QString &myId)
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
    return albumStart(messages, *candidate);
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
