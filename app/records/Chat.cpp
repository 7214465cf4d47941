/*
 * Builds chat records from JSON, makes changed copies of them, and derives what a chat row shows
 * and what the user may do. Reading fills a Parts through a table of fields, then joins the pieces
 * into one pooled ChatData. Fields few chats have sit apart in a ChatMore, which is left out when
 * empty and shared between copies until a change touches it. copyWith writes to a fresh copy, so a
 * chat held elsewhere keeps its values; the title, avatar, rights and preview are worked out from
 * the record at each call.
 */
#include "records/Chat.h"

#include "records/BlockPool.h"
#include "records/IsoTime.h"
#include "records/JsonFields.h"
#include "records/MessageKind.h"
#include "records/MessageTexts.h"

using namespace Qt::StringLiterals;

namespace {

// An unset value means "no change", so it cannot erase a field; that takes the clear flag, which
// wins when both are given.
template <typename T> void apply(std::optional<T> &field, const std::optional<T> &value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = value;
}

// The same rule for a SharedOptional, which is given the bare value because the change arrives in
// a std::optional, another type.
template <typename T> void apply(SharedOptional<T> &field, const std::optional<T> &value, bool clear = false)
{
    if (clear)
        field.reset();
    else if (value)
        field = *value;
}

// For fields that hold a value at all times, so there is nothing to clear. Presence is what
// counts: a change to 0 or false is applied.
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
    // A type outside the four keeps its own string, so an unknown kind is carried through
    // unchanged.
    return type;
}

// No user gives none, and the callers put their own placeholder in. A display name that is present
// wins over the username, even an empty one.
std::optional<QString> nameOf(const SharedOptional<PublicUser> &user)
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
    // Made on the first call; the language runs this once even when several threads arrive
    // together.
    static BlockPool *blocks = new BlockPool;
    return *blocks;
}

// The pool serves the size first asked of it, here a ChatData together with its reference counts.
// Taking another type from this pool could fix the wrong size and send every chat to the C
// allocator instead.
template <typename... Args> std::shared_ptr<ChatData> makeData(Args &&...args)
{
    return makePooled<ChatData, &pool>(std::forward<Args>(args)...);
}

} // namespace ChatBlocks

// Even a default chat gets a data block, since title() and the other accessors dereference m_data
// without a null check.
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

// What a chat is read into before its rare fields are set apart.
struct Parts {
    ChatData chat;
    ChatMore more;
    // Held here until the peer is known, whichever comes first (see below).
    std::optional<LastMessage> lastMessage;
};

using Field = JsonFields<Parts>::Field;

// The fields in the order a bad chat is checked in.
const JsonFields<Parts> &fields()
{
    // Built once and shared by every read; the setters capture nothing and write to the Parts they
    // are handed. The reader a setter picks is the rule for a missing member: string() and
    // integer() require it, the opt readers leave the field unset, and the Or readers fill in a
    // default. That default is false for the flags read this way, except comments_enabled, where
    // it is true.
    static const JsonFields<Parts> table{
        Field{u"id"_s, [](Parts &p, const JsonMember &m) { p.chat.id = m.string(); }},
        Field{u"type"_s, [](Parts &p, const JsonMember &m) { p.chat.type = sharedChatType(m.string()); }},
        Field{u"peer"_s,
              [](Parts &p, const JsonMember &m) {
                  if (const auto peer = m.optObject())
                      p.chat.peer = PublicUser::fromReader(*peer);
              }},
        Field{u"name"_s, [](Parts &p, const JsonMember &m) { p.chat.name = m.optString(); }},
        Field{u"description"_s, [](Parts &p, const JsonMember &m) { p.more.description = m.optString(); }},
        Field{u"visibility"_s, [](Parts &p, const JsonMember &m) { p.more.visibility = m.optString(); }},
        Field{u"username"_s, [](Parts &p, const JsonMember &m) { p.more.username = m.optString(); }},
        Field{u"public_link"_s, [](Parts &p, const JsonMember &m) { p.more.publicLink = m.optString(); }},
        Field{u"member_count"_s, [](Parts &p, const JsonMember &m) { p.chat.memberCount = m.optInteger(); }},
        Field{u"my_role"_s, [](Parts &p, const JsonMember &m) { p.chat.myRole = m.optString(); }},
        Field{u"owner_id"_s, [](Parts &p, const JsonMember &m) { p.more.ownerId = m.optString(); }},
        Field{u"is_owner"_s, [](Parts &p, const JsonMember &m) { p.chat.isOwner = m.boolOr(false); }},
        Field{u"my_rights"_s,
              [](Parts &p, const JsonMember &m) { p.more.myRights = m.parsed(&AdminRights::maybeFromJson); }},
        Field{u"my_title"_s, [](Parts &p, const JsonMember &m) { p.more.myTitle = m.optString(); }},
        Field{u"archived"_s, [](Parts &p, const JsonMember &m) { p.chat.archived = m.boolOr(false); }},
        Field{u"pinned"_s, [](Parts &p, const JsonMember &m) { p.chat.pinned = m.boolOr(false); }},
        Field{u"is_muted"_s, [](Parts &p, const JsonMember &m) { p.chat.isMuted = m.boolOr(false); }},
        Field{u"wallpaper"_s, [](Parts &p, const JsonMember &m) { p.more.wallpaper = m.optString(); }},
        Field{u"wallpaper_url"_s, [](Parts &p, const JsonMember &m) { p.more.wallpaperUrl = m.optString(); }},
        Field{u"welcome_message"_s, [](Parts &p, const JsonMember &m) { p.more.welcomeMessage = m.optString(); }},
        Field{u"avatar_url"_s, [](Parts &p, const JsonMember &m) { p.chat.avatarUrl = m.optString(); }},
        Field{u"last_sequence"_s, [](Parts &p, const JsonMember &m) { p.chat.lastSequence = m.integer(); }},
        Field{u"unread_count"_s, [](Parts &p, const JsonMember &m) { p.chat.unreadCount = m.integer(); }},
        Field{u"unread_mentions_count"_s,
              [](Parts &p, const JsonMember &m) { p.chat.unreadMentionsCount = m.numberOr(0); }},
        Field{u"last_message_at"_s, [](Parts &p, const JsonMember &m) { p.chat.lastMessageAt = m.optTime(); }},
        Field{u"last_message"_s,
              [](Parts &p, const JsonMember &m) {
                  if (const auto last = m.optObject())
                      p.lastMessage = LastMessage::fromReader(*last);
              }},
        Field{u"peer_last_read_sequence"_s,
              [](Parts &p, const JsonMember &m) { p.chat.peerLastReadSequence = m.optInteger(); }},
        Field{u"peer_last_delivered_sequence"_s,
              [](Parts &p, const JsonMember &m) { p.chat.peerLastDeliveredSequence = m.optInteger(); }},
        Field{u"cleared_through_sequence"_s,
              [](Parts &p, const JsonMember &m) { p.more.clearedThroughSequence = m.optNumber(); }},
        Field{u"created_at"_s, [](Parts &p, const JsonMember &m) { p.chat.createdAt = m.string(); }},
        Field{u"draft"_s,
              [](Parts &p, const JsonMember &m) {
                  // Of a draft the body alone is kept, so a draft object without a body ends up as
                  // no draft.
                  if (const auto draft = m.optObject())
                      p.chat.draft = draft->optString(u"body"_s);
              }},
        Field{u"is_saved_messages"_s, [](Parts &p, const JsonMember &m) { p.chat.isSavedMessages = m.boolOr(false); }},
        Field{u"is_service"_s, [](Parts &p, const JsonMember &m) { p.chat.isService = m.boolOr(false); }},
        Field{u"is_request"_s, [](Parts &p, const JsonMember &m) { p.chat.isRequest = m.boolOr(false); }},
        Field{u"auto_delete_seconds"_s,
              [](Parts &p, const JsonMember &m) { p.more.autoDeleteSeconds = m.optInteger(); }},
        Field{u"slow_mode_seconds"_s, [](Parts &p, const JsonMember &m) { p.more.slowModeSeconds = m.optInteger(); }},
        Field{u"join_approval"_s, [](Parts &p, const JsonMember &m) { p.chat.joinApproval = m.boolOr(false); }},
        Field{u"aggressive_antispam"_s,
              [](Parts &p, const JsonMember &m) { p.chat.aggressiveAntispam = m.boolOr(false); }},
        Field{u"protected_content"_s, [](Parts &p, const JsonMember &m) { p.chat.protectedContent = m.boolOr(false); }},
        Field{u"history_visible"_s, [](Parts &p, const JsonMember &m) { p.chat.historyVisible = m.optBool(); }},
        Field{u"comments_enabled"_s, [](Parts &p, const JsonMember &m) { p.chat.commentsEnabled = m.boolOr(true); }},
        Field{u"is_forum"_s, [](Parts &p, const JsonMember &m) { p.chat.isForum = m.boolOr(false); }},
        Field{u"sign_messages"_s, [](Parts &p, const JsonMember &m) { p.chat.signMessages = m.optBool(); }},
        Field{u"direct_messages"_s, [](Parts &p, const JsonMember &m) { p.chat.directMessages = m.optBool(); }},
        Field{u"direct_messages_of"_s,
              [](Parts &p, const JsonMember &m) {
                  if (const auto of = m.optObject())
                      p.more.directMessagesOf = DirectMessagesOf::fromJson(of->json(), of->path());
              }},
        Field{u"community"_s,
              [](Parts &p, const JsonMember &m) { p.more.community = m.parsed(&ChatCommunity::maybeFromJson); }},
        Field{u"permissions"_s,
              [](Parts &p, const JsonMember &m) { p.more.permissions = m.parsed(&GroupPermissions::maybeFromJson); }},
        Field{u"my_permissions"_s,
              [](Parts &p, const JsonMember &m) {
                  p.more.myPermissions = m.parsed(&GroupPermissions::maybeFromJson);
              }},
        Field{u"reaction_settings"_s,
              [](Parts &p, const JsonMember &m) {
                  p.more.reactionSettings = m.parsed(&ReactionSettings::maybeFromJson);
              }},
        Field{u"restricted_until"_s,
              [](Parts &p, const JsonMember &m) {
                  // Turned into local time on reading. copyWith does no such conversion and stores
                  // the restrictedUntil it is given.
                  if (const std::optional<QDateTime> until = m.optTime())
                      p.more.restrictedUntil = until->toLocalTime();
              }},
    };
    return table;
}

} // namespace ChatFields

namespace ChatFields {

// A direct chat's last message is mostly the peer's: its sender id shares
// the peer's id instead of holding a copy.
void shareSenderWithPeer(const ChatData &chat, LastMessage &last)
{
    // The two ids are equal already, so the assignment changes no text: it makes both strings
    // share one buffer and lets go of the sender's own.
    if (chat.peer && last.senderId == chat.peer->id)
        last.senderId = chat.peer->id;
}

} // namespace ChatFields

// Reads all fields into loose parts first and joins them after, because the members may depend on
// each other and the result of one can be moved into the record once the others are done.
Chat Chat::fromReader(const JsonReader &in)
{
    ChatFields::Parts parts;
    ChatFields::fields().read(in, parts);
    if (parts.lastMessage) {
        // Must come before the move below, which empties parts.lastMessage.
        ChatFields::shareSenderWithPeer(parts.chat, *parts.lastMessage);
        parts.chat.lastMessage = std::move(*parts.lastMessage);
    }
    // Comes before the last step, which moves parts.chat away. A ChatMore with nothing in it is
    // dropped here, so a plain chat carries no rare block.
    parts.chat.setMore(std::move(parts.more));
    return Chat(ChatBlocks::makeData(std::move(parts.chat)));
}

// Callers get a reference in either case and need no null check: without a rare block it is one
// empty ChatMore common to all chats. Do not hold the reference past a setMore() or the life of
// the record.
const ChatMore &ChatData::more() const
{
    static const ChatMore none;
    return rare ? *rare : none;
}

// Keeps the rule that a rare block exists only while something in it is set, so a change that
// clears the last rare field also removes the block.
void ChatData::setMore(ChatMore more)
{
    if (more.isEmpty())
        rare.reset();
    else
        rare = std::move(more);
}

namespace {

// Whether a change reaches the rare fields: most changes (a new message, a
// read, a pin) do not, and their copy shares the rare block as it is.
bool changesMore(const Chat::Changes &c, const ChatData &d)
{
    // This list has to match applyToMore(): a change handled there but missing here is silently
    // lost unless another rare field changes with it. directMessages counts only when there is a
    // directMessagesOf to update.
    return c.description || c.clearDescription || c.publicName || c.standing || c.wallpaper ||
           c.clearWallpaper || c.wallpaperUrl || c.clearWallpaperUrl || c.welcomeMessage ||
           c.clearWelcomeMessage || c.clearedThroughSequence || c.autoDeleteSeconds || c.clearAutoDelete ||
           (c.directMessages && d.rare && d.rare->directMessagesOf) || c.community || c.clearCommunity ||
           c.reactionSettings || c.permissionState;
}

// publicName, standing and permissionState replace their fields as a group, so each member
// overwrites the old value as it stands. The single fields go through apply(), where an unset
// value leaves the old one.
void applyToMore(ChatMore &m, const Chat::Changes &c)
{
    apply(m.description, c.description, c.clearDescription);
    if (c.publicName) {
        m.publicLink = c.publicName->publicLink;
        m.username = c.publicName->username;
        m.visibility = c.publicName->visibility;
    }
    if (c.standing) {
        m.myRights = c.standing->rights;
        m.myTitle = c.standing->title;
    }
    apply(m.wallpaper, c.wallpaper, c.clearWallpaper);
    apply(m.wallpaperUrl, c.wallpaperUrl, c.clearWallpaperUrl);
    apply(m.welcomeMessage, c.welcomeMessage, c.clearWelcomeMessage);
    apply(m.clearedThroughSequence, c.clearedThroughSequence);
    apply(m.autoDeleteSeconds, c.autoDeleteSeconds, c.clearAutoDelete);
    if (c.directMessages && m.directMessagesOf)
        m.directMessagesOf = m.directMessagesOf->withChannelOpen(*c.directMessages);
    apply(m.community, c.community, c.clearCommunity);
    apply(m.reactionSettings, c.reactionSettings);
    if (c.permissionState) {
        m.permissions = c.permissionState->permissions;
        m.myPermissions = c.permissionState->myPermissions;
        m.restrictedUntil = c.permissionState->restrictedUntil;
    }
}

} // namespace

// Copies the record, applies the changes that are set and returns a new chat. With unreadCount = 0
// as the one change, the copy gets a count of 0, changesMore() says no, and the rare block stays
// shared with this chat.
Chat Chat::copyWith(const Changes &c) const
{
    auto d = ChatBlocks::makeData(*m_data);
    apply(d->name, c.name);
    // A change of standing is split: ownership and role are kept here, rights and title in the
    // rare fields, set by applyToMore().
    if (c.standing) {
        d->isOwner = c.standing->isOwner;
        d->myRole = c.standing->role;
    }
    apply(d->archived, c.archived);
    apply(d->pinned, c.pinned);
    apply(d->isMuted, c.isMuted);
    apply(d->lastSequence, c.lastSequence);
    apply(d->unreadCount, c.unreadCount);
    apply(d->unreadMentionsCount, c.unreadMentionsCount);
    apply(d->lastMessageAt, c.lastMessageAt);
    apply(d->lastMessage, c.lastMessage, c.clearLastMessage);
    apply(d->draft, c.draft, c.clearDraft);
    apply(d->protectedContent, c.protectedContent);
    apply(d->historyVisible, c.historyVisible);
    apply(d->isForum, c.isForum);
    // One change serves two kinds of chat: a channel keeps the switch itself, while a chat with a
    // directMessagesOf has it updated there by applyToMore(). The type test keeps the switch off
    // other chats.
    if (c.directMessages && chatKindOf(d->type) == ChatKind::Channel)
        d->directMessages = c.directMessages;
    if (changesMore(c, *d)) {
        // Works on a copy, because more() may return the common empty value or a block still
        // shared with the chat copied from. setMore() then gives this chat a block of its own, or
        // none if the changes emptied it.
        ChatMore more = d->more();
        applyToMore(more, c);
        d->setMore(std::move(more));
    }
    return Chat(std::move(d));
}

// The saved-messages and service flags are asked before the kind, so such a chat has its fixed
// title whatever its type, peer or name.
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
        // A known peer settles the title, even one without a name. Without a peer the chat's own
        // name comes first, then the name in directMessagesOf, then a fixed word.
        if (d.peer)
            return nameOf(d.peer).value_or(u"Unnamed account"_s);
        if (d.name)
            return *d.name;
        if (d.more().directMessagesOf && d.more().directMessagesOf->name)
            return *d.more().directMessagesOf->name;
        return u"Channel"_s;
    }
    return d.name.value_or(u"Untitled group"_s);
}

// With a peer to show, a direct or channel_dm chat takes the peer's picture, and none if the peer
// has none: the chat's own avatarUrl is not a substitute. A channel_dm without a peer does use its
// own, a direct chat without one shows nothing.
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
    // Without a last message time the creation time stands in. It is kept as text, so it is parsed
    // at each such call.
    return parseIsoTimeLenient(m_data->createdAt);
}

// Rights are denied by default: no record of rights and a key missing from it both answer no.
// can() has the opposite default.
bool Chat::hasRight(const QString &key) const
{
    const std::optional<AdminRights> &rights = m_data->more().myRights;
    return rights && rights->has(key);
}

bool Chat::can(const QString &permission) const
{
    if (m_data->isService)
        return false;
    const std::optional<GroupPermissions> &mine = m_data->more().myPermissions;
    // No record of permissions means nothing is restricted, so the answer is yes; with a record,
    // its allows() decides.
    return !mine || mine->allows(permission);
}

bool Chat::canSendAnything() const
{
    if (!m_data->more().myPermissions)
        return true;
    // One allowed kind of sending is enough, so the loop stops at the first.
    for (const QString &key : GroupPermissions::sendKeys()) {
        if (can(key))
            return true;
    }
    return false;
}

bool Chat::contentLocked() const
{
    // An unset role is unequal to both names, so in a protected chat someone whose role is not
    // known finds the content locked.
    return m_data->protectedContent && m_data->myRole != QLatin1String("admin") &&
           m_data->myRole != QLatin1String("moderator");
}

std::optional<PreviewLine> Chat::previewLine() const
{
    const ChatData &d = *m_data;
    if (!d.lastMessage)
        return std::nullopt;
    const LastMessage &last = *d.lastMessage;
    // A service message is a whole sentence with the actor worked into it, so it returns here
    // without a label.
    if (messageKindOf(last.type) == MessageKind::Service) {
        QString actor;
        // The order matters: the user's own act reads "You" even when anonymous. An act done
        // anonymously, or whose actorId is the chat's own id, goes under the chat's title, and a
        // sender without a name becomes "Someone".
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
    // Calls are tested first, so even the user's own call has no "You" before it. Other messages
    // of the user get "You" in every kind of chat; those of others are labelled outside direct and
    // channel_dm chats only, and stay without a label when senderName is unset.
    if (messageKindOf(last.type) == MessageKind::Call)
        label = std::nullopt;
    else if (last.isMine)
        label = u"You"_s;
    else if (kind() != ChatKind::Direct && kind() != ChatKind::ChannelDm)
        label = last.senderName;
    return PreviewLine{last.preview(), label};
}
