#pragma once

#include <QtCore/QString>

// The phase of a call: four live ones, then the final ones. The order is
// relied on: everything after `Reconnecting` is final.
enum class CallPhase {
    Connecting,
    Ringing,
    Connected,
    Reconnecting,
    Failed,
    Declined,
    NoAnswer,
    Ended,
    Elsewhere
};

inline bool isFinalPhase(CallPhase phase)
{
    return phase > CallPhase::Reconnecting;
}
