/*
 * Turns a call's phase and connect time into one line of text. Nothing is stored or timed here:
 * the caller passes the current time, so a running duration advances only when asked again.
 */
#include "features/calls/CallStatusText.h"

#include "services/calls/ActiveCall.h"
#include "services/media/MediaTypes.h"

QString CallStatusText::label(const ActiveCall &call, const QDateTime &now)
{
    // A clock set back after connecting would give a negative span, so that counts as 0.
    const qint64 seconds = call.connectedAt() ? std::max<qint64>(0, call.connectedAt()->secsTo(now)) : 0;
    switch (call.phase()) {
    case CallPhase::Connecting:
        return QStringLiteral("Connecting…");
    case CallPhase::Ringing:
        return QStringLiteral("Ringing…");
    case CallPhase::Connected:
        return MediaTypes::formatDuration(seconds);
    case CallPhase::Reconnecting:
        return call.connectedAt() ? QStringLiteral("Reconnecting…") : QStringLiteral("Connecting…");
    default:
        return QStringLiteral("Call ended");
    }
}

QString CallStatusText::labelWithReason(const ActiveCall &call, const QDateTime &now)
{
    if (call.phase() == CallPhase::Failed && call.error() && !call.error()->isEmpty())
        return *call.error();
    return label(call, now);
}
