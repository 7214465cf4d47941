// The receive path: the to-device queue, decrypted and applied page by page.
#include "e2e/SecretChats.h"

#include "core/Async.h"
#include "core/Log.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eTransport.h"
#include "e2e/LocalSearch.h"
#include "e2e/OlmMachine.h"
#include "e2e/SecretMismatch.h"
#include "e2e/SecretPayload.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <stdexcept>

namespace SecretChatsReceive {
const QString kReceiveArea = QStringLiteral("secret chats");
constexpr qint64 kTypingMs = 6000;
// Compared in applyCall with the time the peer wrote into the invite, so one that waited in the
// queue for longer raises no call.
constexpr qint64 kInviteMaxAgeMs = 45000;

qint64 receiveNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// "ttl_seconds" as an integer (0 when absent); a value of another type fails
// the payload.
qint64 ttlOf(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("ttl_seconds"));
    if (value.isUndefined() || value.isNull())
        return 0;
    if (!value.isDouble())
        throw std::invalid_argument("ttl_seconds is not a number");
    // A fraction is cut off: 30.9 gives 30.
    return qint64(value.toDouble());
}

// A string member, "" when absent; another type fails the payload.
QString bodyOf(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("body"));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw std::invalid_argument("body is not a string");
    return value.toString();
}

// Absent entities become an explicit null, which on an edit replaces the old list; another type
// fails the payload.
QJsonValue entitiesOf(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("entities"));
    if (value.isUndefined() || value.isNull())
        return QJsonValue::Null;
    if (!value.isArray())
        throw std::invalid_argument("entities are not a list");
    return value;
}

// Milder than bodyOf: a value of the wrong type counts as absent and does not fail the payload.
QJsonValue textOrNull(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value : QJsonValue(QJsonValue::Null);
}
} // namespace SecretChatsReceive

using namespace SecretChatsReceive;

// Runs the whole pull under the Olm machine's lock and gives it three steps: prepare fetches
// missing peer keys for a page, handle applies one entry, and the last puts memory back when a
// page is undone. Listeners get one refresh at the end, after the lock is released.
QCoro::Task<> SecretChats::pull()
{
    if (m_shutDown)
        co_return;
    QPointer<SecretChats> self(this);
    OlmMachine *olm = m_olm.get();
    co_await olm->locked<void>([this, self, olm]() -> QCoro::Task<> {
        // Asked again, since the engine may have gone or shut down while this waited for the lock.
        if (!self || m_shutDown)
            co_return;
        co_await olm->pull(
            [this](QList<QJsonObject> page) {
                // The incoming call lives in memory only, so it is noted before each page;
                // reloading from the database could not bring it back.
                m_callBeforePage = m_incomingCall;
                return prepare(std::move(page));
            },
            [this](const QJsonObject &raw, FollowUps &followUps) {
                // Set only while handle runs, so that afterCommit adds to this entry's follow-ups.
                // It must be cleared on a throw as well, or a later afterCommit would write
                // through a pointer to a list that may be gone.
                m_pageEffects = &followUps;
                try {
                    handle(raw, followUps);
                } catch (...) {
                    m_pageEffects = nullptr;
                    throw;
                }
                m_pageEffects = nullptr;
            },
            [this] {
                // Memory goes back to what the database holds.
                loadChats();
                // Cached lists may already contain messages of the undone page; dropped, they no
                // longer show them.
                m_messageCache.clear();
                m_incomingCall = m_callBeforePage;
            });
    });
    if (self)
        notify();
}

// Does the awaiting work ahead of handle, which is a plain function and can't wait for the
// network.
QCoro::Task<> SecretChats::prepare(QList<QJsonObject> page)
{
    // A chat's peer keys are fetched once, while they are unknown: the first
    // verified device of the peer that writes to the chat is pinned, and keys
    // the directory gives later are never taken over the pinned ones.
    QPointer<SecretChats> self(this);
    for (const QJsonObject &raw : page) {
        if (!self || m_shutDown)
            co_return;
        // Looked up anew for each entry, so keys pinned for an earlier entry of the same page
        // spare the later ones a fetch.
        const std::optional<SecretChat> c = chat(raw.value(QStringLiteral("secret_chat_id")).toString());
        if (!c || c->peerCurve())
            continue;
        const QJsonValue sender = raw.value(QStringLiteral("sender_device_id"));
        // Keys are fetched only for a sender that is the chat's peer and, where the chat already
        // names a device, exactly that device.
        if (!sender.isString() || (c->peerDeviceId() && *c->peerDeviceId() != sender.toString()) ||
            raw.value(QStringLiteral("sender_user_id")).toString() != c->peerId())
            continue;
        try {
            co_await fetchPeerKeys(c->id(), sender.toString());
        } catch (const std::logic_error &e) {
            // Only logic errors are passed over, which leaves the chat without keys and makes
            // handle drop its entries. Other exceptions leave prepare and reach the pull.
            logLine(kReceiveArea + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        }
    }
}

// Takes one queue entry through the checks of its sender, decryption, decoding and the replay
// test, then applies it and saves the chat. A return drops the entry; a throw goes back to the
// pull, so malformed content fails here while entries for unknown chats pass quietly.
void SecretChats::handle(const QJsonObject &raw, FollowUps &followUps)
{
    if (m_shutDown || raw.value(QStringLiteral("type")).toString() != QLatin1String("secret.v1"))
        return;
    const QString chatId = raw.value(QStringLiteral("secret_chat_id")).toString();
    auto found = m_chats.find(chatId);
    if (found == m_chats.end() || !found->peerCurve())
        return;
    const QJsonValue contentValue = raw.value(QStringLiteral("content"));
    if (!contentValue.isObject())
        throw std::invalid_argument("content is not an object");
    const QJsonObject content = contentValue.toObject();
    // Compared as JSON values, so a missing member or one of another type never equals the pinned
    // text. Both the device and its key have to match before anything is decrypted.
    if (raw.value(QStringLiteral("sender_device_id")) !=
            QJsonValue(found->peerDeviceId().value_or(QString())) ||
        content.value(QStringLiteral("sender_key")) != QJsonValue(*found->peerCurve())) {
        // The pinned keys stay; the peer writing from another device (a
        // reinstall) is told in the chat instead of vanishing unread.
        if (raw.value(QStringLiteral("sender_user_id")) == QJsonValue(found->peerId()))
            noteNewPeerDevice(chatId);
        return;
    }
    const QJsonValue cipherValue = content.value(QStringLiteral("ciphertext"));
    if (!cipherValue.isObject())
        throw std::invalid_argument("ciphertext is not an object");
    const QJsonObject ciphertext = cipherValue.toObject();
    const QJsonValue type = ciphertext.value(QStringLiteral("type"));
    const QJsonValue body = ciphertext.value(QStringLiteral("body"));
    if (!type.isDouble() || !body.isString())
        throw std::invalid_argument("ciphertext has no type or body");

    const OlmMachine::Decrypted opened =
        m_olm->decrypt(chatId, *found->peerCurve(), int(type.toInteger()), body.toString());
    if (opened.replay) {
        logLine(kReceiveArea + QStringLiteral(": repeated first message dropped in ") + chatId);
        return;
    }
    const std::optional<QByteArray> &plaintext = opened.plaintext;
    if (!plaintext) {
        // Named after the queue entry, for example "undecryptable-17" for entry 17, so handling
        // the same entry twice gives the same message and not a second line.
        SecretMessage placeholder = SecretMessage::create(
            QStringLiteral("undecryptable-%1").arg(raw.value(QStringLiteral("id")).toInteger()), chatId,
            false, receiveNowMs(), QStringLiteral("undecryptable"));
        saveMessage(placeholder);
        return;
    }
    QJsonObject payload;
    try {
        payload = SecretPayload::decode(*plaintext, chatId);
    } catch (const SecretMismatch &mismatch) {
        // Only a mismatch is dropped with a log line; another decoding error leaves handle.
        logLine(kReceiveArea + QStringLiteral(": dropped from ") + chatId + QStringLiteral(": ") +
                mismatch.reason());
        return;
    }
    // The payload's own id is known only after decoding, so this second replay test stands here,
    // before the chat is changed.
    if (m_olm->replayed(chatId, payload.value(QStringLiteral("id")).toString()))
        return;
    // Changes are gathered on a copy, which apply also alters, and saved once at the end.
    SecretChat updated = m_chats.value(chatId);
    if (!updated.ready() || updated.status() != QLatin1String("active")) {
        // Any valid payload from the pinned device completes the exchange.
        updated.set("ready", true);
        updated.set("status", QStringLiteral("active"));
    }
    // A payload of any kind ends the typing mark, in the copy and in the live chat alike; a
    // "typing" payload sets it again in apply.
    updated.setTypingUntil(std::nullopt);
    m_chats[chatId].setTypingUntil(std::nullopt);
    const QString kind = payload.value(QStringLiteral("kind")).toString();
    // These kinds leave no message in the chat, so they don't count as activity.
    if (kind != QLatin1String("typing") && kind != QLatin1String("call") && kind != QLatin1String("xfer"))
        updated.set("last_activity", receiveNowMs());
    apply(updated, payload, followUps);
    // Must follow apply, which may have changed the chat's timer or typing mark on this copy.
    if (m_chats.contains(chatId))
        saveChat(updated);
}

void SecretChats::noteNewPeerDevice(const QString &chatId)
{
    // One line per chat, however many messages the new device sends.
    const QString id = QStringLiteral("new-device");
    if (message(chatId, id))
        return;
    saveMessage(SecretMessage::create(id, chatId, false, receiveNowMs(), QStringLiteral("new_device")));
}

// Applies a decoded payload by its kind. Changes to messages are written at once, while signals,
// timers, downloads and the wiping of a chat are put into followUps. An unknown kind changes no
// message.
void SecretChats::apply(SecretChat &chat, const QJsonObject &payload, FollowUps &followUps)
{
    const QString chatId = chat.id();
    const QString kind = payload.value(QStringLiteral("kind")).toString();
    const QString id = payload.value(QStringLiteral("id")).toString();
    const qint64 ts = payload.value(QStringLiteral("ts")).toInteger();
    const QJsonValue targetId = payload.value(QStringLiteral("target_id"));
    // The target is looked up in this chat only, so an id from another chat finds nothing.
    const std::optional<SecretMessage> target =
        targetId.isString() ? message(chatId, targetId.toString()) : std::nullopt;

    if (kind == QLatin1String("text")) {
        SecretMessage m = SecretMessage::create(id, chatId, false, ts, kind);
        m.set("body", bodyOf(payload));
        m.set("entities", entitiesOf(payload));
        m.set("reply_to", textOrNull(payload, "reply_to"));
        m.set("ttl", ttlOf(payload));
        saveMessage(m);
    } else if (kind == QLatin1String("media")) {
        applyMedia(chat, payload, followUps);
    } else if (kind == QLatin1String("edit")) {
        // The peer can edit only its own messages, and no service lines. The copy keeps its id and
        // time, so the message stays at its place in the chat.
        if (target && !target->out() && !target->isService()) {
            SecretMessage m = *target;
            m.set("body", bodyOf(payload));
            m.set("entities", entitiesOf(payload));
            m.set("edited", true);
            saveMessage(m);
        }
    } else if (kind == QLatin1String("delete")) {
        // Unlike an edit, a deletion applies to messages of either side. A target that is already
        // gone is no error.
        if (target)
            removeMessage(*target);
    } else if (kind == QLatin1String("read")) {
        // Only a message sent from here can be read by the peer.
        if (target && target->out())
            markPeerRead(chatId, *target);
    } else if (kind == QLatin1String("typing")) {
        const qint64 until = receiveNowMs() + kTypingMs;
        // Set in both places: the live chat shows the mark at once, and the copy would otherwise
        // carry the cleared one when handle saves it.
        chat.setTypingUntil(until);
        m_chats[chatId].setTypingUntil(until);
        QPointer<SecretChats> self(this);
        followUps.append([self]() -> QCoro::Task<> {
            if (!self)
                co_return;
            // A coarse timer may fire up to 5 % early, while the mark still
            // shows: listeners would not hear of its end.
            QTimer::singleShot(int(kTypingMs), Qt::PreciseTimer, self.data(), [self] {
                if (self)
                    self->notify();
            });
            co_return;
        });
    } else if (kind == QLatin1String("ttl")) {
        const qint64 ttl = ttlOf(payload);
        // The new timer counts for what is sent from now on, as sendMedia takes it from the chat;
        // messages already stored keep theirs. The line saved below shows the change in the chat.
        chat.set("ttl", ttl);
        SecretMessage m = SecretMessage::create(id, chatId, false, ts, kind);
        m.set("ttl", ttl);
        saveMessage(m);
    } else if (kind == QLatin1String("screenshot")) {
        saveMessage(SecretMessage::create(id, chatId, false, ts, kind));
    } else if (kind == QLatin1String("close")) {
        QPointer<SecretChats> self(this);
        // The wipe waits for the follow-ups because handle still looks the chat up and saves it
        // after apply returns.
        followUps.append([self, chatId]() -> QCoro::Task<> {
            if (self && !self->m_shutDown)
                self->wipeChat(chatId);
            co_return;
        });
    } else if (kind == QLatin1String("call")) {
        applyCall(chat, payload);
    } else if (kind == QLatin1String("xfer")) {
        const QJsonValue xfer = payload.value(QStringLiteral("xfer"));
        if (!xfer.isObject())
            return;
        QPointer<SecretChats> self(this);
        // Passed on as a signal and stored nowhere. The object is captured by value, since the
        // payload may be gone when the follow-up runs.
        followUps.append([self, chatId, xfer = xfer.toObject()]() -> QCoro::Task<> {
            if (self && !self->m_shutDown)
                emit self->xferReceived(chatId, xfer);
            co_return;
        });
    }
    // "hello" did its work when the payload was accepted.
}

// Stores the arriving message first and then chooses what follows by its state: nothing for
// "too_large" and "offered", the directWaiting signal for a direct file, a download otherwise.
void SecretChats::applyMedia(SecretChat &chat, const QJsonObject &payload, FollowUps &followUps)
{
    const QJsonObject m = payload.value(QStringLiteral("media")).toObject();
    const bool direct = m.value(QStringLiteral("direct")) == QJsonValue(true);
    auto isText = [&m](const char *key) { return m.value(QLatin1String(key)).isString(); };
    // Without the three encryption members the file could not be opened, so the payload leaves no
    // message. "media_id" may be absent for a direct file only, as that is not fetched from the
    // server.
    if (!payload.value(QStringLiteral("media")).isObject() || !(isText("media_id") || direct) ||
        !isText("key") || !isText("iv") || !isText("sha256"))
        return;
    const QString state = arrivalState(m);
    const bool fetchedLater = state == QLatin1String("too_large") || state == QLatin1String("offered");
    QJsonObject record;
    // Only listed members are taken over. "path" and "state" have local meaning: a "path" from the
    // payload would be taken for a file on this device, and in a thumbnail it would make download
    // skip the fetch.
    for (const char *key : {"media_id", "mime", "size", "name", "w", "h", "duration_ms", "waveform", "key",
                            "iv", "sha256", "direct"}) {
        const QJsonValue value = m.value(QLatin1String(key));
        if (!value.isUndefined())
            record.insert(QLatin1String(key), value);
    }
    const QJsonObject thumb = m.value(QStringLiteral("thumb")).toObject();
    // An incomplete thumbnail is left out and the message is kept without one.
    if (thumb.value(QStringLiteral("media_id")).isString() && thumb.value(QStringLiteral("key")).isString() &&
        thumb.value(QStringLiteral("iv")).isString() && thumb.value(QStringLiteral("sha256")).isString()) {
        QJsonObject kept;
        for (const char *key : {"media_id", "key", "iv", "sha256", "w", "h"}) {
            const QJsonValue value = thumb.value(QLatin1String(key));
            if (!value.isUndefined())
                kept.insert(QLatin1String(key), value);
        }
        record.insert(QStringLiteral("thumb"), kept);
    }
    record.insert(QStringLiteral("state"), state);
    const QString id = payload.value(QStringLiteral("id")).toString();
    SecretMessage message = SecretMessage::create(
        id, chat.id(), false, payload.value(QStringLiteral("ts")).toInteger(), QStringLiteral("media"));
    message.set("media", record);
    const QJsonValue caption = payload.value(QStringLiteral("body"));
    message.set("body", caption.isString() ? caption : QJsonValue(QJsonValue::Null));
    message.set("reply_to", textOrNull(payload, "reply_to"));
    message.set("ttl", ttlOf(payload));
    saveMessage(message);
    // Covers an oversized direct file too, because arrivalState judges the size before the route.
    if (fetchedLater)
        return;
    QPointer<SecretChats> self(this);
    const QString chatId = chat.id();
    if (direct) {
        followUps.append([self, chatId, id]() -> QCoro::Task<> {
            if (self && !self->m_shutDown)
                emit self->directWaiting(chatId, id);
            co_return;
        });
        return;
    }
    // The download reads the message back by id, so it relies on the save above. Its failures end
    // up in the message's state.
    followUps.append([self, chatId, id]() -> QCoro::Task<> {
        if (self)
            co_await self->download(chatId, id);
    });
}

// The order of the tests matters: a bad size wins over everything, and a direct file waits for its
// link however large it is within the limit, so only files on the server can become "offered".
QString SecretChats::arrivalState(const QJsonObject &media)
{
    // A negative size would read as "no limit" to the download: it is
    // refused like a missing one.
    const QJsonValue size = media.value(QStringLiteral("size"));
    const qint64 bytes = size.toInteger(-1);
    // A missing size, a text and 10.5 all give -1 from toInteger and are refused. The comparison
    // as doubles lets only whole numbers through.
    if (!size.isDouble() || double(bytes) != size.toDouble() || bytes < 0 || bytes > kMaxSecretFileBytes)
        return QStringLiteral("too_large");
    if (media.value(QStringLiteral("direct")) == QJsonValue(true))
        return QStringLiteral("waiting");
    // A large file is not fetched unasked: it would take three times its
    // size on the disk while it arrives.
    if (bytes > kOfferAboveBytes)
        return QStringLiteral("offered");
    return QStringLiteral("loading");
}

// Keeps at most one incoming call and passes each accepted action on as a signal. Nothing is
// stored in the database, so the state lasts only as long as the engine.
void SecretChats::applyCall(const SecretChat &chat, const QJsonObject &payload)
{
    const QJsonValue callValue = payload.value(QStringLiteral("call"));
    const QJsonObject call = callValue.toObject();
    const QJsonValue callId = call.value(QStringLiteral("call_id"));
    const QJsonValue action = call.value(QStringLiteral("action"));
    if (!callValue.isObject() || !callId.isString() || callId.toString().isEmpty() || !action.isString())
        return;
    const QString what = action.toString();
    if (what == QLatin1String("invite")) {
        // An invite written 50 seconds ago gives 50000 > 45000 and ends here, with neither a call
        // shown nor a signal raised.
        if (receiveNowMs() - payload.value(QStringLiteral("ts")).toInteger() > kInviteMaxAgeMs)
            return;
        // A newer invite takes the place of one still held.
        m_incomingCall = SecretIncomingCall{chat.id(), callId.toString(),
                                            call.value(QStringLiteral("video")) == QJsonValue(true)};
        afterCommit([this] { notify(); });
    } else if (what == QLatin1String("hangup") || what == QLatin1String("reject") ||
               what == QLatin1String("busy") || what == QLatin1String("accept")) {
        // Only the held call's own id clears it, so a late "hangup" for an earlier call leaves the
        // present one alone.
        if (m_incomingCall && m_incomingCall->callId == callId.toString()) {
            m_incomingCall.reset();
            afterCommit([this] { notify(); });
        }
    }
    // Queued after the refresh above, so listeners hear of the changed state first. Actions not
    // named above are passed on as well, and the data is captured by value because the payload may
    // not outlive the entry.
    afterCommit([this, signal = SecretCallSignal{chat.id(), callId.toString(), what, call}] {
        if (!m_shutDown)
            emit callSignal(signal);
    });
}

// While an entry is being handled the effect joins its follow-ups; otherwise it runs at once. This
// lets applyCall use the same call in either case.
void SecretChats::afterCommit(std::function<void()> effect)
{
    if (!m_pageEffects) {
        effect();
        return;
    }
    QPointer<SecretChats> self(this);
    // The effects hold a bare this, so they may run only after the pointer has shown that the
    // engine still exists.
    m_pageEffects->append([self, effect = std::move(effect)]() -> QCoro::Task<> {
        if (self)
            effect();
        co_return;
    });
}

// Writes the message in three places that must agree: the table, the cached list of its chat if
// there is one, and the search index for texts. A row with the same key is replaced, so this
// serves for new and changed messages alike.
void SecretChats::saveMessage(const SecretMessage &message)
{
    // A chat that is gone takes no more rows, even if a coroutine begun earlier still saves to it.
    if (m_shutDown || !m_chats.contains(message.chatId()))
        return;
    SqlQuery(m_store->db(),
             "INSERT OR REPLACE INTO secret_messages (chat_id, id, ts, data) VALUES (?, ?, ?, ?)")
        .bind(1, message.chatId())
        .bind(2, message.id())
        .bind(3, message.ts())
        .bind(4, QString::fromUtf8(QJsonDocument(message.toJson()).toJson(QJsonDocument::Compact)))
        .run();
    // The chat's read list follows the write in place (kept in the table's
    // order, by time then id), so a change never makes the next read load
    // and parse the whole chat again.
    if (auto cached = m_messageCache.find(message.chatId()); cached != m_messageCache.end()) {
        QList<SecretMessage> &list = *cached;
        const QString id = message.id();
        const QByteArray key = id.toUtf8();
        const qint64 ts = message.ts();
        // Equal times are ordered by the UTF-8 bytes of the id. QString's own comparison goes by
        // UTF-16 units and can order characters beyond U+FFFF differently.
        const auto goesBefore = [&key](qint64 at, const SecretMessage &m) {
            return at < m.ts() || (at == m.ts() && key < m.id().toUtf8());
        };
        // The search ends just behind an entry with the same time and id. With (10, a) and (20, b)
        // in the list, saving (20, b) again gives the end, and the entry before it is the one to
        // replace.
        auto place = std::upper_bound(list.begin(), list.end(), ts, goesBefore);
        if (place != list.begin() && std::prev(place)->id() == id) {
            *std::prev(place) = message; // an update that kept its time keeps its place
        } else {
            // Reached by a new message or one whose time changed. The old entry has to go first,
            // and the place is searched again because removing shifts the list and invalidates the
            // iterator.
            list.removeIf([&id](const SecretMessage &m) { return m.id() == id; });
            place = std::upper_bound(list.begin(), list.end(), ts, goesBefore);
            list.insert(place, message);
        }
    }
    // One index row per text with words in it: a text edited down to nothing
    // takes its old words out of the index.
    if (message.kind() != QLatin1String("text"))
        return;
    // A caption never gets this far, as media messages have returned above; only bodies of kind
    // "text" are indexed.
    const std::optional<QString> body = message.body();
    if (body && !body->isEmpty())
        m_search->index(message.id(), message.chatId(), *body);
    else
        m_search->forget(message.id());
}
