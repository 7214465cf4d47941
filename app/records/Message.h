#pragma once

#include "records/CompactList.h"
#include "records/CompactOptional.h"
#include "records/CompactShared.h"
#include "records/JsonValue.h"
#include "records/LinkPreview.h"
#include "records/Media.h"
#include "records/MessageCall.h"
#include "records/MessageKind.h"
#include "records/MessageReaction.h"
#include "records/MessageSticker.h"
#include "records/MessageTypeText.h"
#include "records/Poll.h"
#include "records/ServiceInfo.h"
#include "records/TextEntity.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <atomic>
#include <memory>
#include <optional>

// The fields most messages lack: replies to stories, forwarding, locations,
// contacts and calls, edit and moderation marks, links, comments, views, pins
// and albums. A message has none of them unless the server sent one, and
// shares its record with its changed copies.
class JsonReader;

struct MessageExtra {
    std::optional<QString> replyToStoryId;
    std::optional<QString> forwardedFromUserId;
    std::optional<QString> forwardedFromMessageId;
    std::optional<QString> forwardedFromChatId;
    std::optional<QString> forwardedFromName;
    std::optional<QJsonObject> location;
    std::optional<QJsonObject> contact;
    std::optional<MessageCall> call;
    std::optional<QString> editedAt;
    std::optional<QString> deletedAt;
    std::optional<QString> moderation;
    QStringList links;
    std::optional<QString> commentOnMessageId;
    std::optional<qint64> commentCount;
    std::optional<qint64> viewCount;
    std::optional<QString> pinnedAt;
    std::optional<QString> pinnedBy;
    std::optional<QString> albumId;

    bool isEmpty() const;
};

// The fields of one stored message. Messages are held by the thousand, so
// the fields most messages lack (the nested records, replies, topics, marks,
// reactions) take one pointer each, null meaning none.
struct MessageData {
    QString id;
    QString chatId;
    QString senderId;
    qint64 sequence = 0;
    MessageTypeText type; // the wire form of kind()
    std::optional<QString> body;
    CompactShared<Media> media;
    CompactShared<MessageSticker> sticker;
    CompactOptional<QString> replyToMessageId;
    CompactOptional<QList<TextEntity>> entities;
    CompactShared<LinkPreview> linkPreview;
    CompactShared<ServiceInfo> service;
    CompactShared<Poll> poll;
    CompactShared<MessageExtra> extra;
    CompactList<MessageReaction> reactions;
    CompactOptional<QString> topicId;
    CompactOptional<QString> clientMessageId;
    QString createdAt;
    bool cleared = false;
    bool starred = false;
    bool anonymous = false;

    // How many messages share this record (see Message); not part of its
    // value, so a copy starts uncounted. It sits in the bytes the flags
    // leave over.
    class Holders {
    public:
        Holders() = default;
        Holders(const Holders &) {}
        Holders &operator=(const Holders &) { return *this; }
        mutable std::atomic<int> count{0};
    };
    Holders holders;
};
// One stored message of a chat. Immutable and implicitly shared: copies share
// one MessageData, and a change makes a new message with copyWith. The record
// carries its own count of holders, so a message is one pointer and its
// record one pooled block with no control block beside it.
class Message {
public:
    Message();
    Message(const Message &other);
    Message(Message &&other) noexcept;
    Message &operator=(Message other) noexcept;
    ~Message();
    static Message fromJson(const JsonValue &json, const QString &path = {});
    // Straight from Qt's tree, without a copy of it.
    static Message fromQt(const QJsonObject &json);
    static Message fromReader(const JsonReader &in);
    // A message made here (a pending send shown before the server stores it).
    static Message fromData(MessageData data);

    const MessageData *operator->() const { return m_data; }
    const MessageData &data() const { return *m_data; }
    // The rarely used fields (all empty when the server sent none).
    const MessageExtra &extra() const;

    struct Changes {
        std::optional<qint64> commentCount;
        std::optional<Media> media;
        std::optional<Poll> poll;
    };
    Message copyWith(const Changes &changes) const;

    MessageKind kind() const { return messageKindOf(m_data->type); }
    bool isService() const { return kind() == MessageKind::Service; }
    bool mentions(const std::optional<QString> &userId) const;
    std::optional<QString> placeholderText() const;

private:
    explicit Message(MessageData data);
    const MessageData *m_data;
};
