/*
 * Keeps one account's secret chats in step between server, database and memory, and sets up the
 * Olm session with the peer's device. open() builds the engine; start() subscribes to the
 * transport, uploads keys and runs sync(), which pulls messages before it refreshes the chat list.
 * Server records enter through upsert() and leave through wipeChat(), and handshake() makes an
 * accepted chat ready. The engine may be destroyed or shut down while a coroutine is suspended, so
 * coroutines check a QPointer and m_shutDown after waiting, before they touch members again.
 */
#include "e2e/SecretChats.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/net/ApiException.h"
#include "core/storage/FreeSpace.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eStoreException.h"
#include "e2e/E2eTransport.h"
#include "e2e/LocalSearch.h"
#include "e2e/OlmMachine.h"
#include "e2e/SecretPaths.h"
#include "e2e/SecretPayload.h"
#include "e2e/SqlQuery.h"
#include "records/IsoTime.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>

#include <algorithm>
#include <stdexcept>

namespace SecretChatsEngine {
const QString kEngineArea = QStringLiteral("secret chats");
// Literals used inside coroutines (GCC 12 rejects some in place).
const QString kActive = QStringLiteral("active");
const QString kHello = QStringLiteral("hello");
const QString kKey = QStringLiteral("key");

qint64 engineNowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// What the list screen shows of a failed list: a refusal's own message, not
// its status and code.
QString loadFailureText()
{
    // Rethrows the exception being handled, so this may only be called from inside a catch block;
    // with no active exception, a bare throw ends the program.
    try {
        throw;
    } catch (const ApiException &refusal) {
        return refusal.message();
    } catch (...) {
        return currentExceptionText();
    }
}

QString engineErrorText(const std::exception_ptr &error)
{
    // currentExceptionText() takes no argument and works on the exception being handled, so the
    // stored one is thrown again to make it current. The pointer must not be null.
    try {
        std::rethrow_exception(error);
    } catch (...) {
        return currentExceptionText();
    }
}
} // namespace SecretChatsEngine

using namespace SecretChatsEngine;

// The initializers depend on the order in which the header declares the members: the media root
// reads m_userId after the parameter was moved from, and the search takes a reference to the store
// that m_store already owns.
SecretChats::SecretChats(QString userId, std::unique_ptr<E2eTransport> transport,
                         std::unique_ptr<E2eStore> store, std::unique_ptr<OlmMachine> olm)
    : m_userId(std::move(userId)), m_mediaRoot(SecretPaths::mediaRootFor(m_userId)),
      m_transport(std::move(transport)), m_store(std::move(store)),
      m_search(std::make_unique<LocalSearch>(*m_store)), m_olm(std::move(olm))
{
    m_sweep.setSingleShot(true);
    connect(&m_sweep, &QTimer::timeout, this, &SecretChats::expireNow);
    freeSpace = FreeSpace::bytesFreeFor;
    loadChats();
}

void SecretChats::loadChats()
{
    m_chats.clear();
    SqlQuery rows(m_store->db(), "SELECT data FROM secret_chats");
    while (rows.next()) {
        const std::optional<SecretChat> chat =
            SecretChat::fromJson(QJsonDocument::fromJson(rows.text(0).toUtf8()).object());
        // A row that is not valid JSON becomes an empty object, which fromJson() refuses, so one
        // bad row is skipped and the others still load. The id is checked because it later names a
        // folder.
        if (chat && SecretPaths::isPathSafeId(chat->id()))
            m_chats.insert(chat->id(), *chat);
    }
}

// Defined here because the header only forward-declares the types behind the unique_ptrs. Members
// go in reverse order of declaration, so the Olm machine and the search are destroyed before the
// store they were given.
SecretChats::~SecretChats() = default;

std::optional<QString> SecretChats::deviceIdFromToken(const QString &accessToken)
{
    // A token has the form header.payload.signature, and the claim sits in the middle part. A text
    // such as "a.b" gives two parts and therefore none.
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    // Without the abort flag Qt would skip characters outside the alphabet and decode the rest.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue device = document.object().value(QStringLiteral("device_id"));
    if (!device.isString())
        return std::nullopt;
    return device.toString();
}

QCoro::Task<std::unique_ptr<E2eStore>> SecretChats::openStoreAfresh(QString userId, QString path)
{
    co_await E2eStore::wipe(userId, path);
    co_return co_await E2eStore::open(userId, path);
}

QCoro::Task<std::unique_ptr<SecretChats>>
SecretChats::open(QString deviceId, std::unique_ptr<E2eTransport> transport, QString userId)
{
    const QString path = E2eStore::pathFor(userId);
    std::unique_ptr<E2eStore> store;
    // A co_await is not allowed inside a catch block, so the handler only keeps the exception and
    // the wipe runs after it.
    std::exception_ptr unusable;
    try {
        store = co_await E2eStore::open(userId, path);
    } catch (const E2eStoreException &) {
        // Only a store that was read and refused, never a secure store that
        // could not be asked, is given up.
        unusable = std::current_exception();
    }
    if (unusable) {
        logLine(kEngineArea + QStringLiteral(": store unreadable, starting afresh: ") +
                engineErrorText(unusable));
        store = co_await openStoreAfresh(userId, path);
    }
    std::unique_ptr<OlmMachine> olm;
    try {
        olm = OlmMachine::open(deviceId, *store, *transport, userId);
    } catch (const E2eStoreException &) {
        unusable = std::current_exception();
    }
    if (!olm) {
        logLine(kEngineArea + QStringLiteral(": store unreadable, starting afresh: ") +
                engineErrorText(unusable));
        // The old store is closed before its file is wiped and opened again. The second
        // OlmMachine::open has no handler: if a fresh store fails too, the error goes to the
        // caller.
        store->close();
        store = co_await openStoreAfresh(userId, path);
        olm = OlmMachine::open(deviceId, *store, *transport, userId);
    }
    // Moving the unique_ptrs does not move the objects they own, so the references to store and
    // transport that the Olm machine was opened with stay valid.
    co_return std::unique_ptr<SecretChats>(
        new SecretChats(userId, std::move(transport), std::move(store), std::move(olm)));
}

void SecretChats::notify()
{
    if (!m_shutDown)
        emit changed();
}

QString SecretChats::ownEd25519() const
{
    return QString::fromStdString(m_olm->identityKeys().ed25519);
}

// ---- lifecycle -----------------------------------------------------------------------

QCoro::Task<> SecretChats::start()
{
    if (m_shutDown)
        co_return;
    if (!m_started) {
        // Set before the first wait, so a second start() does not connect the handlers twice; it
        // still checks the keys and syncs again. Subscribing before the first sync means that
        // events arriving during it are handled.
        m_started = true;
        m_eventSubscription =
            connect(m_transport.get(), &E2eTransport::received, this, [this](const E2eEvent &e) {
                // Qt does not support exceptions that leave a slot, so a failed event is logged
                // here and later ones still get through.
                try {
                    handleEvent(e);
                } catch (...) {
                    logLine(kEngineArea, e.name + QStringLiteral(" failed"), currentExceptionText());
                }
            });
        m_reconnectSubscription = connect(m_transport.get(), &E2eTransport::reconnected, this, [this] {
            runDetached(sync(), kEngineArea, QStringLiteral("sync"));
        });
    }
    QPointer<SecretChats> self(this);
    OlmMachine *olm = m_olm.get();
    co_await olm->locked<void>([olm]() { return olm->ensureKeysUploaded(); });
    if (!self || m_shutDown)
        co_return;
    co_await sync();
    if (self && !m_shutDown)
        scheduleSweep();
}

QCoro::Task<> SecretChats::shutdown()
{
    if (m_shutDown)
        co_return;
    // The flag goes up before the wait below, so operations that resume in the meantime see it and
    // stop. A second call returns at once, even while the first is still waiting.
    m_shutDown = true;
    QObject::disconnect(m_eventSubscription);
    QObject::disconnect(m_reconnectSubscription);
    m_sweep.stop();
    QPointer<SecretChats> self(this);
    // Every queued crypto operation finishes before the database closes.
    co_await m_olm->locked<void>([]() -> QCoro::Task<> { co_return; });
    if (self)
        m_store->close();
}

QCoro::Task<> SecretChats::sync()
{
    QPointer<SecretChats> self(this);
    // Runs before the list is refreshed because refresh() wipes chats the server no longer lists.
    co_await pull();
    if (!self || m_shutDown)
        co_return;
    co_await refresh();
    if (self && !m_shutDown)
        resumeDirect();
}

QCoro::Task<> SecretChats::refresh()
{
    QPointer<SecretChats> self(this);
    try {
        // Remembers the update count before the request. If it is 7 here and an event then updates
        // a chat, that chat is marked 8 and counts as newer. A chat without a mark reads as 0 and
        // never does.
        const quint64 asked = m_upserts;
        const QList<QJsonObject> list = co_await m_transport->listSecretChats();
        if (!self || m_shutDown)
            co_return;
        // What the server told of a chat while the list was on its way (a
        // request, an acceptance) is newer than the list: the list neither
        // takes it back nor removes the chat.
        auto newer = [this, asked](const QString &id) { return m_upsertedAt.value(id) > asked; };
        QSet<QString> seen;
        for (const QJsonObject &server : list) {
            const QString id = server.value(QStringLiteral("id")).toString();
            seen.insert(id);
            if (!newer(id))
                upsert(server);
        }
        // Works on a copy of the keys, since wipeChat() removes entries from m_chats.
        const QStringList known = m_chats.keys();
        for (const QString &id : known) {
            if (!seen.contains(id) && !newer(id))
                wipeChat(id);
        }
        m_loadError.reset();
    } catch (...) {
        if (!self)
            co_return;
        const QString text = loadFailureText();
        m_loadError = text.isEmpty() ? QStringLiteral("Couldn't load secret chats.") : text;
    }
    if (!self || m_shutDown)
        co_return;
    // Also set after a failed request: it says that an attempt has finished, and loadError() tells
    // how it went.
    m_loaded = true;
    notify();
    for (const SecretChat &c : chats()) {
        // Picks up chats accepted on this side whose key exchange did not finish, for example
        // because the connection dropped. Queuing one twice does no harm, as handshake() returns
        // early for a chat that is ready.
        if (!c.isInitiator() && c.status() == QLatin1String("active") && !c.ready()) {
            const QString id = c.id();
            OlmMachine *olm = m_olm.get();
            QCoro::Task<> queued = olm->locked<void>([this, self, id]() -> QCoro::Task<> {
                if (self && !m_shutDown)
                    co_await handshake(id);
            });
            runDetached(std::move(queued), kEngineArea, QStringLiteral("handshake ") + id);
        }
    }
}

// ---- events and chat records --------------------------------------------------------------

void SecretChats::handleEvent(const E2eEvent &event)
{
    if (m_shutDown)
        return;
    if (event.name == QLatin1String("to_device")) {
        runDetached(pull(), kEngineArea, event.name + QStringLiteral(" failed"));
    } else if (event.name == QLatin1String("keys.otk_low")) {
        const QJsonValue count = event.data.value(QStringLiteral("one_time_key_count"));
        // A missing count, or one that is not a number, is passed on as 0.
        const QJsonObject answer{
            {QStringLiteral("one_time_key_count"), count.isDouble() ? count.toInteger() : 0}};
        OlmMachine *olm = m_olm.get();
        runDetached(olm->locked<void>([olm, answer]() { return olm->replenish(answer); }), kEngineArea,
                    event.name + QStringLiteral(" failed"));
    } else if (event.name == QLatin1String("secret_chat.requested") ||
               event.name == QLatin1String("secret_chat.accepted")) {
        // An event without the peer cannot create a chat record, so the whole list is fetched
        // instead.
        if (event.data.value(QStringLiteral("peer")).isObject()) {
            upsert(event.data);
            notify();
        } else {
            runDetached(refresh(), kEngineArea, event.name + QStringLiteral(" failed"));
        }
    } else if (event.name == QLatin1String("secret_chat.taken") ||
               event.name == QLatin1String("secret_chat.closed")) {
        const QJsonValue id = event.data.value(QStringLiteral("secret_chat_id"));
        if (id.isString())
            wipeChat(id.toString());
    }
}

std::optional<SecretChat> SecretChats::upsert(const QJsonObject &server)
{
    const QJsonValue idValue = server.value(QStringLiteral("id"));
    // The id names a folder of the media root.
    if (!idValue.isString() || !SecretPaths::isPathSafeId(idValue.toString()))
        return std::nullopt;
    const QString id = idValue.toString();
    const QString status = server.value(QStringLiteral("status")).toString();
    // A closed chat is never stored: any local copy is wiped and the caller gets none.
    if (status == QLatin1String("closed")) {
        wipeChat(id);
        return std::nullopt;
    }
    // The present time stands in when the server's timestamp is missing or cannot be parsed.
    qint64 activity = engineNowMs();
    if (const auto at = parseIsoTime(server.value(QStringLiteral("last_activity_at")).toString()))
        activity = at->toMSecsSinceEpoch();
    const QJsonValue peer = server.value(QStringLiteral("peer"));
    const QJsonValue device = server.value(QStringLiteral("peer_device_id"));
    const bool isRequest = server.value(QStringLiteral("is_request")) == QJsonValue(true);

    auto known = m_chats.find(id);
    std::optional<SecretChat> chat;
    if (known == m_chats.end()) {
        if (!peer.isObject())
            return std::nullopt;
        // A new record starts without keys and not ready, whatever the server says; only the key
        // exchange changes that. A null device reads as none, so a later update can still fill it
        // in.
        chat = SecretChat::fromJson(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("is_initiator"),
             server.value(QStringLiteral("is_initiator")) == QJsonValue(true)},
            {QStringLiteral("status"), status},
            {QStringLiteral("peer"), peer},
            {QStringLiteral("peer_device_id"), device.isString() ? device : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("is_request"), isRequest},
            {QStringLiteral("ready"), false},
            {QStringLiteral("ttl"), 0},
            {QStringLiteral("last_activity"), activity},
            {QStringLiteral("direct_media"), false}});
        if (!chat)
            return std::nullopt;
    } else {
        chat = *known;
        chat->set("status", status);
        if (peer.isObject())
            chat->set("peer", peer);
        // A device once chosen is never replaced by the server.
        if (!chat->peerDeviceId() && device.isString())
            chat->set("peer_device_id", device);
        chat->set("is_request", isRequest);
        // Activity never moves backwards: with 2000 stored and 1500 from the server, 2000 stays.
        chat->set("last_activity", std::max(chat->lastActivity(), activity));
    }
    saveChat(*chat);
    // Counting starts at 1, which leaves 0 to mean "no update yet" in refresh().
    m_upsertedAt.insert(id, ++m_upserts);
    return chat;
}

void SecretChats::saveChat(const SecretChat &chat)
{
    SqlQuery(m_store->db(), "INSERT OR REPLACE INTO secret_chats (id, data) VALUES (?, ?)")
        .bind(1, chat.id())
        .bind(2, QString::fromUtf8(QJsonDocument(chat.toJson()).toJson(QJsonDocument::Compact)))
        .run();
    auto it = m_chats.find(chat.id());
    if (it == m_chats.end()) {
        m_chats.insert(chat.id(), chat);
    } else {
        // The typing time is kept in memory only.
        const bool typing = it->peerTyping();
        *it = chat;
        if (!typing)
            it->setTypingUntil(std::nullopt);
    }
}

void SecretChats::wipeChat(const QString &chatId)
{
    // Makes a repeated wipe do nothing, so a "closed" event after a local close() does not notify
    // again.
    if (!m_chats.contains(chatId))
        return;
    // Messages, chat row, search entries and Olm state go in one transaction. Memory and the media
    // folder follow only after it.
    m_store->transaction([&] {
        SqlQuery(m_store->db(), "DELETE FROM secret_messages WHERE chat_id = ?").bind(1, chatId).run();
        SqlQuery(m_store->db(), "DELETE FROM secret_chats WHERE id = ?").bind(1, chatId).run();
        m_search->forgetChat(chatId);
        m_olm->forgetChat(chatId);
    });
    m_chats.remove(chatId);
    m_messageCache.remove(chatId);
    // The id becomes part of a path that is deleted recursively, so it is checked right here as
    // well; an empty id, for one, would name the media root itself.
    if (SecretPaths::isPathSafeId(chatId))
        QDir(m_mediaRoot + QLatin1Char('/') + chatId).removeRecursively();
    notify();
}

std::optional<SecretChat> SecretChats::chat(const QString &id) const
{
    const auto it = m_chats.constFind(id);
    if (it == m_chats.cend())
        return std::nullopt;
    return *it;
}

QList<SecretChat> SecretChats::chats() const
{
    QList<SecretChat> list;
    for (const SecretChat &c : m_chats) {
        if (c.status() != QLatin1String("closed"))
            list.append(c);
    }
    // The hash has no fixed order, so ties are broken by id to keep the list steady. Chats c
    // (300), b (500) and a (500) come out as a, b, c.
    std::stable_sort(list.begin(), list.end(), [](const SecretChat &a, const SecretChat &b) {
        if (a.lastActivity() != b.lastActivity())
            return a.lastActivity() > b.lastActivity();
        return a.id() < b.id();
    });
    return list;
}

QList<SecretChat> SecretChats::requests() const
{
    QList<SecretChat> list = chats();
    list.removeIf([](const SecretChat &c) {
        // Narrower than isIncomingRequest(): the server must also have marked the chat as a
        // request.
        return c.isInitiator() || c.status() != QLatin1String("pending") || !c.isRequest();
    });
    return list;
}

QList<SecretMessage> SecretChats::messages(const QString &chatId)
{
    auto it = m_messageCache.find(chatId);
    if (it != m_messageCache.end())
        return *it;
    QList<SecretMessage> list;
    // With the store closed the list is empty rather than an error. The result is cached either
    // way, so later calls do not query again until the entry is dropped.
    if (m_store->isOpen()) {
        SqlQuery rows(m_store->db(), "SELECT data FROM secret_messages WHERE chat_id = ? ORDER BY ts, id");
        rows.bind(1, chatId);
        while (rows.next()) {
            if (auto m = SecretMessage::fromJson(QJsonDocument::fromJson(rows.text(0).toUtf8()).object()))
                list.append(*m);
        }
    }
    return *m_messageCache.insert(chatId, list);
}

std::optional<SecretMessage> SecretChats::message(const QString &chatId, const QString &messageId)
{
    for (const SecretMessage &m : messages(chatId)) {
        if (m.id() == messageId)
            return m;
    }
    return std::nullopt;
}

// ---- chat actions --------------------------------------------------------------------------

QCoro::Task<SecretChat> SecretChats::openOrCreate(QString peerUserId)
{
    for (const SecretChat &c : chats()) {
        if (c.peerId() == peerUserId)
            co_return c;
    }
    std::shared_ptr<SharedResult<SecretChat>> &slot = m_creations[peerUserId];
    if (!slot)
        slot = std::make_shared<SharedResult<SecretChat>>();
    // Takes its own shared_ptr, because the reference into m_creations can dangle once another
    // peer is inserted while this call is suspended.
    std::shared_ptr<SharedResult<SecretChat>> creation = slot;
    co_return co_await creation->run([this, peerUserId]() { return createChat(peerUserId); });
}

QCoro::Task<SecretChat> SecretChats::createChat(QString peerUserId)
{
    QPointer<SecretChats> self(this);
    const QJsonObject answer = co_await m_transport->createSecretChat(peerUserId);
    // This method owes its caller a chat, so it raises where accept() and the others simply
    // return.
    if (!self || m_shutDown)
        throw std::runtime_error("secret chats are shut down");
    const std::optional<SecretChat> chat = upsert(answer);
    notify();
    if (!chat)
        throw std::runtime_error("the secret chat was not created");
    co_return *chat;
}

QCoro::Task<> SecretChats::accept(QString chatId)
{
    QPointer<SecretChats> self(this);
    const QJsonObject answer = co_await m_transport->acceptSecretChat(chatId);
    if (!self || m_shutDown)
        co_return;
    upsert(answer);
    notify();
    // The answer may have reported the chat as closed, in which case upsert() has just wiped it.
    if (!m_chats.contains(chatId))
        co_return;
    // If the exchange fails the error reaches the caller, but the chat stays stored as not ready,
    // and refresh() tries again once it is active.
    co_await m_olm->locked<void>([this, self, chatId]() -> QCoro::Task<> {
        if (self && !m_shutDown)
            co_await handshake(chatId);
    });
}

QCoro::Task<> SecretChats::decline(QString chatId)
{
    QPointer<SecretChats> self(this);
    // The server is asked first: if that raises, the local chat is kept and the user can try
    // again.
    co_await m_transport->declineSecretChat(chatId);
    if (self && !m_shutDown)
        wipeChat(chatId);
}

QCoro::Task<> SecretChats::close(QString chatId)
{
    const std::optional<SecretChat> c = chat(chatId);
    if (!c)
        co_return;
    QPointer<SecretChats> self(this);
    // The farewell needs a finished key exchange. Failing to send it is only logged, so it cannot
    // keep the chat from being closed.
    if (c->ready()) {
        try {
            const QJsonObject farewell = SecretPayload::build(chatId, QStringLiteral("close"));
            co_await send(chatId, farewell);
        } catch (...) {
            logLine(kEngineArea, QStringLiteral("close message not sent"), currentExceptionText());
        }
        if (!self)
            co_return;
    }
    co_await m_transport->closeSecretChat(chatId);
    if (self && !m_shutDown)
        wipeChat(chatId);
}

void SecretChats::clearIncomingCall(const QString &callId)
{
    // The id must match, so a late end of one call does not clear another that has started ringing
    // since.
    if (m_incomingCall && m_incomingCall->callId == callId) {
        m_incomingCall.reset();
        notify();
    }
}

// ---- key exchange ----------------------------------------------------------------------------

QCoro::Task<> SecretChats::handshake(QString chatId)
{
    // Callers in this file run this inside the Olm machine's lock. The chat is read again after
    // each wait, since an event may have changed or wiped it meanwhile.
    std::optional<SecretChat> c = chat(chatId);
    if (!c || c->ready())
        co_return;
    const std::optional<QString> device = c->peerDeviceId();
    if (!device)
        throw std::runtime_error("no initiator device");
    QPointer<SecretChats> self(this);
    if (!c->peerCurve()) {
        co_await fetchPeerKeys(chatId, *device);
        if (!self || m_shutDown)
            co_return;
    }
    c = chat(chatId);
    if (!c || !c->peerCurve())
        co_return;
    // A retry after a failed hello finds the session already there and does not claim another key
    // from the peer's device.
    if (!m_olm->hasSession(chatId)) {
        const QJsonObject claimed = co_await m_transport->claimKeys(QStringList(*device));
        if (!self || m_shutDown)
            co_return;
        const QJsonValue entry = claimed.value(*device);
        const QJsonValue key = entry.toObject().value(kKey);
        if (!entry.isObject() || !key.isString())
            throw std::runtime_error("the other device has no keys left to claim");
        m_olm->createOutbound(chatId, *c->peerCurve(), key.toString());
    }
    const QJsonObject hello = SecretPayload::build(chatId, kHello);
    co_await sendDirect(chatId, hello);
    if (!self || m_shutDown)
        co_return;
    c = chat(chatId);
    if (!c)
        co_return;
    // Set only after the hello was sent. If sending raises, the chat stays not ready and the
    // exchange can be repeated.
    c->set("ready", true);
    c->set("status", kActive);
    saveChat(*c);
    notify();
}

QCoro::Task<> SecretChats::fetchPeerKeys(QString chatId, QString deviceId)
{
    const std::optional<SecretChat> before = chat(chatId);
    if (!before)
        co_return;
    const QString peerId = before->peerId();
    QPointer<SecretChats> self(this);
    const QJsonObject users = co_await m_transport->queryKeys(QStringList(peerId));
    if (!self || m_shutDown)
        co_return;
    const QJsonArray devices = users.value(peerId).toObject().value(QStringLiteral("devices")).toArray();
    for (const QJsonValue &entry : devices) {
        const auto keys = SecretPayload::verifiedDevice(entry, peerId, deviceId);
        if (!keys)
            continue;
        // Read again after the query, so the keys are added to the current record and a chat wiped
        // meanwhile is not saved back.
        std::optional<SecretChat> c = chat(chatId);
        if (!c)
            co_return;
        c->set("peer_device_id", deviceId);
        c->set("peer_curve", keys->first);
        c->set("peer_ed", keys->second);
        saveChat(*c);
        co_return;
    }
    // Reached when no listed device passes the check for this id, an empty or missing device list
    // included. Nothing has been saved then, and the handshake ends with this error.
    throw std::logic_error(("no verified keys for " + peerId + "/" + deviceId).toStdString());
}
