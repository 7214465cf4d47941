#pragma once

#include "records/Call.h"
#include "records/CallLogEntry.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ActiveCall;
class ApiService;
class ChatsStore;
class WebSocketService;

// The ways into a call from the screens: placing one in a chat (or joining
// the group call running there) and answering an incoming one.
namespace CallEntry {

// What a call talks through: the account's server client, socket and store
// (owned by the running app for the life of the process).
struct Links {
    ApiService *api = nullptr;
    WebSocketService *ws = nullptr;
    ChatsStore *store = nullptr;
};

// The name a call shows for a user: the display name, else the user name,
// else "Unnamed account"; none without a user.
std::optional<QString> nameOf(const std::optional<PublicUser> &user);

// Starts or joins a call of type "audio" or "video" in the chat and shows its
// screen. Answers the text the calling screen shows in a snack bar for 4
// seconds, or none. Failures other than server refusals propagate.
QCoro::Task<std::optional<QString>> placeCall(Links links, QString chatId, QString type);
// Answers an incoming call: clears it from the store when it rings there,
// begins it and shows its screen.
std::shared_ptr<ActiveCall> answerCall(const Links &links, const QString &callId,
                                       const std::optional<QString> &peerName,
                                       const std::optional<Call> &call = std::nullopt,
                                       const std::optional<QString> &chatId = std::nullopt,
                                       const std::optional<QString> &type = std::nullopt);
// The chat's ringing or active call that started less than 4 hours ago, from
// the first page of the call list; none on any failure.
QCoro::Task<std::optional<CallLogEntry>> liveCallIn(ApiService &api, QString chatId);

} // namespace CallEntry
