#pragma once

#include "records/LastMessage.h"
#include "records/TextEntity.h"
#include "records/Uuid.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

#include <optional>

// One pending own text (one chunk of a possibly split text). The chat store creates
// it, alone changes error and waiting, and drops it when the stored message with
// the same client message id arrives.
struct OutgoingText {
    QString clientMessageId = uuidV4();
    QString chatId;
    std::optional<QString> topicId;
    QString body;
    std::optional<QString> replyToMessageId;
    QDateTime createdAt = QDateTime::currentDateTime();
    bool silent = false;
    QList<TextEntity> entities;
    bool noLinkPreview = false;
    std::optional<QString> error;
    bool waiting = false;
    // What the chat row showed before, to put back when a failed text is deleted.
    std::optional<LastMessage> previousLastMessage;
    std::optional<QDateTime> previousLastMessageAt;
};
