/*
 * Holds the account and a per-chat session cache in memory, with their pickles in the store as the
 * lasting state. encrypt() and decrypt() take a session from the cache, turn it and hand it to
 * saveSession(), which writes at once or, while batch() runs, only marks it. batch() writes the
 * marked states inside its transaction and goes back to the stored ones after a failure. pull()
 * applies each page in such a batch and acknowledges it after the commit, while
 * ensureKeysUploaded() and replenish() keep the server stocked with keys.
 */
#include "e2e/OlmMachine.h"

#include "core/Async.h"
#include "core/Log.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/E2eTransport.h"
#include "e2e/SecretPayload.h"
#include "e2e/SqlQuery.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace OlmMachineText {
QString machineText(const std::string &text)
{
    return QString::fromStdString(text);
}

qint64 machineNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace OlmMachineText

using namespace OlmMachineText;

// The identity is read from the member m_account, because the parameter has been moved from by
// then; this needs m_account declared before m_identity.
OlmMachine::OlmMachine(QString deviceId, E2eStore &store, E2eTransport &transport, QString userId,
                       kolm::Account account)
    : m_deviceId(std::move(deviceId)), m_userId(std::move(userId)), m_store(store), m_transport(transport),
      m_account(std::move(account)), m_identity(m_account.identityKeys())
{
}

std::unique_ptr<OlmMachine> OlmMachine::open(const QString &deviceId, E2eStore &store,
                                             E2eTransport &transport, const QString &userId)
{
    const QString owner = userId + QLatin1Char('/') + deviceId;
    const std::optional<QString> storedOwner = store.getKv(QStringLiteral("owner"));
    // Checked before the account is unpickled or anything is written, so a store of another user
    // or device is left as it was.
    if (storedOwner && *storedOwner != owner)
        throw E2eStoreException(QStringLiteral("store belongs to another device"));
    const std::string key = store.pickleKey().toStdString();
    const std::optional<QString> pickle = store.getKv(QStringLiteral("account"));
    const bool fresh = !pickle;
    kolm::Account account =
        fresh ? kolm::Account::create() : kolm::Account::fromPickle(pickle->toStdString(), key);
    std::unique_ptr<OlmMachine> machine(new OlmMachine(deviceId, store, transport, userId, account));
    if (fresh) {
        // Owner and account are stored together: a failure between the two leaves neither, and the
        // next open() starts as fresh again.
        store.transaction([&] {
            store.setKv(QStringLiteral("owner"), owner);
            machine->saveAccount();
        });
    }
    return machine;
}

std::string OlmMachine::pickleKey() const
{
    return m_store.pickleKey().toStdString();
}

void OlmMachine::saveAccount()
{
    // Inside a batch only a mark is set; flushBatch() pickles the account once, in its final
    // state.
    if (m_batching) {
        m_accountUnsaved = true;
        return;
    }
    m_store.setKv(QStringLiteral("account"), machineText(m_account.pickle(pickleKey())));
}

QJsonObject OlmMachine::deviceKeys() const
{
    const QJsonArray algorithms{QStringLiteral("olm.v1")};
    const QString curve = machineText(m_identity.curve25519);
    const QString ed = machineText(m_identity.ed25519);
    // The signature covers the same algorithms, ids and keys that the document below carries, so a
    // change to one has to be made in both.
    const QByteArray input = SecretPayload::deviceSigningInput(algorithms, curve, m_deviceId, ed, m_userId);
    return QJsonObject{
        {QStringLiteral("user_id"), m_userId},
        {QStringLiteral("device_id"), m_deviceId},
        {QStringLiteral("algorithms"), algorithms},
        {QStringLiteral("keys"),
         QJsonObject{{QStringLiteral("curve25519"), curve}, {QStringLiteral("ed25519"), ed}}},
        {QStringLiteral("signatures"),
         QJsonObject{{QStringLiteral("device"), machineText(m_account.sign(input.toStdString()))},
                     {QStringLiteral("master"), QJsonValue::Null}}}};
}

QCoro::Task<> OlmMachine::ensureKeysUploaded()
{
    // The device keys are sent until one upload has succeeded. The flag is set only after the
    // answer, so a failed upload sends them again; later calls upload an empty body and use just
    // the answer's counts.
    const bool first = !m_store.getKv(QStringLiteral("keys_uploaded"));
    QJsonObject body;
    if (first)
        body.insert(QStringLiteral("device_keys"), deviceKeys());
    const QJsonObject answer = co_await m_transport.uploadKeys(body);
    if (first)
        m_store.setKv(QStringLiteral("keys_uploaded"), QStringLiteral("1"));
    co_await replenish(answer);
}

QCoro::Task<> OlmMachine::replenish(QJsonObject answer)
{
    const QJsonValue countValue = answer.value(QStringLiteral("one_time_key_count"));
    // A count below zero is none a server can hold; taken as it stands it
    // would ask the account for billions of keys.
    const qint64 count = countValue.isDouble() ? std::max<qint64>(0, countValue.toInteger()) : 0;
    const QJsonValue presentValue = answer.value(QStringLiteral("fallback_key_present"));
    // An answer without the flag counts as "present", so a missing field alone does not force a
    // new fallback key.
    const bool present = presentValue.isBool() ? presentValue.toBool() : true;

    const qint64 unpublished = qint64(m_account.oneTimeKeys().size());
    // Keys left over from a failed upload count towards the target. With 20 on the server and 5
    // unpublished, 50 - 20 - 5 = 25 are generated; with 10 and 40, none are, but the 40 are still
    // uploaded below.
    const qint64 missing = kOneTimeKeysOnServer - count - unpublished;
    if (missing > 0)
        m_account.generateOneTimeKeys(std::uint32_t(missing));

    bool ok = false;
    const std::optional<QString> rotatedText = m_store.getKv(QStringLiteral("fallback_at"));
    const qint64 rotatedAt = rotatedText ? rotatedText->toLongLong(&ok) : 0;
    // A new fallback key is made when the server holds none, when the one-time keys have run out,
    // when no readable time is stored, or when more than 604800000 ms (seven days) have passed
    // since the last one.
    if (!present || count == 0 || !ok || machineNowMs() - rotatedAt > kFallbackRotationMs) {
        m_account.forgetFallbackKey();
        m_account.generateFallbackKey();
        m_store.setKv(QStringLiteral("fallback_at"), QString::number(machineNowMs()));
    }
    // Saved before any upload, so generated keys survive a failed one.
    saveAccount();

    const std::vector<kolm::OneTimeKey> keys = m_account.oneTimeKeys();
    const std::optional<kolm::OneTimeKey> fallback = m_account.fallbackKey();
    if (keys.empty() && !fallback)
        co_return;
    // The first round runs even without one-time keys, so a fallback key alone is still uploaded.
    // 120 keys would go as 0 to 99 and 100 to 119, with the fallback key in the first body only.
    for (std::size_t offset = 0; offset == 0 || offset < keys.size(); offset += kUploadBatch) {
        QJsonObject body;
        QJsonObject batch;
        for (std::size_t i = offset; i < std::min(keys.size(), offset + kUploadBatch); ++i)
            batch.insert(machineText(keys[i].keyId), machineText(keys[i].key));
        if (!batch.isEmpty())
            body.insert(QStringLiteral("one_time_keys"), batch);
        if (offset == 0 && fallback)
            body.insert(QStringLiteral("fallback_key"),
                        QJsonObject{{machineText(fallback->keyId), machineText(fallback->key)}});
        co_await m_transport.uploadKeys(body);
    }
    // Reached only when every upload succeeded. After a failure the keys stay unpublished, and the
    // next replenish() sends them again, including batches that had already gone through.
    m_account.markKeysAsPublished();
    saveAccount();
}

// Loads a chat's sessions once, the last used first, and caches even an empty list. The reference
// points into m_sessions, so it must not be kept while another chat is loaded or the cache is
// cleared.
QList<OlmMachine::CachedSession> &OlmMachine::sessionsOf(const QString &chatId)
{
    auto it = m_sessions.find(chatId);
    if (it != m_sessions.end())
        return *it;
    QList<CachedSession> list;
    SqlQuery query(m_store.db(),
                   "SELECT session_id, pickle FROM olm_sessions WHERE chat_id = ? ORDER BY last_used DESC");
    query.bind(1, chatId);
    while (query.next())
        list.append({query.text(0), kolm::Session::fromPickle(query.text(1).toStdString(), pickleKey())});
    return *m_sessions.insert(chatId, list);
}

qint64 OlmMachine::useStamp()
{
    // The stamp rises even when the clock stands still or goes back: after 1000, a clock at 1000
    // gives 1001, and a clock at 900 then gives 1002.
    m_lastStamp = std::max(machineNowMs(), m_lastStamp + 1);
    return m_lastStamp;
}

void OlmMachine::saveSession(const QString &chatId, kolm::Session session)
{
    const QString id = machineText(session.sessionId());
    QList<CachedSession> &list = sessionsOf(chatId);
    // The older state with the same id is taken out before the new one goes to the front, so each
    // session is listed once and encrypt() finds the last used one first.
    list.removeIf([&](const CachedSession &s) { return s.id == id; });
    list.prepend({id, session});
    const qint64 stamp = useStamp();
    // The entry is keyed by session id, so a session turned five times in a batch leaves one entry
    // with its latest stamp and is written once.
    if (m_batching)
        m_unsaved.insert(id, {chatId, stamp});
    else
        writeSession(chatId, id, stamp);
}

void OlmMachine::writeSession(const QString &chatId, const QString &sessionId, qint64 lastUsed)
{
    // The pickle is made from the cached session and not from a state passed in, so a held-back
    // write stores the newest state. A session no longer cached is not written.
    const QList<CachedSession> &list = sessionsOf(chatId);
    const auto cached =
        std::find_if(list.cbegin(), list.cend(), [&](const CachedSession &s) { return s.id == sessionId; });
    if (cached == list.cend())
        return;
    const QString pickle = machineText(cached->session.pickle(pickleKey()));
    // A stored session is changed in place, leaving both indexes alone: a
    // replacing insert would give the row a new rowid and so a new entry in
    // each. A ratchet step then writes the row's page and nothing else.
    SqlQuery update(
        m_store.db(),
        "UPDATE OR FAIL olm_sessions SET pickle = ?, last_used = ? WHERE session_id = ? AND chat_id = ?");
    update.bind(1, pickle).bind(2, lastUsed).bind(3, sessionId).bind(4, chatId).run();
    // No changed row means the session is not stored for this chat yet, so it is inserted below.
    if (update.changes() > 0)
        return;
    SqlQuery(
        m_store.db(),
        "INSERT OR REPLACE INTO olm_sessions (session_id, chat_id, pickle, last_used) VALUES (?, ?, ?, ?)")
        .bind(1, sessionId)
        .bind(2, chatId)
        .bind(3, pickle)
        .bind(4, lastUsed)
        .run();
}

void OlmMachine::batch(const std::function<void()> &body)
{
    // An inner call joins the outer batch, which alone flushes, commits or goes back.
    if (m_batching) {
        body();
        return;
    }
    m_batching = true;
    try {
        m_store.transaction([&] {
            body();
            // Flushed before the commit, so the rows that body wrote and the session states they
            // depend on are stored together or not at all.
            flushBatch();
        });
    } catch (...) {
        m_batching = false;
        // Runs after the transaction has been rolled back, because it reads the account from the
        // store and must find the old one.
        dropBatch();
        throw;
    }
    m_batching = false;
}

void OlmMachine::flushBatch()
{
    // Written as plain rows: the batch flag still stands, and these are the
    // writes it held back.
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        writeSession(it->chatId, it.key(), it->lastUsed);
    m_unsaved.clear();
    // Written directly, since saveAccount() would only set the mark again while m_batching holds.
    if (m_accountUnsaved)
        m_store.setKv(QStringLiteral("account"), machineText(m_account.pickle(pickleKey())));
    m_accountUnsaved = false;
}

// The cache is only emptied here; sessionsOf() loads each chat again when it is next needed.
// m_lastStamp is kept, so later stamps still rise.
void OlmMachine::dropBatch()
{
    // The database went back to older session and account states: so does
    // memory, or the next message would be made from a state that no
    // restart could find again.
    m_sessions.clear();
    m_unsaved.clear();
    m_accountUnsaved = false;
    if (const std::optional<QString> pickle = m_store.getKv(QStringLiteral("account")))
        m_account = kolm::Account::fromPickle(pickle->toStdString(), pickleKey());
}

bool OlmMachine::hasSession(const QString &chatId)
{
    return !sessionsOf(chatId).isEmpty();
}

void OlmMachine::createOutbound(const QString &chatId, const QString &peerCurve, const QString &oneTimeKey)
{
    // Saving puts the new session in front, so the next encrypt() for this chat uses it even when
    // older sessions exist.
    saveSession(chatId, m_account.createOutboundSession(peerCurve.toStdString(), oneTimeKey.toStdString()));
}

QJsonObject OlmMachine::encrypt(const QString &chatId, const QByteArray &plaintext)
{
    QList<CachedSession> &list = sessionsOf(chatId);
    if (list.isEmpty())
        throw std::logic_error(("no Olm session for " + chatId).toStdString());
    kolm::Session session = list.front().session;
    const kolm::OlmMessage message =
        session.encrypt(std::string_view(plaintext.constData(), plaintext.size()));
    // The turned session is saved before the message is returned, so a restart cannot encrypt from
    // the same state twice. Inside a batch it is stored only at the commit, and the message has to
    // wait for that.
    saveSession(chatId, session);
    return QJsonObject{
        {QStringLiteral("sender_key"), machineText(m_identity.curve25519)},
        {QStringLiteral("ciphertext"), QJsonObject{{QStringLiteral("type"), qint64(message.messageType)},
                                                   {QStringLiteral("body"), machineText(message.body)}}}};
}

bool OlmMachine::sessionExists(const QString &sessionId)
{
    // Sessions made earlier in the running batch are not in the table yet. The lookup goes by
    // session id alone, across all chats.
    if (m_unsaved.contains(sessionId))
        return true;
    SqlQuery query(m_store.db(), "SELECT 1 FROM olm_sessions WHERE session_id = ?");
    query.bind(1, sessionId);
    return query.next();
}

OlmMachine::Decrypted OlmMachine::decrypt(const QString &chatId, const QString &senderKey, int type,
                                          const QString &body)
{
    const std::string text = body.toStdString();
    // A copy: saving a session reorders the cached list.
    const QList<CachedSession> sessions = sessionsOf(chatId);
    for (CachedSession cached : sessions) {
        // Sessions are tried from the last used to the oldest, and only the one that opens the
        // message is saved. Only OlmError counts as a mismatch; other exceptions leave decrypt().
        try {
            const kolm::Bytes plain = cached.session.decrypt(std::uint32_t(type), text);
            saveSession(chatId, cached.session);
            return {QByteArray::fromStdString(plain)};
        } catch (const kolm::OlmError &) {
            // Not this session's message: try the next one.
        }
    }
    // Only type 0, Olm's pre-key message, can start a new session. Any other type that no held
    // session opened gives neither plaintext nor replay.
    if (type != 0)
        return {};
    try {
        kolm::InboundSession inbound = m_account.createInboundSession(senderKey.toStdString(), text);
        kolm::Session session = inbound.takeSession();
        // A first message made with the fallback key opens again as long as
        // that key lives: its session is the one already held and advanced.
        if (sessionExists(machineText(session.sessionId())))
            return {std::nullopt, true};
        const QByteArray plain = QByteArray::fromStdString(inbound.plaintext());
        saveSession(chatId, session);
        // Making an inbound session can use up a one-time key, so the account is saved along with
        // the session; inside a batch both reach the store in one commit.
        saveAccount();
        return {plain};
    } catch (const kolm::OlmError &) {
        return {};
    }
}

bool OlmMachine::replayed(const QString &chatId, const QString &payloadId)
{
    // One statement both checks and records: the first call for a pair inserts a row and returns
    // false, the second inserts nothing and returns true. A rolled-back batch takes the record
    // with it, so the payload is accepted when it comes again.
    SqlQuery record(m_store.db(), "INSERT OR IGNORE INTO replay (chat_id, message_id) VALUES (?, ?)");
    record.bind(1, chatId).bind(2, payloadId).run();
    return record.changes() == 0;
}

void OlmMachine::forgetChat(const QString &chatId)
{
    SqlQuery(m_store.db(), "DELETE FROM olm_sessions WHERE chat_id = ?").bind(1, chatId).run();
    SqlQuery(m_store.db(), "DELETE FROM replay WHERE chat_id = ?").bind(1, chatId).run();
    m_sessions.remove(chatId);
    // Without this, sessionExists() would go on reporting the chat's unsaved sessions until the
    // batch ends.
    m_unsaved.removeIf([&](const auto &entry) { return entry.value().chatId == chatId; });
}

qint64 OlmMachine::appliedUpTo()
{
    bool ok = false;
    const qint64 id = m_store.getKv(QStringLiteral("to_device_applied")).value_or(QString()).toLongLong(&ok);
    // With no readable mark the result is 0, so every item with a positive id counts as new.
    return ok ? id : 0;
}

QCoro::Task<> OlmMachine::pull(Prepare prepare, Handle handle, RolledBack rolledBack)
{
    qint64 after = 0;
    for (;;) {
        const ToDevicePage page = co_await m_transport.pullToDevice(after);
        if (page.items.isEmpty())
            co_return;
        // A page applied but not acknowledged (the ack or its answer was
        // lost) comes again: its messages' keys are spent, so they are never
        // opened twice.
        const qint64 applied = appliedUpTo();
        qint64 last = 0;
        QList<QJsonObject> fresh;
        for (const QJsonObject &item : page.items) {
            const qint64 id = item.value(QStringLiteral("id")).toInteger();
            // Taken over all items, the already applied ones too. With 7 applied and a page of 6
            // to 9, only 8 and 9 are handled and 9 is acknowledged; a page of 6 and 7 handles
            // nothing but still acknowledges 7.
            last = std::max(last, id);
            if (id > applied)
                fresh.append(item);
        }
        QList<FollowUp> followUps;
        // Awaited before the batch, whose body is a plain function and cannot wait; no transaction
        // stays open while this runs.
        if (!fresh.isEmpty())
            co_await prepare(fresh);
        try {
            batch([&] {
                for (const QJsonObject &item : fresh) {
                    // A failing item is logged and dropped on its own. The rest of the page and
                    // the mark still commit, so that item is not handled again.
                    try {
                        handle(item, followUps);
                    } catch (...) {
                        logLine(QStringLiteral("e2e"),
                                QStringLiteral("to-device %1 dropped")
                                    .arg(item.value(QStringLiteral("id")).toInteger()),
                                currentExceptionText());
                    }
                }
                // Stored in the transaction that applies the messages, so the mark never runs
                // ahead of their effects or falls behind them. A page of repeats leaves it
                // unchanged.
                if (last > applied)
                    m_store.setKv(QStringLiteral("to_device_applied"), QString::number(last));
            });
        } catch (...) {
            // Nothing of the page leaves: no acknowledgement, no follow-up;
            // the page comes again and is decrypted from the stored states.
            if (rolledBack)
                rolledBack();
            throw;
        }
        std::exception_ptr ackError;
        try {
            // Sent only after the commit, so the server is never told of a page that a rollback
            // could still undo. The error is kept until the follow-ups have been started.
            co_await m_transport.ackToDevice(last);
        } catch (...) {
            ackError = std::current_exception();
        }
        // The page is stored whether or not the server heard the
        // acknowledgement; skipped when it comes again, it must not lose
        // what it hands on.
        for (const FollowUp &followUp : followUps)
            runDetached(followUp(), QStringLiteral("e2e"), QStringLiteral("follow-up failed"));
        // Ends the pull before the next page. A later pull starts from 0 again and skips what the
        // mark covers.
        if (ackError)
            std::rethrow_exception(ackError);
        if (!page.next)
            co_return;
        after = *page.next;
    }
}
