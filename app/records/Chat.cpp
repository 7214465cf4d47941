#include "records/Chat.h"

#include "records/IsoTime.h"
#include "records/JsonReader.h"
#include "records/MessageKind.h"
#include "records/MessageTexts.h"

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

template <typename T> void apply(std::optional<T> &field, const std::optional<T> &value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

template <typename T> void apply(T &field, const std::optional<T> &value)
{
    if (value)
        field = *value;
}

std::optional<QString> nameOf(const std::optional<PublicUser> &user)
{
    if (!user)
        return std::nullopt;
    return user->displayName ? user->displayName : user->username;
}

} // namespace

namespace ChatBlocks {

// A chat record is made and dropped at a high rate (one copy per changed row)
// and is larger than the C allocator's quick per-thread caches, which made
// allocating a copy cost more than filling it. Blocks of a record's size that
// are given back are kept (a few) and handed out again.
class FreeBlocks {
public:
    static constexpr std::size_t kKept = 64;

    void *take(std::size_t bytes)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (bytes == m_size && !m_blocks.empty()) {
                void *block = m_blocks.back();
                m_blocks.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }

    void give(void *block, std::size_t bytes)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_size == 0)
                m_size = bytes;
            if (bytes == m_size && m_blocks.size() < kKept) {
                m_blocks.push_back(block);
                return;
            }
        }
        ::operator delete(block);
    }

private:
    std::mutex m_lock;
    // The size kept: a record's block with its reference counts.
    std::size_t m_size = 0;
    std::vector<void *> m_blocks;
};

// Never destroyed: records held by other static objects may be dropped
// after this file's statics are gone.
FreeBlocks &freeBlocks()
{
    static FreeBlocks *blocks = new FreeBlocks;
    return *blocks;
}

template <typename T> struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <typename U> Allocator(const Allocator<U> &) {}
    T *allocate(std::size_t count) { return static_cast<T *>(freeBlocks().take(count * sizeof(T))); }
    void deallocate(T *block, std::size_t count) { freeBlocks().give(block, count * sizeof(T)); }
    template <typename U> bool operator==(const Allocator<U> &) const { return true; }
};

template <typename... Args> std::shared_ptr<ChatData> makeData(Args &&...args)
{
    static_assert(alignof(ChatData) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    return std::allocate_shared<ChatData>(Allocator<ChatData>(), std::forward<Args>(args)...);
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

Chat Chat::fromReader(const JsonReader &in)
{
    auto d = ChatBlocks::makeData();
    d->id = in.string(u"id"_s);
    d->type = in.string(u"type"_s);
    if (const auto peer = in.optObject(u"peer"_s))
        d->peer = PublicUser::fromReader(*peer);
    d->name = in.optString(u"name"_s);
    d->description = in.optString(u"description"_s);
    d->visibility = in.optString(u"visibility"_s);
    d->username = in.optString(u"username"_s);
    d->publicLink = in.optString(u"public_link"_s);
    d->memberCount = in.optInteger(u"member_count"_s);
    d->myRole = in.optString(u"my_role"_s);
    d->ownerId = in.optString(u"owner_id"_s);
    d->isOwner = in.boolOr(u"is_owner"_s, false);
    d->myRights = AdminRights::maybeFromJson(in.value(u"my_rights"_s), in.pathOf(u"my_rights"_s));
    d->myTitle = in.optString(u"my_title"_s);
    d->archived = in.boolOr(u"archived"_s, false);
    d->pinned = in.boolOr(u"pinned"_s, false);
    d->isMuted = in.boolOr(u"is_muted"_s, false);
    d->mutedUntil = in.optString(u"muted_until"_s);
    d->wallpaper = in.optString(u"wallpaper"_s);
    d->wallpaperUrl = in.optString(u"wallpaper_url"_s);
    d->welcomeMessage = in.optString(u"welcome_message"_s);
    d->avatarUrl = in.optString(u"avatar_url"_s);
    d->lastSequence = in.integer(u"last_sequence"_s);
    d->unreadCount = in.integer(u"unread_count"_s);
    d->unreadMentionsCount = in.numberOr(u"unread_mentions_count"_s, 0);
    d->lastMessageAt = in.optTime(u"last_message_at"_s);
    if (const auto last = in.optObject(u"last_message"_s))
        d->lastMessage = LastMessage::fromReader(*last);
    d->peerLastReadSequence = in.optInteger(u"peer_last_read_sequence"_s);
    d->peerLastDeliveredSequence = in.optInteger(u"peer_last_delivered_sequence"_s);
    d->clearedThroughSequence = in.optNumber(u"cleared_through_sequence"_s);
    d->createdAt = in.string(u"created_at"_s);
    if (const auto draft = in.optObject(u"draft"_s))
        d->draft = draft->optString(u"body"_s);
    d->isSavedMessages = in.boolOr(u"is_saved_messages"_s, false);
    d->isService = in.boolOr(u"is_service"_s, false);
    d->isRequest = in.boolOr(u"is_request"_s, false);
    d->autoDeleteSeconds = in.optInteger(u"auto_delete_seconds"_s);
    d->slowModeSeconds = in.optInteger(u"slow_mode_seconds"_s);
    d->joinApproval = in.boolOr(u"join_approval"_s, false);
    d->aggressiveAntispam = in.boolOr(u"aggressive_antispam"_s, false);
    d->protectedContent = in.boolOr(u"protected_content"_s, false);
    d->historyVisible = in.optBool(u"history_visible"_s);
    d->commentsEnabled = in.boolOr(u"comments_enabled"_s, true);
    d->isForum = in.boolOr(u"is_forum"_s, false);
    d->signMessages = in.optBool(u"sign_messages"_s);
    d->directMessages = in.optBool(u"direct_messages"_s);
    if (const auto of = in.optObject(u"direct_messages_of"_s))
        d->directMessagesOf = DirectMessagesOf::fromJson(of->json(), of->path());
    d->community = ChatCommunity::maybeFromJson(in.value(u"community"_s), in.pathOf(u"community"_s));
    d->permissions = GroupPermissions::maybeFromJson(in.value(u"permissions"_s), in.pathOf(u"permissions"_s));
    d->myPermissions =
        GroupPermissions::maybeFromJson(in.value(u"my_permissions"_s), in.pathOf(u"my_permissions"_s));
    d->reactionSettings =
        ReactionSettings::maybeFromJson(in.value(u"reaction_settings"_s), in.pathOf(u"reaction_settings"_s));
    if (const std::optional<QDateTime> until = in.optTime(u"restricted_until"_s))
        d->restrictedUntil = until->toLocalTime();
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
        else if (last.anonymous || (last.service && last.service->actorId == d.id))
            actor = title();
        else
            actor = last.senderName.value_or(u"Someone"_s);
        ServiceTextOptions options;
        options.channel = kind() == ChatKind::Channel;
        return PreviewLine{serviceText(last.service, actor, options), std::nullopt};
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
