// Sending, read marks, self-destruct, reports and the key fingerprint.
#include "e2e/SecretChats.h"

#include "core/Async.h"
#include "core/Log.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eTransport.h"
#include "e2e/LocalSearch.h"
#include "e2e/OlmMachine.h"
#include "e2e/SecretPayload.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace SecretChatsSend {
const QString kSendArea = QStringLiteral("secret chats");
// Marks this fingerprint scheme; the same on every installation (18 bytes).
constexpr char kFingerprintTag[] = "KESTRANO-SECRET-FP";
// The subtraction leaves out the terminating zero that sizeof counts, so exactly 18 characters
// enter the hash. Changing the tag changes every fingerprint, and two devices with different tags
// would no longer show the same one.
static_assert(sizeof(kFingerprintTag) - 1 == 18);
constexpr qint64 kTypingEveryMs = 5000;
constexpr int kEvidenceCount = 50;
// Counted in UTF-16 code units, because QString::left cuts by them; a character outside the basic
// plane takes two.
constexpr int kEvidenceBodyUnits = 4096;

qint64 sendNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The typing throttle measures intervals, not wall time.
qint64 monotonicMs()
{
    // One clock for the whole process, started by the first call. Its values only mean something
    // as differences within one run, so they must not be stored.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The text in what follows the chat id directly, so it has to begin with a space.
std::logic_error chatStateError(const QString &chatId, const char *what)
{
    return std::logic_error(("secret chat " + chatId + what).toStdString());
}

// Decodes base64 written with or without its trailing padding: 43 characters gain one '=' and give
// 32 bytes. QByteArray::fromBase64 skips characters outside the alphabet by default, so a
// malformed key gives other bytes and not an error.
QByteArray keyBytes(const QString &key)
{
    QByteArray text = key.toLatin1();
    while (text.size() % 4 != 0)
        text.append('=');
    return QByteArray::fromBase64(text);
}
} // namespace SecretChatsSend

using namespace SecretChatsSend;

// Throws for an unknown chat as well as for one that is not ready. A caller that changes the
// result has to store it with saveChat, as setTtl does.
SecretChat SecretChats::readyChat(const QString &chatId) const
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready())
        throw chatStateError(chatId, " is not ready");
    return *c;
}

// Needs only a known peer device, not a ready chat; the stricter checks are up to the callers.
// Encrypting moves the session forward, so call this inside m_olm->batch, as sendDirect and
// sealOutbox do.
QJsonObject SecretChats::seal(const QString &chatId, const QJsonObject &payload)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->peerDeviceId())
        throw chatStateError(chatId, " has no peer");
    const QByteArray plaintext = SecretPayload::encode(payload);
    return QJsonObject{{QStringLiteral("device_id"), *c->peerDeviceId()},
                       {QStringLiteral("secret_chat_id"), chatId},
                       {QStringLiteral("content"), m_olm->encrypt(chatId, plaintext)}};
}

// Seals a single payload in a batch of its own, without going through m_outbox or the m_olm lock
// that send() uses.
QCoro::Task<> SecretChats::sendDirect(QString chatId, QJsonObject payload, std::optional<QString> pushHint)
{
    QJsonObject message;
    // The turned session is stored before its message leaves.
    m_olm->batch([&] { message = seal(chatId, payload); });
    co_await m_transport->sendSecret(payload.value(QStringLiteral("id")).toString(), QJsonArray{message},
                                     pushHint);
}

void SecretChats::sealOutbox()
{
    // Emptying the outbox first means each entry is sealed in one pass only; whatever is appended
    // later waits for the next pass.
    const QList<std::shared_ptr<Outgoing>> batch = std::exchange(m_outbox, {});
    try {
        m_olm->batch([&] {
            for (const std::shared_ptr<Outgoing> &out : batch) {
                // Caught per entry, so a chat without a peer fails its own message while the
                // others in the batch are still sealed and stored.
                try {
                    out->message = seal(out->chatId, out->payload);
                } catch (...) {
                    out->error = std::current_exception();
                }
                // Set after a failure too: sealed means handled, not successful. The waiting
                // send() then skips sealing and rethrows the entry's error.
                out->sealed = true;
            }
        });
    } catch (...) {
        // Not stored, so none of them may leave: each fails and may be sent
        // again.
        for (const std::shared_ptr<Outgoing> &out : batch) {
            // Entries that were encrypted successfully are cleared as well, because the session
            // state behind them was not kept. The batch's error replaces any error an entry had of
            // its own.
            out->message = QJsonObject();
            out->error = std::current_exception();
            out->sealed = true;
        }
    }
}

// Example: A, B and C are queued during a pull. When A gets the lock it seals all three; B and C
// later find their entry sealed and only transmit it. Failures of sealing or transport reach the
// caller as exceptions.
QCoro::Task<> SecretChats::send(QString chatId, QJsonObject payload, std::optional<QString> pushHint)
{
    // Sends queued behind one another (behind a pull, or several at once)
    // are encrypted together by the first of them to run, in one
    // transaction, and then leave one by one in their order.
    auto out = std::make_shared<Outgoing>(Outgoing{chatId, payload, {}, {}, false});
    // Appended before waiting for the lock, so that whichever send runs first can seal this entry
    // too.
    m_outbox.append(out);
    QPointer<SecretChats> self(this);
    co_await m_olm->locked<void>([this, self, out, pushHint]() -> QCoro::Task<> {
        // The object may be destroyed while this waits for the lock. self is tested first, so
        // m_shutDown is not read from a dead object.
        if (!self || m_shutDown)
            throw std::logic_error("secret chats are shut down");
        if (!out->sealed)
            sealOutbox();
        if (out->error)
            std::rethrow_exception(out->error);
        // Awaited inside the lock, which is what keeps the next queued message from overtaking
        // this one.
        co_await m_transport->sendSecret(out->payload.value(QStringLiteral("id")).toString(),
                                         QJsonArray{out->message}, pushHint);
    });
}

// Turns the outcome of send() into the message's stored state. A failed send is logged and does
// not reach the caller; it shows up as "failed", the state that retry() looks for.
QCoro::Task<> SecretChats::deliver(SecretMessage message, QJsonObject payload)
{
    QPointer<SecretChats> self(this);
    QString state = QStringLiteral("sent");
    try {
        co_await send(message.chatId(), payload);
    } catch (...) {
        logLine(kSendArea, QStringLiteral("send failed"), currentExceptionText());
        state = QStringLiteral("failed");
    }
    // The object may have gone or shut down during the send, so nothing of it is touched before
    // this check.
    if (!self || m_shutDown)
        co_return;
    message.set("state", state);
    // Read again after the wait, since the chat may have changed or been removed meanwhile. A
    // failed send counts as activity too.
    if (std::optional<SecretChat> c = chat(message.chatId())) {
        c->set("last_activity", sendNowMs());
        saveChat(*c);
    }
    saveMessage(message);
    notify();
}

QCoro::Task<> SecretChats::sendText(QString chatId, QString text)
{
    const SecretChat c = readyChat(chatId);
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("text"));
    payload.insert(QStringLiteral("body"), text);
    payload.insert(QStringLiteral("ttl_seconds"), c.ttl());
    // The row takes its id and timestamp from the payload, so both sides know the message by the
    // same id. Later edit, delete and read payloads refer to it through target_id.
    SecretMessage m =
        SecretMessage::create(payload.value(QStringLiteral("id")).toString(), chatId, true,
                              payload.value(QStringLiteral("ts")).toInteger(), QStringLiteral("text"));
    m.set("body", text);
    // The lifetime is copied into the message, so a later setTtl does not alter messages already
    // written.
    m.set("ttl", c.ttl());
    m.set("state", QStringLiteral("sending"));
    saveMessage(m);
    notify();
    co_await deliver(m, payload);
}

// The local text changes first and stays changed if sending fails; that failure goes to the
// caller. Anything but an own text message is ignored without an error.
QCoro::Task<> SecretChats::edit(QString chatId, QString messageId, QString text)
{
    readyChat(chatId);
    std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m || !m->out() || m->kind() != QLatin1String("text"))
        co_return;
    m->set("body", text);
    m->set("edited", true);
    saveMessage(*m);
    notify();
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("edit"));
    payload.insert(QStringLiteral("target_id"), messageId);
    payload.insert(QStringLiteral("body"), text);
    co_await send(chatId, payload);
}

// Works on messages of either direction. The local removal happens even if the chat is gone or not
// ready; the peer is told only when it is ready.
QCoro::Task<> SecretChats::deleteMessage(QString chatId, QString messageId)
{
    const std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m)
        co_return;
    removeMessage(*m);
    notify();
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready())
        co_return;
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("delete"));
    payload.insert(QStringLiteral("target_id"), messageId);
    co_await send(chatId, payload);
}

// Applies to messages written from now on. A value of 0 means no expiry, as markDisplayed and
// markPeerRead start a countdown only for a ttl above 0.
QCoro::Task<> SecretChats::setTtl(QString chatId, qint64 seconds)
{
    SecretChat c = readyChat(chatId);
    c.set("ttl", seconds);
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("ttl"));
    payload.insert(QStringLiteral("ttl_seconds"), seconds);
    saveChat(c);
    SecretMessage m =
        SecretMessage::create(payload.value(QStringLiteral("id")).toString(), chatId, true,
                              payload.value(QStringLiteral("ts")).toInteger(), QStringLiteral("ttl"));
    m.set("ttl", seconds);
    saveMessage(m);
    notify();
    co_await send(chatId, payload);
}

QCoro::Task<> SecretChats::screenshot(QString chatId)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready())
        co_return;
    const QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("screenshot"));
    saveMessage(SecretMessage::create(payload.value(QStringLiteral("id")).toString(), chatId, true,
                                      payload.value(QStringLiteral("ts")).toInteger(),
                                      QStringLiteral("screenshot")));
    notify();
    co_await send(chatId, payload);
}

QCoro::Task<> SecretChats::typing(QString chatId)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready())
        co_return;
    const qint64 now = monotonicMs();
    const auto last = m_lastTyping.constFind(chatId);
    if (last != m_lastTyping.cend() && now - *last < kTypingEveryMs)
        co_return;
    // Noted before the send, so calls made while it is under way are held back and a failed
    // attempt counts as well. After a mark at 10000, a call at 14999 is dropped and one at 15000
    // goes out.
    m_lastTyping.insert(chatId, now);
    try {
        co_await send(chatId, SecretPayload::build(chatId, QStringLiteral("typing")));
    } catch (...) {
        // A lost typing mark is not worth a word.
    }
}

// Stricter than the other sends: the chat must be ready and also have the status "active".
// Failures go to the caller.
QCoro::Task<> SecretChats::sendCall(QString chatId, QJsonObject call, std::optional<QString> pushHint)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready() || c->status() != QLatin1String("active"))
        throw chatStateError(chatId, " is not active");
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("call"));
    payload.insert(QStringLiteral("call"), call);
    co_await send(chatId, payload, pushHint);
}

// Handles both directions: an own failed message is sent again, and received media that did not
// arrive is fetched again. Any other state is left alone, so repeated calls do not start a second
// transfer.
QCoro::Task<> SecretChats::retry(QString chatId, QString messageId)
{
    std::optional<SecretMessage> m = message(chatId, messageId);
    const std::optional<SecretChat> c = chat(chatId);
    if (!m || !c)
        co_return;
    const QJsonObject media = m->media();
    const bool direct = media.value(QStringLiteral("direct")) == QJsonValue(true);
    if (m->out() && m->state() == QLatin1String("failed") && c->ready()) {
        m->set("state", QStringLiteral("sending"));
        saveMessage(*m);
        notify();
        if (m->kind() == QLatin1String("media")) {
            // A direct file is announced again (the peer fetches it over the
            // link); media through the server is uploaded (or only re-sent).
            if (direct)
                co_await announceDirect(chatId, messageId);
            else
                co_await uploadAndSend(chatId, messageId, std::nullopt);
            co_return;
        }
        // Built by hand from the stored message to keep its id, timestamp and ttl, so the retry is
        // the same message and not a new one.
        QJsonObject payload{{QStringLiteral("v"), 1},
                            {QStringLiteral("chat_id"), chatId},
                            {QStringLiteral("id"), m->id()},
                            {QStringLiteral("ts"), m->ts()},
                            {QStringLiteral("kind"), QStringLiteral("text")},
                            {QStringLiteral("body"), m->body().value_or(QString())},
                            {QStringLiteral("ttl_seconds"), m->ttl()}};
        // Taken from the raw JSON and added only when of the right type, so an absent field stays
        // absent in the payload.
        const QJsonValue entities = m->toJson().value(QStringLiteral("entities"));
        if (entities.isArray())
            payload.insert(QStringLiteral("entities"), entities);
        const QJsonValue replyTo = m->toJson().value(QStringLiteral("reply_to"));
        if (replyTo.isString())
            payload.insert(QStringLiteral("reply_to"), replyTo);
        co_await deliver(*m, payload);
    } else if (!m->out() && m->hasMedia() &&
               (media.value(QStringLiteral("state")) == QJsonValue("failed") ||
                media.value(QStringLiteral("state")) == QJsonValue("offered") ||
                media.value(QStringLiteral("state")) == QJsonValue("no_space"))) {
        m->setMediaState(direct ? QStringLiteral("waiting") : QStringLiteral("loading"));
        saveMessage(*m);
        notify();
        if (direct)
            emit directWaiting(chatId, messageId);
        else
            co_await download(chatId, messageId);
    }
}

QCoro::Task<> SecretChats::markDisplayed(QString chatId)
{
    if (!m_chats.contains(chatId))
        co_return;
    const qint64 now = sendNowMs();
    std::optional<QString> last;
    for (SecretMessage m : messages(chatId)) {
        // Messages already seen are skipped, so showing the chat again does not restart their
        // countdown.
        if (m.out() || m.seenAt())
            continue;
        m.set("seen_at", now);
        // ttl is in seconds and expires_at in milliseconds: a ttl of 30 sets the expiry 30000 ms
        // after now.
        if (m.ttl() > 0 && m.isContent())
            m.set("expires_at", now + m.ttl() * 1000);
        saveMessage(m);
        // Ends up as the last newly seen content message. One read mark for it is enough, because
        // markPeerRead covers everything up to the target's timestamp.
        if (m.isContent())
            last = m.id();
    }
    if (!last)
        co_return;
    scheduleSweep();
    notify();
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->ready())
        co_return;
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("read"));
    payload.insert(QStringLiteral("target_id"), *last);
    try {
        co_await send(chatId, payload);
    } catch (...) {
        // Only logged: the local countdown has already started and does not depend on the peer
        // getting the mark.
        logLine(kSendArea, QStringLiteral("read not sent"), currentExceptionText());
    }
}

// The countdown of own messages starts here, when the peer has read them. With a target at ts 200,
// own content at 100 and 200 is marked and 300 is left; messages already read keep their first
// expiry.
void SecretChats::markPeerRead(const QString &chatId, const SecretMessage &target)
{
    const qint64 now = sendNowMs();
    for (SecretMessage m : messages(chatId)) {
        if (!m.out() || m.read() || !m.isContent() || m.ts() > target.ts())
            continue;
        m.set("read", true);
        if (m.ttl() > 0)
            m.set("expires_at", now + m.ttl() * 1000);
        saveMessage(m);
    }
    // scheduleSweep reads the expiry times from the database, so it runs after the new ones are
    // committed.
    afterCommit([this] { scheduleSweep(); });
}

void SecretChats::removeMessage(const SecretMessage &message)
{
    SqlQuery(m_store->db(), "DELETE FROM secret_messages WHERE chat_id = ? AND id = ?")
        .bind(1, message.chatId())
        .bind(2, message.id())
        .run();
    m_search->forget(message.id());
    // A chat whose messages are not cached has nothing to update here.
    if (auto cached = m_messageCache.find(message.chatId()); cached != m_messageCache.end())
        cached->removeIf([id = message.id()](const SecretMessage &m) { return m.id() == id; });
    // The files go once the removal is stored: a page that does not commit
    // brings the message back, and its files with it.
    afterCommit([this, message] { dropMessageFiles(message); });
}

void SecretChats::dropMessageFiles(const SecretMessage &message)
{
    const QJsonObject media = message.media();
    if (media.value(QStringLiteral("path")).isString())
        deleteSealed(media.value(QStringLiteral("path")).toString());
    const QJsonValue thumbPath =
        media.value(QStringLiteral("thumb")).toObject().value(QStringLiteral("path"));
    if (thumbPath.isString())
        deleteSealed(thumbPath.toString());
    if (media.value(QStringLiteral("direct")) == QJsonValue(true) && message.out()) {
        try {
            QFile::remove(directPath(message.chatId(), message.id()));
        } catch (const std::invalid_argument &) {
            // An id that may not name a path has no file.
        }
    }
    // Emitted for every removed message, with or without files, and after the file removal.
    emit messageRemoved(message.chatId(), message.id());
}

// Arms the timer for the earliest expiry over all stored messages. Stopping it first means that no
// timer remains when nothing is due to expire.
void SecretChats::scheduleSweep()
{
    m_sweep.stop();
    if (m_shutDown || !m_store->isOpen())
        return;
    std::optional<qint64> earliest;
    SqlQuery rows(m_store->db(), "SELECT data FROM secret_messages");
    while (rows.next()) {
        const QJsonValue at =
            QJsonDocument::fromJson(rows.text(0).toUtf8()).object().value(QStringLiteral("expires_at"));
        if (at.isDouble() && (!earliest || at.toInteger() < *earliest))
            earliest = at.toInteger();
    }
    if (!earliest)
        return;
    // QTimer holds at most 2^31 - 1 ms; a later expiry fires then and
    // schedules again.
    const qint64 delay = std::clamp<qint64>(*earliest - sendNowMs(), 0, kMaxTimerMs);
    m_sweep.start(int(delay));
}

void SecretChats::expireNow()
{
    if (m_shutDown)
        return;
    // One time for the whole pass, so messages with the same expiry go together.
    const qint64 now = sendNowMs();
    bool removed = false;
    for (const QString &chatId : m_chats.keys()) {
        for (const SecretMessage &m : messages(chatId)) {
            if (m.expiresAt() && *m.expiresAt() <= now) {
                removeMessage(m);
                removed = true;
            }
        }
    }
    if (removed) {
        // Expired rows must not live on in the write-ahead log.
        m_store->checkpoint();
        notify();
    }
    // Runs even if nothing was removed, as after a timer that was cut short by its limit.
    scheduleSweep();
}

QCoro::Task<> SecretChats::report(QString chatId, QString reason, std::optional<QString> details)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c)
        throw std::logic_error(("no secret chat " + chatId).toStdString());
    QList<SecretMessage> texts = messages(chatId);
    // Also guarantees that body() holds a value where it is dereferenced below.
    texts.removeIf([](const SecretMessage &m) {
        return m.kind() != QLatin1String("text") || m.body().value_or(QString()).isEmpty();
    });
    // Keeps the end of the list: of 120 texts, mid(70) leaves the last 50.
    if (texts.size() > kEvidenceCount)
        texts = texts.mid(texts.size() - kEvidenceCount);
    QJsonArray evidence;
    for (const SecretMessage &m : texts) {
        // The evidence carries readable message text from both sides, with the sender told from
        // the message's direction.
        evidence.append(QJsonObject{{QStringLiteral("id"), m.id()},
                                    {QStringLiteral("sent_at"), m.ts()},
                                    {QStringLiteral("from_user_id"), m.out() ? m_userId : c->peerId()},
                                    {QStringLiteral("kind"), m.kind()},
                                    {QStringLiteral("body"), m.body()->left(kEvidenceBodyUnits)}});
    }
    co_await m_transport->reportSecretChat(chatId, reason, details, evidence);
}

// Empty until the peer's key is known.
std::optional<QByteArray> SecretChats::fingerprint(const QString &chatId) const
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c || !c->peerEd())
        return std::nullopt;
    return secretFingerprint(ownEd25519(), *c->peerEd(), chatId);
}

// Gives the same 32 raw bytes whichever key is passed first, so both sides can compare them
// although each passes its own key as keyA.
QByteArray SecretChats::secretFingerprint(const QString &keyA, const QString &keyB, const QString &chatId)
{
    const QByteArray a = keyBytes(keyA);
    const QByteArray b = keyBytes(keyB);
    // Byte order, so both devices put the same key first; when one is a
    // prefix of the other, a goes first.
    bool aFirst = true;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) {
            // Compared as unsigned, since char may be signed: 0x80 would otherwise sort before
            // 0x7f on some platforms and the two devices could disagree.
            aFirst = quint8(a[i]) < quint8(b[i]);
            break;
        }
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(kFingerprintTag, sizeof(kFingerprintTag) - 1));
    hash.addData(aFirst ? a : b);
    hash.addData(aFirst ? b : a);
    // Including the chat id gives the same pair of keys a different fingerprint in each chat.
    hash.addData(chatId.toUtf8());
    return hash.result();
}
