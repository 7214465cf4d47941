// Socket events that are not about messages or calls: one chat's row, chats
// that come and go, join requests, drive usage and media access, support
// replies, presence and profiles, typing and stickers.
#include "services/alerts/ArrivalAlerts.h"
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/api/ApiChats.h"
#include "core/api/ApiMedia.h"
#include "core/net/ApiService.h"
#include "core/net/WsEvent.h"
#include "records/IsoTime.h"
#include "records/JsonReader.h"
#include "records/SupportMessage.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>

using namespace Qt::StringLiterals;

namespace {

// Longer than the 5 seconds after which startTyping may repeat its notice, so a peer who keeps
// typing does not flicker off between two notices.
constexpr int kPeerTypingMs = 6000;

// One timer for each person in each chat, so several people typing in one chat expire
// independently.
QString typingTimerKey(const QString &chatId, const QString &userId)
{
    return chatId + QLatin1Char(':') + userId;
}

JsonReader readerOf(const WsEvent &event)
{
    return JsonReader(event.data());
}

} // namespace

// The common path of events that change one chat row: it finds the row by chat_id, lets changesOf
// turn the event into changes, and applies them. It returns false, with nothing changed, if the
// chat is not in the list or changesOf gives nothing. The fields argument must name what changesOf
// may alter, as it is what the list is told has changed.
bool ChatsStore::patchRowFrom(const WsEvent &event, ChatList::Fields fields, const RowChanges &changesOf)
{
    const JsonReader reader = readerOf(event);
    const QString chatId = reader.string(u"chat_id"_s);
    const Chat *row = m_list->find(chatId);
    if (!row)
        return false;
    // The row pointer is used only up to here, because the update puts a changed copy in the row's
    // place.
    const std::optional<Chat::Changes> changes = changesOf(reader, *row);
    if (!changes)
        return false;
    m_list->update(chatId, fields, *changes);
    // An archived or muted chat leaves the launcher badge.
    chatsChanged();
    return true;
}

// Loads the chat from the server and puts it into the list. When a message that arrived is passed
// along, its alert waits until the chat is known, and a chat that is still a request raises none.
QCoro::Task<> ChatsStore::fetchAndUpsertChat(QString chatId, std::optional<Message> arrival)
{
    if (!m_api)
        co_return;
    // Read before the wait, so that the comparison below notices an account change that happened
    // meanwhile.
    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    const Chat chat = co_await ApiChats::getChat(*m_api, chatId);
    // A late answer for the account that was signed out is dropped.
    if (!self || !current(generation))
        co_return;
    upsertChat(chat);
    if (!arrival || chat->isRequest)
        co_return;
    alertArrival(*arrival, chat);
}

void ChatsStore::alertArrival(const Message &message, const Chat &chat)
{
    m_alerts->arrival(message, chat);
}

void ChatsStore::dismissInAppBanner()
{
    m_alerts->dismissBanner();
}

void ChatsStore::onChatUpdated(const WsEvent &event)
{
    const QString chatId = readerOf(event).string(u"chat_id"_s);
    // Only an explicit false counts. An event without the key gives an undefined value, which is
    // not equal to false, so ordinary updates cause no fetch.
    if (event.data().value(u"is_request"_s) == QJsonValue(false) && !m_list->contains(chatId)) {
        // An accepted request becomes a chat of the list.
        runDetached(fetchAndUpsertChat(chatId), u"store"_s, u"could not fetch a chat"_s);
        // The requests are reloaded as well, since the accepted chat no longer belongs among them.
        runDetached(refreshMessageRequests(), u"store"_s, u"could not refresh message requests"_s);
    }
    patchRowFrom(event, ChatList::Field::Title | ChatList::Field::Archived | ChatList::Field::Settings,
                 [&event](const JsonReader &reader, const Chat &) -> std::optional<Chat::Changes> {
                     // Null and missing mean different things: an explicit null clears the
                     // description, while a missing key leaves it as it is. The optional string
                     // alone is empty in both cases, so the raw value is checked too.
                     const QJsonValue description = event.data().value(u"description"_s);
                     return Chat::Changes{.name = reader.optString(u"name"_s),
                                          .description = reader.optString(u"description"_s),
                                          .clearDescription =
                                              description.isNull() && event.data().contains(u"description"_s),
                                          .archived = reader.optBool(u"archived"_s),
                                          .protectedContent = reader.optBool(u"protected_content"_s)};
                 });
    // Passed on even when no row was patched, because open screens listen to these events
    // themselves.
    emit chatEvents(event);
}

void ChatsStore::onChatForwardOnly(const WsEvent &event)
{
    emit chatEvents(event);
}

// An event that gives no reason is treated as a plain removal.
void ChatsStore::onChatRemoved(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    chatGone(reader.string(u"chat_id"_s), reader.optString(u"reason"_s).value_or(u"removed"_s));
}

void ChatsStore::onChatDeleted(const WsEvent &event)
{
    removeChat(readerOf(event).string(u"chat_id"_s));
}

// Only the id is taken from the event; the row itself comes from the server.
void ChatsStore::onChatAdded(const WsEvent &event)
{
    runDetached(fetchAndUpsertChat(readerOf(event).string(u"chat_id"_s)), u"store"_s,
                u"could not fetch a chat"_s);
}

void ChatsStore::onChatJoinRequest(const WsEvent &event)
{
    const QString chatId = readerOf(event).string(u"chat_id"_s);
    // A chat without an entry starts from 0. The count grows with every event until
    // joinRequestsSeen removes the entry.
    m_joinRequests.insert(chatId, m_joinRequests.value(chatId) + 1);
    emit changed();
    emit chatEvents(event);
}

void ChatsStore::onChatCommunity(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Settings, [](const JsonReader &reader, const Chat &) {
        // An empty community by itself would read as no change, so the clear flag has to be set
        // for the old one to go. Auto-delete and drafts below work the same way.
        const auto community = ChatCommunity::maybeFromJson(reader.value(u"community"_s));
        return std::optional(Chat::Changes{.community = community, .clearCommunity = !community});
    });
}

// One event can concern many rows, so this does not go through patchRowFrom, which changes a
// single one.
void ChatsStore::onChatDirectMessages(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const QString chatId = reader.string(u"chat_id"_s);
    const bool open = reader.boolean(u"direct_messages"_s);
    // The ids are gathered first because updating the list replaces rows, which must not happen
    // while it is being walked.
    QStringList ids;
    for (const Chat &row : m_list->rows()) {
        // The channel itself and every subscriber's direct-message chat with it.
        if (row->id == chatId || (row->more().directMessagesOf && row->more().directMessagesOf->id == chatId))
            ids.append(row->id);
    }
    for (const QString &id : std::as_const(ids))
        m_list->update(id, ChatList::Field::Settings, Chat::Changes{.directMessages = open});
    // Sent once after all rows are updated, and not at all if none matched.
    if (!ids.isEmpty())
        emit changed();
}

// A value of 3600 sets the time; a missing or null one turns auto-delete off.
void ChatsStore::onChatAutoDelete(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Settings, [](const JsonReader &reader, const Chat &) {
        const auto seconds = reader.optInteger(u"auto_delete_seconds"_s);
        return std::optional(Chat::Changes{.autoDeleteSeconds = seconds, .clearAutoDelete = !seconds});
    });
}

void ChatsStore::onChatReactions(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Settings,
                 [](const JsonReader &reader, const Chat &) -> std::optional<Chat::Changes> {
                     const auto settings =
                         ReactionSettings::maybeFromJson(reader.value(u"reaction_settings"_s));
                     // Settings that are missing or can't be read leave the row's present ones in
                     // place, unlike the events where an empty value clears.
                     if (!settings)
                         return std::nullopt;
                     return Chat::Changes{.reactionSettings = settings};
                 });
}

// Updates whether older history is visible and, if that uncovers messages, throws away the loaded
// window, which has a gap where they belong.
void ChatsStore::onChatHistory(const WsEvent &event)
{
    // Set from inside the callback. Holding it by reference works because patchRowFrom runs the
    // callback before it returns.
    bool revealed = false;
    const bool patched =
        patchRowFrom(event, ChatList::Field::Settings,
                     [&revealed](const JsonReader &reader, const Chat &row) -> std::optional<Chat::Changes> {
                         const auto visible = reader.optBool(u"history_visible"_s);
                         if (!visible)
                             return std::nullopt;
                         // Only a flag that was explicitly off hid messages the window lacks.
                         revealed = *visible && row->historyVisible == false;
                         return Chat::Changes{.historyVisible = visible};
                     });
    if (!patched || !revealed)
        return;
    const QString chatId = readerOf(event).string(u"chat_id"_s);
    // The window is dropped in any case, but loaded again at once only if the user is looking at
    // this chat.
    dropWindow(chatId);
    if (viewingChatId() == chatId)
        runDetached(loadMessages(chatId), u"store"_s, u"could not reload messages"_s);
}

void ChatsStore::onChatRights(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Standing, [](const JsonReader &reader, const Chat &) {
        // The standing is replaced as a whole: a right, role or title the event leaves out is gone
        // afterwards, and a missing is_owner means not the owner.
        const Chat::Standing standing{.isOwner = reader.boolOr(u"is_owner"_s, false),
                                      .rights = AdminRights::maybeFromJson(reader.value(u"my_rights"_s)),
                                      .role = reader.optString(u"my_role"_s),
                                      .title = reader.optString(u"my_title"_s)};
        return std::optional(Chat::Changes{.standing = standing});
    });
}

void ChatsStore::onChatPermissions(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Standing, [](const JsonReader &reader, const Chat &) {
        // Stays empty if the time is missing or can't be parsed. A valid time is converted to
        // local time before it is stored.
        std::optional<QDateTime> until;
        if (const auto text = reader.optString(u"restricted_until"_s)) {
            if (const auto parsed = parseIsoTime(*text))
                until = parsed->toLocalTime();
        }
        // Like the standing, this state replaces the old one completely, so an event without
        // restricted_until also removes an earlier end time.
        const Chat::PermissionState state{
            .permissions = GroupPermissions::maybeFromJson(reader.value(u"permissions"_s)),
            .myPermissions = GroupPermissions::maybeFromJson(reader.value(u"my_permissions"_s)),
            .restrictedUntil = until};
        return std::optional(Chat::Changes{.permissionState = state});
    });
}

void ChatsStore::onDraftUpdated(const WsEvent &event)
{
    patchRowFrom(event, ChatList::Field::Draft, [](const JsonReader &reader, const Chat &) {
        // An event without a body means that the draft was deleted, for example on another device.
        const auto body = reader.optString(u"body"_s);
        return std::optional(Chat::Changes{.draft = body, .clearDraft = !body});
    });
}

void ChatsStore::setStorageFigures(qint64 used, qint64 limit)
{
    // Using exactly the limit is not over it: 100 of 100 is fine, 101 of 100 is over.
    m_storageFigures = StorageFigures{.used = used, .limit = limit, .overLimit = limit < used};
    emit changed();
}

void ChatsStore::onStorageUsage(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const auto used = reader.optNumber(u"used"_s);
    const auto limit = reader.optNumber(u"limit"_s);
    // Both figures are needed. An event with only one is ignored, so that a new figure is never
    // paired with an old one.
    if (used && limit)
        setStorageFigures(*used, *limit);
}

// Marks the media as removed in every loaded message that carries it, with no request to the
// server.
void ChatsStore::onMediaRemovedByOwner(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const auto mediaId = reader.optString(u"media_id"_s);
    if (!mediaId)
        return;
    // Read once here and captured by value, since the patch may run for several messages.
    const bool requestsOpen = reader.trueOnly(u"requests_open"_s);
    patchMedia(*mediaId, [requestsOpen](const Media &media) { return media.asRemovedByOwner(requestsOpen); });
}

// Fetches the media again and puts the fresh copy into each loaded message that carries it. m_api
// must be set; onMediaRestored checks that before calling.
QCoro::Task<> ChatsStore::refetchMedia(QString mediaId)
{
    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    const Media fresh = co_await ApiMedia::getMedia(*m_api, mediaId);
    if (!self || !current(generation))
        co_return;
    patchMedia(mediaId, [fresh](const Media &) { return fresh; });
}

void ChatsStore::onMediaRestored(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const auto mediaId = reader.optString(u"media_id"_s);
    // With no storage requests counted there is no list to bring up to date, so the request is
    // saved.
    if (m_storageRequestCount > 0)
        runDetached(refreshStorageRequests(), u"store"_s, u"could not refresh storage requests"_s);
    emit storageEvents(event);
    // Media that no loaded message carries needs no fetch, as patchMedia would find nothing to
    // replace.
    if (mediaId && m_api && carriesMedia(*mediaId))
        runDetached(refetchMedia(*mediaId), u"store"_s, u"could not refetch media"_s);
}

void ChatsStore::onStorageRequest(const WsEvent &event)
{
    runDetached(refreshStorageRequests(), u"store"_s, u"could not refresh storage requests"_s);
    emit storageEvents(event);
}

void ChatsStore::onStorageForwardOnly(const WsEvent &event)
{
    emit storageEvents(event);
}

void ChatsStore::onSupportMessage(const WsEvent &event)
{
    // A message the record refuses is dropped here: it reaches no screen
    // and marks nothing unseen.
    const SupportMessage message = SupportMessage::fromJson(JsonValue::fromQt(event.data()));
    emit supportMessages(event.data());
    // Only a staff reply that arrives while support is not open counts as unseen. markSupportSeen
    // clears the mark again.
    if (message.fromStaff() && !m_supportOpen) {
        m_supportUnseen = true;
        emit changed();
    }
}

// Stores a user's online state and last-seen time. An event without a user id is ignored, and a
// missing is_online means offline.
void ChatsStore::onUserPresence(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const auto userId = reader.optString(u"user_id"_s);
    if (!userId)
        return;
    // A last_seen_at that is missing or not a string leaves the time empty, and that replaces a
    // time stored earlier.
    const QJsonValue lastSeenText = event.data().value(u"last_seen_at"_s);
    Presence presence;
    if (lastSeenText.isString())
        presence.lastSeenAt = parseIsoTimeLenient(lastSeenText.toString());
    presence.online = reader.boolOr(u"is_online"_s, false);
    const auto stored = m_presence.constFind(*userId);
    // Presence events may repeat the same state, and without this check each repeat would make the
    // screens update for nothing.
    if (stored != m_presence.cend() && stored->lastSeenAt == presence.lastSeenAt &&
        stored->online == presence.online)
        return;
    m_presence.insert(*userId, presence);
    emit changed();
}

// Empty both for a user with no stored presence and for one whose last-seen time is not known.
std::optional<QDateTime> ChatsStore::lastSeenOf(const QString &userId) const
{
    const auto stored = m_presence.constFind(userId);
    return stored == m_presence.cend() ? std::nullopt : stored->lastSeenAt;
}

// Loads the signed-in user again. m_api must be set, which onUserUpdated checks first. An answer
// that is not an object is ignored, so the present user data stays.
QCoro::Task<> ChatsStore::refetchMe()
{
    const quint64 generation = m_generation;
    QPointer<ChatsStore> self(this);
    const QString path = u"/api/v1/users/me"_s;
    const ApiAnswer answer = co_await m_api->get(path);
    if (self && current(generation) && answer.data.isObject())
        setMe(answer.data.toObject());
}

// A changed profile can show up in two places: in the user's own data and in the rows of chats
// with that person as peer. Each is fetched again, as the event is used only for its user id.
void ChatsStore::onUserUpdated(const WsEvent &event)
{
    const QString userId = readerOf(event).string(u"user_id"_s);
    if (!m_api)
        return;
    if (userId == myId())
        runDetached(refetchMe(), u"store"_s, u"could not reload the user"_s);
    // A copy is walked because fetchAndUpsertChat changes the list.
    const QList<Chat> rows = m_list->rows();
    for (const Chat &row : rows) {
        if (row->peer && row->peer->id == userId)
            runDetached(fetchAndUpsertChat(row->id), u"store"_s, u"could not fetch a chat"_s);
    }
}

// Shows a peer as typing and starts the expiry that ends it if no stop event ever arrives. Each
// further start event renews the full 6 seconds.
void ChatsStore::onTypingStarted(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    const QString chatId = reader.string(u"chat_id"_s);
    const QString userId = reader.string(u"user_id"_s);
    const QString key = typingTimerKey(chatId, userId);
    // The earlier timer must go first, or it would end the typing state too soon. Deleting a null
    // pointer does nothing, so a first event needs no check.
    delete m_timers.take(key);
    auto *expiry = new QTimer(this);
    expiry->setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is up to 300 ms here.
    expiry->setTimerType(Qt::PreciseTimer);
    expiry->setInterval(kPeerTypingMs);
    connect(expiry, &QTimer::timeout, this, [this, chatId, userId] { peerStoppedTyping(chatId, userId); });
    expiry->start();
    m_timers.insert(key, expiry);
    // Creates an empty set for a chat in which nobody was typing yet.
    QSet<QString> &typers = m_typing[chatId];
    // The person is already shown as typing, so only the timer had to be renewed and no signal is
    // needed.
    if (typers.contains(userId))
        return;
    typers.insert(userId);
    emit changed();
}

void ChatsStore::onTypingStopped(const WsEvent &event)
{
    const JsonReader reader = readerOf(event);
    peerStoppedTyping(reader.string(u"chat_id"_s), reader.string(u"user_id"_s));
}

// The common end of a stop event and an expired timer. Whichever comes second finds nothing left
// to remove and sends no signal.
void ChatsStore::peerStoppedTyping(const QString &chatId, const QString &userId)
{
    if (QTimer *expiry = m_timers.take(typingTimerKey(chatId, userId)))
        expiry->deleteLater(); // it may be the timer whose timeout is running this
    // Uses find, not the index operator, so that a stop for an unknown chat doesn't add an empty
    // entry.
    const auto typers = m_typing.find(chatId);
    if (typers == m_typing.end() || !typers->remove(userId))
        return;
    emit changed();
}

void ChatsStore::onStickersUpdated(const WsEvent &)
{
    emit stickersUpdated();
}
