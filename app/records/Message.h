#pragma once

#include "records/JsonValue.h"
#include "records/LinkPreview.h"
#include "records/Media.h"
#include "records/MessageCall.h"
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

// The fields of one stored message. The bulky nested records are shared pointers
// (null meaning none) so that a message without them stays small.
struct MessageData {
    QString id;
    QString chatId;
    QString senderId;
    qint64 sequence = 0;
    QString type;
    std::optional<QString> body;
    std::shared_ptr<const Media> media;
    std::shared_ptr<const MessageSticker> sticker;
    std::optional<QString> replyToStoryId;
    std::optional<QString> replyToMessageId;
    std::optional<QString> forwardedFromUserId;
    std::optional<QString> forwardedFromMessageId;
    std::optional<QString> forwardedFromChatId;
    std::optional<QString> forwardedFromName;
    std::optional<QList<TextEntity>> entities;
    std::shared_ptr<const LinkPreview> linkPreview;
    std::shared_ptr<const ServiceInfo> service;
    std::shared_ptr<const Poll> poll;
    std::optional<QJsonObject> location;
    std::optional<QJsonObject> contact;
    std::optional<MessageCall> call;
    std::optional<QString> editedAt;
    std::optional<QString> deletedAt;
    bool cleared = false;
    std::optional<QString> moderation;
    QStringList links;
    std::optional<QString> commentOnMessageId;
    std::optional<qint64> commentCount;
    std::optional<qint64> viewCount;
    QList<MessageReaction> reactions;
    std::optional<QString> pinnedAt;
    std::optional<QString> pinnedBy;
    bool starred = false;
    std::optional<QString> topicId;
    bool anonymous = false;
    std::optional<QString> clientMessageId;
    std::optional<QString> albumId;
    QString createdAt;
};

// One stored message of a chat. Immutable and implicitly shared: copies share
// one MessageData, and a change makes a new message with copyWith.
class Message {
public:
    Message();
    static Message fromJson(const JsonValue &json, const QString &path = {});

    const MessageData *operator->() const { return m_data.get(); }
    const MessageData &data() const { return *m_data; }

    struct Changes {
        std::optional<qint64> commentCount;
        std::optional<Media> media;
        std::optional<Poll> poll;
    };
    Message copyWith(const Changes &changes) const;

    bool isService() const { return m_data->type == QLatin1String("service"); }
    bool mentions(const std::optional<QString> &userId) const;
    std::optional<QString> placeholderText() const;

private:
    explicit Message(std::shared_ptr<const MessageData> data) : m_data(std::move(data)) {}
    std::shared_ptr<const MessageData> m_data;
};
