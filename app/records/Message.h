#pragma once

#include "records/JsonValue.h"
#include "records/LinkPreview.h"
#include "records/Media.h"
#include "records/MessageCall.h"
#include "records/MessageKind.h"
#include "records/MessageReaction.h"
#include "records/MessageSticker.h"
#include "records/Poll.h"
#include "records/ServiceInfo.h"
#include "records/TextEntity.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>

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

// The fields of one stored message. The bulky nested records and the rarely
// used fields are shared pointers (null meaning none) so that a message
// without them stays small.
struct MessageData {
    QString id;
    QString chatId;
    QString senderId;
    qint64 sequence = 0;
    QString type; // the wire form of kind()
    std::optional<QString> body;
    std::shared_ptr<const Media> media;
    std::shared_ptr<const MessageSticker> sticker;
    std::optional<QString> replyToMessageId;
    std::optional<QList<TextEntity>> entities;
    std::shared_ptr<const LinkPreview> linkPreview;
    std::shared_ptr<const ServiceInfo> service;
    std::shared_ptr<const Poll> poll;
    std::shared_ptr<const MessageExtra> extra;
    QList<MessageReaction> reactions;
    std::optional<QString> topicId;
    std::optional<QString> clientMessageId;
    QString createdAt;
    bool cleared = false;
    bool starred = false;
    bool anonymous = false;
};

// One stored message of a chat. Immutable and implicitly shared: copies share
// one MessageData, and a change makes a new message with copyWith.
class Message {
public:
    Message();
    static Message fromJson(const JsonValue &json, const QString &path = {});
    // Straight from Qt's tree, without a copy of it.
    static Message fromQt(const QJsonObject &json);
    static Message fromReader(const JsonReader &in);
    // A message made here (a pending send shown before the server stores it).
    static Message fromData(MessageData data);

    const MessageData *operator->() const { return m_data.get(); }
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
    explicit Message(std::shared_ptr<const MessageData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const MessageData> m_data;
};
