/*
 * Keeps a message as one pointer to a pooled record that counts its holders. fromReader fills the
 * record and its rare fields through the field table, attaches the rare ones only when one is set,
 * and passes the record to the private constructor, which puts it in a pool block. Copying a
 * message adds a holder, destroying one takes a holder away, and the last gives the block back.
 * Since copies share the record, copyWith changes a copy of it and wraps that in a new message.
 */
#include "records/Message.h"

#include "records/BlockPool.h"
#include "records/JsonFields.h"
#include "records/SharedTexts.h"

#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace MessageBlocks {

// Messages pile up by the thousand in open windows; their records come from
// a pool (see BlockPool). Never destroyed, like the chats' pool.
BlockPool &pool()
{
    // Held by a pointer so that no destructor runs at exit; messages in static objects may still
    // give their blocks back then.
    static BlockPool *blocks = new BlockPool;
    return *blocks;
}

const MessageData *make(MessageData data)
{
    // The block is raw memory, so the record is constructed in place here and destroyed by hand in
    // release.
    void *block = pool().take(sizeof(MessageData));
    auto *made = new (block) MessageData(std::move(data));
    // The count does not travel with the data, so it starts at zero; this one holder is the
    // message being constructed. Relaxed order is enough because no other thread knows the record
    // yet.
    made->holders.count.store(1, std::memory_order_relaxed);
    return made;
}

void hold(const MessageData *data)
{
    // Null comes from a moved-from message. Relaxed order will do, since the caller's own hold
    // keeps the count from reaching zero meanwhile.
    if (data)
        data->holders.count.fetch_add(1, std::memory_order_relaxed);
}

void release(const MessageData *data)
{
    // fetch_sub returns the count from before: with two holders the first release sees 2 and
    // stops, the second sees 1 and goes on. The acquire and release order makes the other holders'
    // use of the record finish before it is destroyed.
    if (!data || data->holders.count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    auto *dropped = const_cast<MessageData *>(data);
    dropped->~MessageData();
    // The destructor has to run first, as the pool may hand the block out again; the size matches
    // the one taken in make.
    pool().give(dropped, sizeof(MessageData));
}

} // namespace MessageBlocks

namespace {

template <typename T> std::shared_ptr<const T> shared(std::optional<T> value)
{
    // An absent value becomes a null pointer, which is how the record says none.
    return value ? std::make_shared<const T>(std::move(*value)) : nullptr;
}

std::optional<QJsonObject> rawObject(const JsonMember &member)
{
    const std::optional<JsonValue> object = member.optRawObject();
    if (!object)
        return std::nullopt;
    return object->toQtObject();
}

} // namespace

bool MessageExtra::isEmpty() const
{
    // A new field of MessageExtra has to be added here too: if it were the only one set,
    // fromReader would drop it. A count of 0 still counts as set.
    return !replyToStoryId && !forwardedFromUserId && !forwardedFromMessageId && !forwardedFromChatId &&
           !forwardedFromName && !location && !contact && !call && !editedAt && !deletedAt && !moderation &&
           links.isEmpty() && !commentOnMessageId && !commentCount && !viewCount && !pinnedAt && !pinnedBy &&
           !albumId;
}

const MessageExtra &Message::extra() const
{
    // One empty value serves all messages without rare fields. Otherwise the reference points into
    // the record's own data and must not outlive its holders.
    static const MessageExtra none;
    return m_data->extra ? *m_data->extra : none;
}

// Even a default message gets a real record, so the accessors can follow the pointer without a
// null check.
Message::Message() : Message(MessageData{})
{
}

Message::Message(MessageData data) : m_data(MessageBlocks::make(std::move(data)))
{
}

Message::Message(const Message &other) : m_data(other.m_data)
{
    MessageBlocks::hold(m_data);
}

// Leaves the other message with a null pointer. It may then be destroyed, copied or assigned to,
// but reading a field through it would follow null.
Message::Message(Message &&other) noexcept : m_data(std::exchange(other.m_data, nullptr))
{
}

Message &Message::operator=(Message other) noexcept
{
    // The argument is already a copy or a moved value, so swapping is all that is left. The old
    // record leaves with the argument and is released there, which also covers assigning a message
    // to itself.
    std::swap(m_data, other.m_data);
    return *this;
}

Message::~Message()
{
    MessageBlocks::release(m_data);
}

Message Message::fromData(MessageData data)
{
    return Message(std::move(data));
}

Message Message::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

Message Message::fromQt(const QJsonObject &json)
{
    return fromReader(JsonReader(json));
}

namespace MessageFields {

// What a message is read into before its rare fields are set apart.
struct Parts {
    MessageData data;
    MessageExtra extra;
};

using Field = JsonFields<Parts>::Field;

// The fields in the order a bad message is checked in. A thread's messages
// repeat a few chat and sender ids; those are shared, not held by each.
const JsonFields<Parts> &fields()
{
    static const JsonFields<Parts> table{
        Field{u"id"_s, [](Parts &p, const JsonMember &m) { p.data.id = m.string(); }},
        Field{u"chat_id"_s,
              [](Parts &p, const JsonMember &m) { p.data.chatId = SharedTexts::of(m.string()); }},
        Field{u"sender_id"_s,
              [](Parts &p, const JsonMember &m) { p.data.senderId = SharedTexts::of(m.string()); }},
        Field{u"sequence"_s, [](Parts &p, const JsonMember &m) { p.data.sequence = m.integer(); }},
        Field{u"type"_s, [](Parts &p, const JsonMember &m) { p.data.type = m.string(); }},
        Field{u"body"_s, [](Parts &p, const JsonMember &m) { p.data.body = m.optString(); }},
        Field{u"media"_s,
              [](Parts &p, const JsonMember &m) {
                  // No object leaves the pointer null. Media::fromJson also notes the content
                  // hash, so reading a message feeds Media::hashOf.
                  if (const auto media = m.optObject())
                      p.data.media =
                          std::make_shared<const Media>(Media::fromJson(media->json(), media->path()));
              }},
        Field{u"sticker"_s,
              [](Parts &p, const JsonMember &m) {
                  p.data.sticker = shared(m.parsed(&MessageSticker::tryParse));
              }},
        Field{u"reply_to_story_id"_s,
              [](Parts &p, const JsonMember &m) { p.extra.replyToStoryId = m.optString(); }},
        Field{u"reply_to_message_id"_s,
              [](Parts &p, const JsonMember &m) { p.data.replyToMessageId = m.optString(); }},
        Field{u"forwarded_from_user_id"_s,
              [](Parts &p, const JsonMember &m) { p.extra.forwardedFromUserId = m.optString(); }},
        Field{u"forwarded_from_message_id"_s,
              [](Parts &p, const JsonMember &m) { p.extra.forwardedFromMessageId = m.optString(); }},
        Field{u"forwarded_from_chat_id"_s,
              [](Parts &p, const JsonMember &m) { p.extra.forwardedFromChatId = m.optString(); }},
        Field{u"forwarded_from_name"_s,
              [](Parts &p, const JsonMember &m) { p.extra.forwardedFromName = m.optString(); }},
        Field{u"entities"_s,
              [](Parts &p, const JsonMember &m) { p.data.entities = m.parsed(&TextEntity::listFrom); }},
        Field{u"link_preview"_s,
              [](Parts &p, const JsonMember &m) {
                  // A preview without a text url becomes null, and the rest of the message is
                  // still read.
                  p.data.linkPreview = shared(m.parsed(&LinkPreview::tryParse));
              }},
        Field{
            u"service"_s,
            [](Parts &p, const JsonMember &m) { p.data.service = shared(m.parsed(&ServiceInfo::tryParse)); }},
        Field{u"poll"_s,
              [](Parts &p, const JsonMember &m) {
                  if (const auto poll = m.optObject())
                      p.data.poll = std::make_shared<const Poll>(Poll::fromJson(poll->json(), poll->path()));
              }},
        Field{u"location"_s, [](Parts &p, const JsonMember &m) { p.extra.location = rawObject(m); }},
        Field{u"contact"_s, [](Parts &p, const JsonMember &m) { p.extra.contact = rawObject(m); }},
        Field{u"call"_s,
              [](Parts &p, const JsonMember &m) { p.extra.call = m.parsed(&MessageCall::tryParse); }},
        Field{u"edited_at"_s, [](Parts &p, const JsonMember &m) { p.extra.editedAt = m.optString(); }},
        Field{u"deleted_at"_s, [](Parts &p, const JsonMember &m) { p.extra.deletedAt = m.optString(); }},
        Field{u"cleared"_s, [](Parts &p, const JsonMember &m) { p.data.cleared = m.boolOr(false); }},
        Field{u"moderation"_s, [](Parts &p, const JsonMember &m) { p.extra.moderation = m.optString(); }},
        Field{u"links"_s, [](Parts &p, const JsonMember &m) { p.extra.links = m.stringList(); }},
        Field{u"comment_on_message_id"_s,
              [](Parts &p, const JsonMember &m) { p.extra.commentOnMessageId = m.optString(); }},
        Field{u"comment_count"_s,
              [](Parts &p, const JsonMember &m) { p.extra.commentCount = m.optInteger(); }},
        Field{u"view_count"_s, [](Parts &p, const JsonMember &m) { p.extra.viewCount = m.optInteger(); }},
        Field{u"reactions"_s,
              [](Parts &p, const JsonMember &m) { p.data.reactions = m.listOr(&MessageReaction::fromJson); }},
        Field{u"pinned_at"_s, [](Parts &p, const JsonMember &m) { p.extra.pinnedAt = m.optString(); }},
        Field{u"pinned_by"_s, [](Parts &p, const JsonMember &m) { p.extra.pinnedBy = m.optString(); }},
        Field{u"starred"_s, [](Parts &p, const JsonMember &m) { p.data.starred = m.boolOr(false); }},
        Field{u"topic_id"_s, [](Parts &p, const JsonMember &m) { p.data.topicId = m.optString(); }},
        Field{u"anonymous"_s, [](Parts &p, const JsonMember &m) { p.data.anonymous = m.boolOr(false); }},
        Field{u"client_message_id"_s,
              [](Parts &p, const JsonMember &m) { p.data.clientMessageId = m.optString(); }},
        Field{u"album_id"_s, [](Parts &p, const JsonMember &m) { p.extra.albumId = m.optString(); }},
        Field{u"created_at"_s, [](Parts &p, const JsonMember &m) { p.data.createdAt = m.string(); }},
    };
    return table;
}

} // namespace MessageFields

Message Message::fromReader(const JsonReader &in)
{
    MessageFields::Parts parts;
    MessageFields::fields().read(in, parts);
    // Has to happen before the record is moved into the message below. Without rare fields the
    // pointer stays null and extra() answers with its shared empty value.
    if (!parts.extra.isEmpty())
        parts.data.extra = std::make_shared<const MessageExtra>(std::move(parts.extra));
    return Message(std::move(parts.data));
}

Message Message::copyWith(const Changes &changes) const
{
    // Copies the whole record, because other messages may hold this one. The copy's holder count
    // starts at zero again, and make sets it to one.
    MessageData d = *m_data;
    // An unset change means keep the old value, so a count, file or poll can be replaced here but
    // not cleared.
    if (changes.commentCount) {
        // The present rare fields may be shared with other messages, or be the common empty value,
        // so the count is set in a fresh copy.
        auto extra = std::make_shared<MessageExtra>(this->extra());
        extra->commentCount = changes.commentCount;
        d.extra = std::move(extra);
    }
    if (changes.media)
        d.media = std::make_shared<const Media>(*changes.media);
    if (changes.poll)
        d.poll = std::make_shared<const Poll>(*changes.poll);
    return Message(std::move(d));
}

bool Message::mentions(const std::optional<QString> &userId) const
{
    // With no user id, or no entities, there is nothing to match.
    if (!userId || !m_data->entities)
        return false;
    for (const TextEntity &entity : *m_data->entities) {
        // Both have to hold: an entity of another type does not count, even if it carries the same
        // user id.
        if (entity.type == QLatin1String("mention") && entity.userId == userId)
            return true;
    }
    return false;
}

std::optional<QString> Message::placeholderText() const
{
    const MessageExtra &more = extra();
    // The order decides which text wins: a message both removed by a moderator and deleted shows
    // the moderator's text. Any other moderation value falls through to the deletion check, and
    // none at all means the message shows its own content.
    if (more.moderation == QLatin1String("removed"))
        return u"This message was removed by a moderator"_s;
    if (more.moderation == QLatin1String("hidden"))
        return u"This message is hidden pending review"_s;
    if (more.deletedAt)
        return u"This message was deleted"_s;
    return std::nullopt;
}
