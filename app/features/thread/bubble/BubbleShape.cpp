/*
 * Decides whether two neighbouring messages read as one run and how a bubble's corners follow from
 * its place in that run. bubbleCorners takes only the first and last flags, so the caller has to
 * work them out by comparing a message with both its neighbours through continuesRun.
 */
#include "features/thread/bubble/BubbleShape.h"

#include "records/IsoTime.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// What a time's fraction holds below the millisecond that the time reader
// keeps, in nanoseconds: a message 300 s and one microsecond after another
// no longer continues its run.
qint64 subMillisecond(const QString &time)
{
    static const QRegularExpression fraction(u":\\d{2}[.,](\\d+)"_s);
    const QRegularExpressionMatch match = fraction.match(time);
    if (!match.hasMatch())
        return 0;
    return match.captured(1).mid(3, 6).leftJustified(6, u'0').toLongLong();
}

} // namespace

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
    // All terms are nanoseconds. The same-day check above keeps the product well inside 64 bits.
    const qint64 apart =
        a->msecsTo(*b) * 1'000'000 + subMillisecond(after->createdAt) - subMillisecond(before->createdAt);
    return std::abs(apart) <= 300'000'000'000;
}

// An own bubble with radius 18 gets 18, 6, 6, 18 in mid-run and 18, 18, 2, 18 when it stands
// alone; a smaller radius also caps the 6 and the 2.
BubbleCorners bubbleCorners(bool firstInRun, bool lastInRun, bool own, qreal radius)
{
    const qreal full = std::clamp<qreal>(radius, 0, 20);
    const qreal top = firstInRun ? full : std::min<qreal>(full, 6);
    const qreal bottom = lastInRun ? std::min<qreal>(full, 2) : std::min<qreal>(full, 6);
    if (own)
        return {full, top, bottom, full};
    return {top, full, full, bottom};
}
