#pragma once

#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <functional>

// The conversation's hooks that its media viewers call: reply, forward and
// delete the message shown, and who wrote it. Built by the conversation
// view for its chat and handed through the media views unchanged.
struct ViewerActions {
    std::function<void(const Message &)> reply;
    std::function<void(const Message &)> forward;
    // Asks the user and deletes; true when the message was deleted.
    std::function<QCoro::Task<bool>(Message)> confirmDelete;
    std::function<bool(const Message &)> canDelete;
    std::function<QString(const Message &)> authorName;
    // The chat protects its content from this user: no Forward, Share, Save
    // As or Show in folder.
    bool contentLocked = false;
};
