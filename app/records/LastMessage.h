#pragma once

#include "records/JsonValue.h"
#include "records/MessageCall.h"
#include "records/ServiceInfo.h"
#include "records/SharedOptional.h"

#include <optional>

// The newest message of a chat as the chat list shows it.
class JsonReader;

struct LastMessage {
    QString id;
    QString senderId;
    std::optional<QString> senderName;
    bool isMine = false;
    bool anonymous = false;
    QString type;
    // Only calls and service messages have them (see SharedOptional).
    SharedOptional<MessageCall> call;
    SharedOptional<ServiceInfo> service;
    std::optional<QString> body;
    qint64 sequence = 0;
    // Only media messages have these.
    SharedOptional<QString> audioKind;
    SharedOptional<QString> audioTitle;
    SharedOptional<QString> mimeType;
    SharedOptional<QString> videoKind;
    SharedOptional<QString> albumId;
    std::optional<qint64> albumCount;
    SharedOptional<QString> thumbnailUrl;
    SharedOptional<QString> stickerEmoji;

    static LastMessage fromJson(const JsonValue &json, const QString &path = {});
    static LastMessage fromReader(const JsonReader &in);
    // The one-line text of the message (an album reads "🖼 3 media").
    QString preview() const;
    bool operator==(const LastMessage &) const = default;
};
