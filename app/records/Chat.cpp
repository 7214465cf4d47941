#include "records/Chat.h"

#include "records/BlockPool.h"
#include "records/IsoTime.h"
#include "records/JsonFields.h"
#include "records/MessageKind.h"
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

namespace {

template <typename T> void apply(std::optional<T> &field, const std::optional<T> &value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

template <typename T> void apply(SharedOptional<T> &field, const std::optional<T> &value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = *value;
}

template <typename T> void apply(T &field, const std::optional<T> &value)
{
    if (value)
        field = *value;
}

// The kinds every chat list repeats by the thousand, kept once: each row
// shares one of these instead of a block of its own for the same few letters.
QString sharedChatType(QString type)
{
    static const QString known[] = {u"direct"_s, u"group"_s, u"channel"_s, u"channel_dm"_s};
    for (const QString &kind : known) {
        if (kind == type)
            return kind;
    }
    return type;
}

// A direct chat's last message is mostly the peer's: its sender id shares
// the peer's id instead of holding a copy.
void shareSenderWithPeer(ChatData &d)
{
    if (d.peer && d.lastMessage && d.lastMessage->senderId == d.peer->id)
        d.lastMessage->senderId = d.peer->id;
}

std::optional<QString> nameOf(const std::optional<PublicUser> &user)
{
    if (!user)
        return std::nullopt;
    return user->displayName ? user->displayName : user->username;
}

} // namespace

namespace ChatBlocks {

// A chat record is made and dropped at a high rate (one copy per changed row,
// thousands at once when the list loads); its blocks come from a pool.
// Never destroyed: records held by other static objects may be dropped
// after this file's statics are gone.
BlockPool &pool()
{
    static BlockPool *blocks = new BlockPool;
    return *blocks;
}

template <typename... Args> std::shared_ptr<ChatData> makeData(Args &&...args)
{
    return makePooled<ChatData, &pool>(std::forward<Args>(args)...);
}

} // namespace ChatBlocks

Chat::Chat() : m_data(ChatBlocks::makeData())
{
}

Chat Chat::fromJson(const JsonValue &json, const QString &path)
{
    return fromReader(JsonReader(json, path));
}

Chat Chat::fromQt(const QJsonObject &json)
{
    return fromReader(JsonReader(json));
}

namespace ChatFields {

using Field = JsonFields<ChatData>::Field;

// The fields in the order a bad chat is checked in.
const JsonFields<ChatData> &fields()
{
    static const JsonFields<ChatData> table{
        Field{u"id"_s, [](ChatData &d, const JsonMember &m) { d.id = m.string(); }},
        Field{u"type"_s, [](ChatData &d, const JsonMember &m) { d.type = sharedChatType(m.string()); }},
        Field{u"peer"_s,
              [](ChatData &d, const JsonMember &m) {
                  if (const auto peer = m.optObject())
                      d.peer = PublicUser::fromReader(*peer);
              }},
        Field{u"name"_s, [](ChatData &d, const JsonMember &m) { d.name = m.optString(); }},
        Field{u"description"_s, [](ChatData &d, const JsonMember &m) { d.description = m.optString(); }},
        Field{u"visibility"_s, [](ChatData &d, const JsonMember &m) { d.visibility = m.optString(); }},
        Field{u"username"_s, [](ChatData &d, const JsonMember &m) { d.username = m.optString(); }},
        Field{u"public_link"_s, [](ChatData &d, const JsonMember &m) { d.publicLink = m.optString(); }},
        Field{u"member_count"_s, [](ChatData &d, const JsonMember &m) { d.memberCount = m.optInteger(); }},
        Field{u"my_role"_s, [](ChatData &d, const JsonMember &m) { d.myRole = m.optString(); }},
        Field{u"owner_id"_s, [](ChatData &d, const JsonMember &m) { d.ownerId = m.optString(); }},
        Field{u"is_owner"_s, [](ChatData &d, const JsonMember &m) { d.isOwner = m.boolOr(false); }},
        Field{u"my_rights"_s,
              [](ChatData &d, const JsonMember &m) { d.myRights = m.parsed(&AdminRights::maybeFromJson); }},
        Field{u"my_title"_s, [](ChatData &d, const JsonMember &m) { d.myTitle = m.optString(); }},
        Field{u"archived"_s, [](ChatData &d, const JsonMember &m) { d.archived = m.boolOr(false); }},
        Field{u"pinned"_s, [](ChatData &d, const JsonMember &m) { d.pinned = m.boolOr(false); }},
        Field{u"is_muted"_s, [](ChatData &d, const JsonMember &m) { d.isMuted = m.boolOr(false); }},
        Field{u"muted_until"_s, [](ChatData &d, const JsonMember &m) { d.mutedUntil = m.optString(); }},
        Field{u"wallpaper"_s, [](ChatData &d, const JsonMember &m) { d.wallpaper = m.optString(); }},
        Field{u"wallpaper_url"_s, [](ChatData &d, const JsonMember &m) { d.wallpaperUrl = m.optString(); }},
        Field{u"welcome_message"_s, [](ChatData &d, const JsonMember &m) { d.welcomeMessage = m.optString(); }},
        Field{u"avatar_url"_s, [](ChatData &d, const JsonMember &m) { d.avatarUrl = m.optString(); }},
        Field{u"last_sequence"_s, [](ChatData &d, const JsonMember &m) { d.lastSequence = m.integer(); }},
        Field{u"unread_count"_s, [](ChatData &d, const JsonMember &m) { d.unreadCount = m.integer(); }},
        Field{u"unread_mentions_count"_s,
              [](ChatData &d, const JsonMember &m) { d.unreadMentionsCount = m.numberOr(0); }},
        Field{u"last_message_at"_s, [](ChatData &d, const JsonMember &m) { d.lastMessageAt = m.optTime(); }},
        Field{u"last_message"_s,
              [](ChatData &d, const JsonMember &m) {
                  if (const auto last = m.optObject())
                      d.lastMessage = LastMessage::fromReader(*last);
              }},
        Field{u"peer_last_read_sequence"_s,
              [](ChatData &d, const JsonMember &m) { d.peerLastReadSequence = m.optInteger(); }},
        Field{u"peer_last_delivered_sequence"_s,
              [](ChatData &d, const JsonMember &m) { d.peerLastDeliveredSequence = m.optInteger(); }},
        Field{u"cleared_through_sequence"_s,
              [](ChatData &d, const JsonMember &m) { d.clearedThroughSequence = m.optNumber(); }},
        Field{u"created_at"_s, [](ChatData &d, const JsonMember &m) { d.createdAt = m.string(); }},
        Field{u"draft"_s,
              [](ChatData &d, const JsonMember &m) {
                  if (const auto draft = m.optObject())
                      d.draft = draft->optString(u"body"_s);
              }},
        Field{u"is_saved_messages"_s, [](ChatData &d, const JsonMember &m) { d.isSavedMessages = m.boolOr(false); }},
        Field{u"is_service"_s, [](ChatData &d, const JsonMember &m) { d.isService = m.boolOr(false); }},
        Field{u"is_request"_s, [](ChatData &d, const JsonMember &m) { d.isRequest = m.boolOr(false); }},
        Field{u"auto_delete_seconds"_s,
              [](ChatData &d, const JsonMember &m) { d.autoDeleteSeconds = m.optInteger(); }},
        Field{u"slow_mode_seconds"_s, [](ChatData &d, const JsonMember &m) { d.slowModeSeconds = m.optInteger(); }},
        Field{u"join_approval"_s, [](ChatData &d, const JsonMember &m) { d.joinApproval = m.boolOr(false); }},
        Field{u"aggressive_antispam"_s,
              [](ChatData &d, const JsonMember &m) { d.aggressiveAntispam = m.boolOr(false); }},
        Field{u"protected_content"_s, [](ChatData &d, const JsonMember &m) { d.protectedContent = m.boolOr(false); }},
        Field{u"history_visible"_s, [](ChatData &d, const JsonMember &m) { d.historyVisible = m.optBool(); }},
        Field{u"comments_enabled"_s, [](ChatData &d, const JsonMember &m) { d.commentsEnabled = m.boolOr(true); }},
        Field{u"is_forum"_s, [](ChatData &d, const JsonMember &m) { d.isForum = m.boolOr(false); }},
        Field{u"sign_messages"_s, [](ChatData &d, const JsonMember &m) { d.signMessages = m.optBool(); }},
        Field{u"direct_messages"_s, [](ChatData &d, const JsonMember &m) { d.directMessages = m.optBool(); }},
        Field{u"direct_messages_of"_s,
              [](ChatData &d, const JsonMember &m) {
                  if (const auto of = m.optObject())
                      d.directMessagesOf = DirectMessagesOf::fromJson(of->json(), of->path());
              }},
        Field{u"community"_s,
              [](ChatData &d, const JsonMember &m) { d.community = m.parsed(&ChatCommunity::maybeFromJson); }},
        Field{u"permissions"_s,
              [](ChatData &d, const JsonMember &m) { d.permissions = m.parsed(&GroupPermissions::maybeFromJson); }},
        Field{u"my_permissions"_s,
              [](ChatData &d, const JsonMember &m) {
                  d.myPermissions = m.parsed(&GroupPermissions::maybeFromJson);
              }},
        Field{u"reaction_settings"_s,
              [](ChatData &d, const JsonMember &m) {
                  d.reactionSettings = m.parsed(&ReactionSettings::maybeFromJson);
              }},
        Field{u"restricted_until"_s,
              [](ChatData &d, const JsonMember &m) {
                  if (const std::optional<QDateTime> until = m.optTime())
                      d.restrictedUntil = until->toLocalTime();
              }},
    };
    return table;
}

} // namespace ChatFields

Chat Chat::fromReader(const JsonReader &in)
{
    auto d = ChatBlocks::makeData();
    ChatFields::fields().read(in, *d);
    shareSenderWithPeer(*d);
    return Chat(std::move(d));
}

Chat Chat::copyWith(const Changes &c) const
{
    auto d = ChatBlocks::makeData(*m_data);
    apply(d->name, c.name);
    apply(d->description, c.description, c.clearDescription);
    if (c.publicName) {
        d->publicLink = c.publicName->publicLink;
        d->username = c.publicName->username;
        d->visibility = c.publicName->visibility;
    }
    if (c.standing) {
        d->isOwner = c.standing->isOwner;
        d->myRights = c.standing->rights;
        d->myRole = c.standing->role;
        d->myTitle = c.standing->title;
    }
    apply(d->archived, c.archived);
    apply(d->pinned, c.pinned);
    apply(d->isMuted, c.isMuted);
    apply(d->wallpaper, c.wallpaper, c.clearWallpaper);
    apply(d->wallpaperUrl, c.wallpaperUrl, c.clearWallpaperUrl);
    apply(d->welcomeMessage, c.welcomeMessage, c.clearWelcomeMessage);
    apply(d->lastSequence, c.lastSequence);
    apply(d->unreadCount, c.unreadCount);
    apply(d->unreadMentionsCount, c.unreadMentionsCount);
    apply(d->lastMessageAt, c.lastMessageAt);
    apply(d->lastMessage, c.lastMessage, c.clearLastMessage);
    apply(d->clearedThroughSequence, c.clearedThroughSequence);
    apply(d->draft, c.draft, c.clearDraft);
    apply(d->autoDeleteSeconds, c.autoDeleteSeconds, c.clearAutoDelete);
    apply(d->protectedContent, c.protectedContent);
    apply(d->historyVisible, c.historyVisible);
    apply(d->isForum, c.isForum);
    if (c.directMessages) {
        if (chatKindOf(d->type) == ChatKind::Channel)
            d->directMessages = c.directMessages;
        if (d->directMessagesOf)
            d->directMessagesOf = d->directMessagesOf->withChannelOpen(*c.directMessages);
    }
    apply(d->community, c.community, c.clearCommunity);
    apply(d->reactionSettings, c.reactionSettings);
    if (c.permissionState) {
        d->permissions = c.permissionState->permissions;
        d->myPermissions = c.permissionState->myPermissions;
        d->restrictedUntil = c.permissionState->restrictedUntil;
    }
    return Chat(std::move(d));
}

QString Chat::title() const
{
    const ChatData &d = *m_data;
    if (d.isSavedMessages)
        return u"Saved Messages"_s;
    if (d.isService)
        return u"Kestrano"_s;
    if (kind() == ChatKind::Direct)
        return nameOf(d.peer).value_or(u"Unnamed account"_s);
    if (kind() == ChatKind::ChannelDm) {
        if (d.peer)
            return nameOf(d.peer).value_or(u"Unnamed account"_s);
        if (d.name)
            return *d.name;
        if (d.directMessagesOf && d.directMessagesOf->name)
            return *d.directMessagesOf->name;
        return u"Channel"_s;
    }
    return d.name.value_or(u"Untitled group"_s);
}

std::optional<QString> Chat::displayAvatarUrl() const
{
    const ChatData &d = *m_data;
    if (kind() == ChatKind::Direct)
        return d.peer ? d.peer->avatarUrl : std::nullopt;
    if (kind() == ChatKind::ChannelDm && d.peer)
        return d.peer->avatarUrl;
    return d.avatarUrl;
}

std::optional<QDateTime> Chat::rowActivity() const
{
    if (m_data->lastMessageAt)
        return m_data->lastMessageAt;
    return parseIsoTimeLenient(m_data->createdAt);
}

bool Chat::hasRight(const QString &key) const
{
    return m_data->myRights && m_data->myRights->has(key);
}

bool Chat::can(const QString &permission) const
{
    if (m_data->isService)
        return false;
    return !m_data->myPermissions || m_data->myPermissions->allows(permission);
}

bool Chat::canSendAnything() const
{
    if (!m_data->myPermissions)
        return true;
    for (const QString &key : GroupPermissions::sendKeys()) {
        if (can(key))
            return true;
    }
    return false;
}

bool Chat::contentLocked() const
{
    return m_data->protectedContent && m_data->myRole != QLatin1String("admin") &&
           m_data->myRole != QLatin1String("moderator");
}

std::optional<PreviewLine> Chat::previewLine() const
{
    const ChatData &d = *m_data;
    if (!d.lastMessage)
        return std::nullopt;
    const LastMessage &last = *d.lastMessage;
    if (messageKindOf(last.type) == MessageKind::Service) {
        QString actor;
        if (last.isMine)
            actor = u"You"_s;
        else if (last.anonymous || (last.extra().service && last.extra().service->actorId == d.id))
            actor = title();
        else
            actor = last.senderName.value_or(u"Someone"_s);
        ServiceTextOptions options;
        options.channel = kind() == ChatKind::Channel;
        return PreviewLine{serviceText(last.extra().service, actor, options), std::nullopt};
    }
    std::optional<QString> label;
    if (messageKindOf(last.type) == MessageKind::Call)
        label = std::nullopt;
    else if (last.isMine)
        label = u"You"_s;
    else if (kind() != ChatKind::Direct && kind() != ChatKind::ChannelDm)
        label = last.senderName;
    return PreviewLine{last.preview(), label};
}
