#include "features/thread/bubble/BubbleShape.h"

#include "records/IsoTime.h"

#include <algorithm>

bool continuesRun(const Message &before, const Message &after)
{
    if (before->senderId != after->senderId)
        return false;
    const std::optional<QDateTime> a = parseIsoTime(before->createdAt);
    const std::optional<QDateTime> b = parseIsoTime(after->createdAt);
    if (!a || !b)
        return false;
    if (a->toLocalTime().date() != b->toLocalTime().date())
        return false;
    return std::abs(a->msecsTo(*b)) <= 300'000;
}

BubbleCorners bubbleCorners(bool firstInRun, bool lastInRun, bool own, qreal radius)
{
    const qreal full = std::clamp<qreal>(radius, 0, 20);
    const qreal top = firstInRun ? full : std::min<qreal>(full, 6);
    const qreal bottom = lastInRun ? std::min<qreal>(full, 2) : std::min<qreal>(full, 6);
    if (own)
        return {full, top, bottom, full};
    return {top, full, full, bottom};
}
