#pragma once

#include "records/Message.h"

#include <QtCore/QList>
#include <QtCore/QRect>

#include <optional>

// The counting rules of read marks: which messages count as unread, where the
// unread divider goes, and when a row counts as seen.
namespace ThreadReading {

// Sent by someone else, not deleted, not under moderation, not cleared.
bool countable(const Message &message, const QString &myId);
// The countable messages with a sequence above `sequence` (-1: all of them).
int unreadAfter(const QList<Message> &messages, qint64 sequence, const QString &myId);
// The oldest of the newest `count` countable messages, moved back to the
// first message of its album; none when count is 0 or nothing counts.
// `spans` are the albumSpans of the same list: the albums are the runs the
// rows draw as one bubble, so the divider, a jump and the read line all land
// on the row the user sees.
std::optional<int> firstUnreadIndex(const QList<Message> &messages, qint64 count, const QString &myId,
                                    const QList<int> &spans);
// The first index of the album run that holds `index` (itself outside albums).
int albumStart(const QList<int> &spans, int index);
// The last index of the album run that starts at `index`.
int albumEnd(const QList<int> &spans, int index);
// A laid-out row counts as seen once its lower edge is inside the list (1 px
// tolerance), or, for a row taller than the list, once its top reached the top.
bool rowSeen(const QRect &row, int listHeight);

} // namespace ThreadReading
