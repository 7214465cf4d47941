#pragma once

#include "records/Chat.h"
#include "records/Message.h"

#include <QtCore/QDateTime>

#include <chrono>
#include <exception>
#include <optional>

// The slow-mode rule of groups: an ordinary member may post once per the
// group's interval. The server enforces it; these functions let a screen
// show the wait and stop a send before it is refused.
class SlowMode {
public:
    SlowMode() = delete;

    // A group with an interval, and the user an ordinary member, not its owner.
    static bool applies(const Chat &chat);
    // When the wait after the user's newest loaded message ends, if it lies ahead.
    static std::optional<QDateTime> until(const Chat &chat, const QList<Message> &ascending,
                                          const std::optional<QString> &userId,
                                          const QDateTime &now = QDateTime::currentDateTime());
    // The wait a "slow_mode" refusal names (its first number, in seconds), else
    // the fallback interval.
    static std::optional<std::chrono::milliseconds> waitFrom(const std::exception_ptr &error,
                                                             std::optional<qint64> fallbackSeconds);
    // "m:ss", seconds rounded up.
    static QString label(std::chrono::milliseconds wait);
};
