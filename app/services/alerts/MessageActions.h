#pragma once

#include "services/alerts/NotificationTargets.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class ApiService;
class TokenStorage;

// What a message notification can do without opening the window: "reply"
// (send the typed text) and "read" (mark the chat read), each as the
// account the notification was made for.
namespace MessageActions {

// "reply" with a blank input does nothing at all; otherwise "reply" posts the
// trimmed text to the target's chat and topic, and both mark the chat read up
// to its last message. Failures are raised to the caller.
QCoro::Task<> perform(ApiService &api, QString action, PushTarget target, std::optional<QString> input);

// A new client bound to one stored account: every token read, renewal and
// store concerns that account, whichever one the app shows.
std::unique_ptr<ApiService> apiForAccount(TokenStorage *tokens, const QString &userId);

} // namespace MessageActions
