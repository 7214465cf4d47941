#pragma once

#include <chrono>

class QNetworkReply;

// A bound on how long one answer may go without bringing anything. A reply
// that neither starts its answer nor brings a body byte within the limit is
// aborted, so a connection that stops sending does not hold its download
// (and the slot it takes) until the user cancels it.
namespace ReplyStall {

// The app's stall limit: how long a transfer may make no progress.
inline constexpr std::chrono::milliseconds kLimit{30000};

// Watches the reply from now on, from its request to its last byte.
void watch(QNetworkReply *reply, std::chrono::milliseconds limit = kLimit);
// True when watch() aborted the reply.
bool stalled(const QNetworkReply *reply);

} // namespace ReplyStall
