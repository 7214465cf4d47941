#pragma once

#include "records/JsonValue.h"
#include "records/MessageCall.h"
#include "records/ServiceInfo.h"
#include "records/SharedOptional.h"

#include <optional>

class JsonReader;

// What only some last messages have: a call or service line, a file's kind,
// an album, a picture, a sticker. Kept apart from the record (see
// SharedOptional), so a chat whose newest message is a text carries none of it.
struct LastMessageExtra {
    SharedOptional<MessageCall> call;
    SharedOptional<ServiceInfo> service;
    SharedOptional<QString> audioKind;
    SharedOptional<QString> audioTitle;
    SharedOptional<QString> mimeType;
    SharedOptional<QString> videoKind;
    SharedOptional<QString> albumId;
    std::optional<qint64> albumCount;
    SharedOptional<QString> thumbnailUrl;
    SharedOptional<QString> stickerEmoji;

    bool isEmpty() const { return *this == LastMessageExtra(); }
    bool operator==(const LastMessageExtra &) const = default;
};

// The newest message of a chat as the chat list shows it.
struct LastMessage {
    QString id;
    QString senderId;
    SharedOptional<QString> senderName;
    QString type;
    std::optional<QString> body;
    qint64 sequence = 0;
    bool isMine = false;
    bool anonymous = false;
    // The rest, when there is any (read through extra()).
    SharedOptional<LastMessageExtra> more;

    // The rare parts; empty ones when there are none.
    const LastMessageExtra &extra() const;
    // Keeps the parts unless they are all empty.
    void setExtra(LastMessageExtra extra);

    static LastMessage fromJson(const JsonValue &json, const QString &path = {});
    static LastMessage fromReader(const JsonReader &in);
    // The one-line text of the message (an album reads "🖼 3 media").
    QString preview() const;
    bool operator==(const LastMessage &) const = default;
};
