#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

class ActiveCall;

// The one-line status of a call as its screens and the call bar show it:
// "Ringing…", the time since it connected, "Call ended", and so on.
class CallStatusText {
public:
    CallStatusText() = delete;

    // The status of the call at the local time `now`.
    static QString label(const ActiveCall &call, const QDateTime &now);
    // The status, or for a call that could not start the reason it gives,
    // which tells the person what to do.
    static QString labelWithReason(const ActiveCall &call, const QDateTime &now);
};
