#include "records/Message.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

template <typename T> std::shared_ptr<const T> shared(std::optional<T> value)
{
    return value ? std::make_shared<const T>(std::move(*value)) : nullptr;
}

std::optional<QJsonObject> rawObject(const JsonReader &in, const QString &key)
{
    const std::optional<JsonValue> object = in.optRawObject(key);
    if (!object)
        return std::nullopt;
    return object->toQtObject();
}

} // namespace

bool MessageExtra::isEmpty() const
{
    return !replyToStoryId && !forwardedFromUserId && !forwardedFromMessageId && !forwardedFromChatId &&
           !forwardedFromName && !location && !contact && !call && !editedAt && !deletedAt && !moderation &&
           links.isEmpty() && !commentOnMessageId && !commentCount && !viewCount && !pinnedAt && !pinnedBy &&
           !albumId;
}

const MessageExtra &Message::extra() const
{
    static const MessageExtra none;
    return m_data->extra ? *m_data->extra : none;
}

Message::Message() : m_data(std::make_shared<const MessageData>())
{
}

Message Message::fromData(MessageData data)
{
    return Message(std::make_shared<const MessageData>(std::move(data)));
}

Message Message::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

Message Message::fromQt(const QJsonObject &json)
{
    return fromReader(JsonReader(json));
}

Message Message::fromReader(const JsonReader &in)
{
    auto d = std::make_shared<MessageData>();
    d->id = in.string(u"id"_s);
    d->chatId = in.string(u"chat_id"_s);
    d->senderId = in.string(u"sender_id"_s);
    d->sequence = in.integer(u"sequence"_s);
    d->type = sharedMessageType(in.string(u"type"_s));
    d->body = in.optString(u"body"_s);
    if (const auto media = in.optObject(u"media"_s))
        d->media = std::make_shared<const Media>(Media::fromJson(media->json(), media->path()));
    d->sticker = shared(MessageSticker::tryParse(in.value(u"sticker"_s), in.pathOf(u"sticker"_s)));
    d->replyToMessageId = in.optString(u"reply_to_message_id"_s);
    d->entities = TextEntity::listFrom(in.value(u"entities"_s), in.pathOf(u"entities"_s));
    d->linkPreview = shared(LinkPreview::tryParse(in.value(u"link_preview"_s), in.pathOf(u"link_preview"_s)));
    d->service = shared(ServiceInfo::tryParse(in.value(u"service"_s), in.pathOf(u"service"_s)));
    if (const auto poll = in.optObject(u"poll"_s))
        d->poll = std::make_shared<const Poll>(Poll::fromJson(poll->json(), poll->path()));
    MessageExtra extra;
    extra.replyToStoryId = in.optString(u"reply_to_story_id"_s);
    extra.forwardedFromUserId = in.optString(u"forwarded_from_user_id"_s);
    extra.forwardedFromMessageId = in.optString(u"forwarded_from_message_id"_s);
    extra.forwardedFromChatId = in.optString(u"forwarded_from_chat_id"_s);
    extra.forwardedFromName = in.optString(u"forwarded_from_name"_s);
    extra.location = rawObject(in, u"location"_s);
    extra.contact = rawObject(in, u"contact"_s);
    extra.call = MessageCall::tryParse(in.value(u"call"_s), in.pathOf(u"call"_s));
    extra.editedAt = in.optString(u"edited_at"_s);
    extra.deletedAt = in.optString(u"deleted_at"_s);
    d->cleared = in.boolOr(u"cleared"_s, false);
    extra.moderation = in.optString(u"moderation"_s);
    extra.links = in.stringList(u"links"_s);
    extra.commentOnMessageId = in.optString(u"comment_on_message_id"_s);
    extra.commentCount = in.optInteger(u"comment_count"_s);
    extra.viewCount = in.optInteger(u"view_count"_s);
    d->reactions = in.listOr(u"reactions"_s, &MessageReaction::fromJson);
    extra.pinnedAt = in.optString(u"pinned_at"_s);
    extra.pinnedBy = in.optString(u"pinned_by"_s);
    d->starred = in.boolOr(u"starred"_s, false);
    d->topicId = in.optString(u"topic_id"_s);
    d->anonymous = in.boolOr(u"anonymous"_s, false);
    d->clientMessageId = in.optString(u"client_message_id"_s);
    extra.albumId = in.optString(u"album_id"_s);
    if (!extra.isEmpty())
        d->extra = std::make_shared<const MessageExtra>(std::move(extra));
    d->createdAt = in.string(u"created_at"_s);
    return Message(std::move(d));
}

Message Message::copyWith(const Changes &changes) const
{
    auto d = std::make_shared<MessageData>(*m_data);
    if (changes.commentCount) {
        auto extra = std::make_shared<MessageExtra>(this->extra());
        extra->commentCount = changes.commentCount;
        d->extra = std::move(extra);
    }
    if (changes.media)
        d->media = std::make_shared<const Media>(*changes.media);
    if (changes.poll)
        d->poll = std::make_shared<const Poll>(*changes.poll);
    return Message(std::move(d));
}

bool Message::mentions(const std::optional<QString> &userId) const
{
    if (!userId || !m_data->entities)
        return false;
    for (const TextEntity &entity : *m_data->entities) {
        if (entity.type == QLatin1String("mention") && entity.userId == userId)
            return true;
    }
    return false;
}

std::optional<QString> Message::placeholderText() const
{
    const MessageExtra &more = extra();
    if (more.moderation == QLatin1String("removed"))
        return u"This message was removed by a moderator"_s;
    if (more.moderation == QLatin1String("hidden"))
        return u"This message is hidden pending review"_s;
    if (more.deletedAt)
        return u"This message was deleted"_s;
    return std::nullopt;
}
