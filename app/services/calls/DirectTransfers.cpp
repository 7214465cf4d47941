/*
 * Moves a secret chat's media file between two devices, keeping a shared record per message id
 * while a transfer runs. onXfer() takes the peer's control payloads: a "request" starts
 * sendOver(), a first "sig" starts receiveOver(), and a "done" ends the sender's wait. The link's
 * callbacks only set flags or append chunks in the record, and the coroutines watch it through
 * waitUntil(). Outgoing link signals pass through queueSignal() and flush(). The sending and
 * receiving coroutines hold their own reference to the record and a QPointer to this object,
 * because either may go away during a wait.
 */
#include "services/calls/DirectTransfers.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/FreeSpace.h"
#include "core/webrtc/RtcTypes.h"
#include "e2e/SecretChats.h"
#include "e2e/SecretPaths.h"
#include "services/calls/CallEngine.h"
#include "services/calls/CallWait.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

// One open transfer: its link, the peer's "done", the signals not yet sent
// and, on the receiving side, the chunks not yet written.
struct DirectTransfers::Transfer {
    QString chatId;
    QString messageId;
    // Null until startLink() runs; a receiver's record exists earlier, while the ICE servers are
    // still being fetched.
    std::unique_ptr<DirectLink> link;
    QList<QJsonObject> heldForLink; // peer signals before the link exists
    // Set by onDone() and polled by sendOver(), which keeps the link open until then.
    bool done = false;
    QList<QJsonObject> outgoing;
    QTimer flushTimer;
    QList<QByteArray> chunks;
    // Set on a normal close and on a failure alike; only `error` tells the two apart.
    bool ended = false;
    std::optional<QString> error;
};

namespace DirectTransferSteps {

const QString kSecret = QStringLiteral("secret chats");

} // namespace DirectTransferSteps

DirectTransfers::DirectTransfers(DirectTransferHost *host, QString mediaFolder, QString plainFolder,
                                 QObject *parent)
    : QObject(parent), m_host(host), m_mediaFolder(std::move(mediaFolder)),
      m_plainFolder(std::move(plainFolder))
{
    // Both hooks are public members, so they can be replaced after construction; they are read at
    // each use, not stored in a transfer.
    freeSpace = FreeSpace::bytesFreeFor;
    directLinks = [](bool initiator, const QJsonArray &iceServers, DirectLink::SignalSink sendSignal) {
        return CallEngine::get().newDirectLink(initiator, iceServers, std::move(sendSignal));
    };
}

DirectTransfers::~DirectTransfers() = default;

bool DirectTransfers::isPathSafeId(const QString &id)
{
    return SecretPaths::isPathSafeId(id);
}

std::optional<QString> DirectTransfers::directPath(const QString &chatId, const QString &messageId) const
{
    // Both ids become parts of a file path, so one bad id is enough to give no path at all.
    if (!isPathSafeId(chatId) || !isPathSafeId(messageId))
        return std::nullopt;
    return SecretPaths::directPath(m_mediaFolder, chatId, messageId);
}

// ---- transfers and their signals ------------------------------------------------------

DirectTransfers::Transfer &DirectTransfers::openTransfer(const QString &chatId, const QString &messageId)
{
    // Shared ownership lets a suspended coroutine keep using the record after closeLink() has
    // taken it out of the map.
    auto transfer = std::make_shared<Transfer>();
    transfer->chatId = chatId;
    transfer->messageId = messageId;
    transfer->flushTimer.setSingleShot(true);
    // The timer captures the id, not the record: flush() looks it up again, and a record that held
    // a reference to itself would never be freed.
    connect(&transfer->flushTimer, &QTimer::timeout, this, [this, messageId] { flush(messageId); });
    m_transfers.insert(messageId, transfer);
    return *transfer;
}

void DirectTransfers::startLink(Transfer &transfer, bool initiator)
{
    const QString messageId = transfer.messageId;
    // The sink also goes by id, so signals the link raises after the transfer has left the map are
    // dropped in queueSignal().
    transfer.link = directLinks(initiator, m_iceServers, [this, messageId](const QJsonObject &signal) {
        queueSignal(messageId, signal);
    });
    // A plain pointer is enough here because the record owns the link that calls back with it.
    Transfer *t = &transfer;
    connect(transfer.link.get(), &DirectLink::chunkReceived, this,
            [t](const QByteArray &bytes) { t->chunks.append(bytes); });
    connect(transfer.link.get(), &DirectLink::ended, this, [t] { t->ended = true; });
    connect(transfer.link.get(), &DirectLink::failed, this, [t](const QString &error) {
        t->ended = true;
        t->error = error;
    });
    // Peer signals that came before the link are replayed in arrival order, after the callbacks
    // are connected, so a failure they cause is still recorded. The list is emptied before the
    // loop starts.
    for (const QJsonObject &signal : std::exchange(transfer.heldForLink, {}))
        transfer.link->signal(signal);
}

void DirectTransfers::queueSignal(const QString &messageId, const QJsonObject &signal)
{
    const auto it = m_transfers.constFind(messageId);
    if (it == m_transfers.cend())
        return;
    (*it)->outgoing.append(signal);
    // The first signal of a batch starts the timer and later ones don't restart it, so a steady
    // stream can't postpone sending. With the default 200 ms, signals at 0, 50 and 150 ms leave
    // together at about 200 ms; one at 210 ms starts the next batch.
    if (!(*it)->flushTimer.isActive())
        (*it)->flushTimer.start(timings.flush);
}

void DirectTransfers::flush(const QString &messageId)
{
    const auto it = m_transfers.constFind(messageId);
    if (it == m_transfers.cend())
        return;
    QJsonArray sigs;
    // Taking the whole list leaves an empty one behind, so signals queued from here on belong to
    // the next batch and none is sent twice.
    for (const QJsonObject &signal : std::exchange((*it)->outgoing, {}))
        sigs.append(signal);
    runDetached(
        m_host->sendXfer((*it)->chatId, messageId, QStringLiteral("sig"), {{QStringLiteral("sigs"), sigs}}),
        DirectTransferSteps::kSecret, QStringLiteral("xfer sig not sent"));
}

void DirectTransfers::closeLink(const QString &messageId)
{
    // The record leaves the map before the link closes, so anything close() triggers finds no
    // transfer under this id. The local reference keeps the link alive until the call returns; an
    // unknown id does nothing.
    const std::shared_ptr<Transfer> transfer = m_transfers.take(messageId);
    if (!transfer)
        return;
    transfer->flushTimer.stop();
    if (transfer->link)
        transfer->link->close();
}

QCoro::Task<> DirectTransfers::refreshIceServers()
{
    try {
        // The list is shared by all transfers and is assigned only after a successful fetch; a
        // failed fetch doesn't stop the transfer.
        m_iceServers = co_await m_host->fetchIceServers();
    } catch (...) {
        // The old list stays.
    }
}

// ---- control payloads -------------------------------------------------------------------

void DirectTransfers::onXfer(const QString &chatId, const QJsonObject &xfer)
{
    const QString messageId = xfer.value(QStringLiteral("id")).toString();
    const QString action = xfer.value(QStringLiteral("action")).toString();
    // The message id later names the receiver's temporary files, so this check must come before
    // any action is started.
    if (!isPathSafeId(chatId) || !isPathSafeId(messageId))
        return;
    const std::optional<DirectTransferHost::Message> message = m_host->message(chatId, messageId);
    if (!message)
        return;
    // Only these states let the peer's payload start a receive or a new request; a message already
    // "loading" or "ready" is left alone.
    const bool retryable =
        message->state == QLatin1String("waiting") || message->state == QLatin1String("failed");
    if (action == QLatin1String("request")) {
        // The request is honoured only for our own message that is still "direct"; after onDone()
        // the state is "ready" and the ciphertext is removed.
        if (message->outgoing && message->state == QLatin1String("direct"))
            runDetached(sendOver(chatId, messageId), DirectTransferSteps::kSecret,
                        QStringLiteral("direct send"));
    } else if (action == QLatin1String("ready")) {
        if (!message->outgoing && retryable)
            runDetached(requestDirect(chatId, messageId), DirectTransferSteps::kSecret,
                        QStringLiteral("direct request"));
    } else if (action == QLatin1String("done")) {
        if (message->outgoing)
            onDone(chatId, messageId);
    } else if (action == QLatin1String("sig")) {
        const QJsonValue sigs = xfer.value(QStringLiteral("sigs"));
        if (!sigs.isArray())
            return;
        // A QCoro task runs at once up to its first suspension, so receiveOver() has already
        // opened the transfer when the lookup below runs. Moving that opening behind a wait would
        // lose this first batch, which normally holds the offer.
        if (!m_transfers.contains(messageId) && !message->outgoing && retryable)
            runDetached(receiveOver(chatId, messageId), DirectTransferSteps::kSecret,
                        QStringLiteral("direct receive"));
        const auto it = m_transfers.constFind(messageId);
        if (it == m_transfers.cend())
            return;
        for (const QJsonValue &signal : sigs.toArray()) {
            if (!signal.isObject())
                continue;
            // On the receiving side the link is made only after the ICE servers arrive, so early
            // signals are held and startLink() passes them on.
            if ((*it)->link)
                (*it)->link->signal(signal.toObject());
            else
                (*it)->heldForLink.append(signal.toObject());
        }
    }
}

QCoro::Task<> DirectTransfers::requestDirect(QString chatId, QString messageId)
{
    const std::optional<DirectTransferHost::Message> message = m_host->message(chatId, messageId);
    // A transfer already under way makes another request pointless, so nothing is sent.
    if (!message || m_transfers.contains(messageId))
        co_return;
    // The file is asked for only with room for its ciphertext, its plain
    // copy and the kept one; the bubble says so until it is tried again.
    if (message->size && !FreeSpace::roomFor(*message->size * SecretChats::kDownloadRoomFactor,
                                             {m_plainFolder, m_mediaFolder}, freeSpace)) {
        m_host->setState(chatId, messageId, QStringLiteral("no_space"));
        co_return;
    }
    co_await m_host->sendXfer(chatId, messageId, QStringLiteral("request"), {});
}

// ---- sending ----------------------------------------------------------------------------

QCoro::Task<> DirectTransfers::sendOver(QString chatId, QString messageId)
{
    QPointer<DirectTransfers> self(this);
    const std::optional<QString> path = directPath(chatId, messageId);
    // With no path, a running transfer or no ciphertext on disk, the request is ignored without an
    // answer to the peer.
    if (!path || m_transfers.contains(messageId) || !QFileInfo::exists(*path))
        co_return;
    co_await refreshIceServers();
    if (!self)
        co_return;
    const auto message = m_host->message(chatId, messageId);
    // Everything is checked again because the fetch gave way to the event loop: a second request
    // may have opened a transfer, or the message may have changed or gone.
    if (m_transfers.contains(messageId) || !message || message->state != QLatin1String("direct"))
        co_return;
    Transfer &transfer = openTransfer(chatId, messageId);
    startLink(transfer, true);
    // This reference outlives the map entry, so the conditions polled below stay valid even if
    // closeLink() runs during a wait.
    std::shared_ptr<Transfer> keep = m_transfers.value(messageId);
    try {
        const bool inTime =
            co_await waitUntil([&] { return keep->link->isOpen() || keep->error.has_value(); }, timings.open);
        if (!self)
            co_return;
        // A link failure also ends the wait with true, so the error must be looked at before the
        // time limit; otherwise a failed link would pass as open.
        if (keep->error)
            throw RtcError(*keep->error);
        if (!inTime)
            throw RtcError(QStringLiteral("the link did not open in time"));
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw RtcError(QStringLiteral("direct file unreadable"));
        while (!file.atEnd()) {
            // The file goes out in pieces of at most 65536 bytes: 150000 bytes make two full
            // pieces and one of 18928. Waiting for each send keeps the whole file from piling up
            // in memory.
            const QByteArray piece = file.read(kPieceBytes);
            // A read error can give an empty piece before the end of the file; stopping here
            // avoids an endless loop.
            if (piece.isEmpty())
                break;
            co_await keep->link->send(piece);
            if (!self)
                co_return;
        }
        // Handing over the last piece doesn't mean the peer has stored it, so the link stays up
        // until "done" arrives or the time runs out.
        const bool done = co_await waitUntil([&] { return keep->done; }, timings.done);
        if (!self)
            co_return;
        if (!done)
            throw RtcError(QStringLiteral("no done in time"));
    } catch (const std::exception &error) {
        if (self) {
            logLine(QStringLiteral("secret chats: direct send of ") + messageId +
                    QStringLiteral(" stopped: ") + QString::fromUtf8(error.what()));
        }
    }
    // The comparison keeps this coroutine from closing a newer transfer opened under the same
    // message id. On a failure the message stays "direct" and the ciphertext stays on disk, so the
    // peer can ask again.
    if (self && m_transfers.value(messageId) == keep)
        closeLink(messageId);
}

void DirectTransfers::onDone(const QString &chatId, const QString &messageId)
{
    // The record may be gone already, for instance after the wait for "done" ran out; the message
    // is still marked and its ciphertext removed.
    if (const auto transfer = m_transfers.value(messageId))
        transfer->done = true;
    m_host->setState(chatId, messageId, QStringLiteral("ready"));
    if (const auto path = directPath(chatId, messageId))
        QFile::remove(*path);
}

// ---- receiving --------------------------------------------------------------------------

QCoro::Task<> DirectTransfers::receiveOver(QString chatId, QString messageId)
{
    QPointer<DirectTransfers> self(this);
    // Opening comes before any wait, because onXfer() looks the transfer up as soon as this
    // coroutine first suspends.
    Transfer &transfer = openTransfer(chatId, messageId);
    std::shared_ptr<Transfer> keep = m_transfers.value(messageId);
    m_host->setState(chatId, messageId, QStringLiteral("loading"));
    // The receiving side asks the server for its ICE servers too: a peer
    // connection built from an empty list cannot cross a NAT.
    co_await refreshIceServers();
    // closeLink() may have removed the transfer during the fetch, or another may have taken its
    // place; then no link is started.
    if (!self || m_transfers.value(messageId) != keep)
        co_return;
    startLink(transfer, false);
    const QString base = m_plainFolder + QLatin1Char('/') + messageId;
    const QString encrypted = base + QStringLiteral(".direct.enc");
    const QString plain = base + QStringLiteral(".direct.dec");
    // The paths are captured by value, so the clean-up works even when this object is already
    // gone.
    const auto dropTemporaries = [encrypted, plain] {
        QFile::remove(encrypted);
        QFile::remove(plain);
    };
    QString state = QStringLiteral("failed");
    try {
        co_await receiveInto(chatId, messageId, encrypted, plain);
        if (!self) {
            dropTemporaries();
            co_return;
        }
        state = QStringLiteral("ready");
    } catch (const std::exception &error) {
        // Cut by sign-out: the files go and nothing is saved.
        if (!self || !m_host->isOpen()) {
            dropTemporaries();
            if (self)
                closeLink(messageId);
            co_return;
        }
        logLine(QStringLiteral("secret chats: direct receive of ") + messageId + QStringLiteral(" failed: ") +
                QString::fromUtf8(error.what()));
        m_host->setState(chatId, messageId, state);
    }
    dropTemporaries();
    closeLink(messageId);
    emit receiveEnded(messageId, state);
}

QCoro::Task<> DirectTransfers::receiveInto(QString chatId, QString messageId, QString encrypted,
                                           QString plain)
{
    QPointer<DirectTransfers> self(this);
    std::shared_ptr<Transfer> keep = m_transfers.value(messageId);
    const auto message = m_host->message(chatId, messageId);
    // This tests whether a size is known, not whether it is zero: a size of 0 skips the loop and
    // goes on to decryption.
    if (!message || !message->size)
        throw RtcError(QStringLiteral("no size"));
    const qint64 expected = *message->size;
    QDir().mkpath(m_plainFolder);
    QFile file(encrypted);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RtcError(QStringLiteral("temporary file not writable"));
    qint64 count = 0;
    while (count < expected) {
        const bool arrived =
            co_await waitUntil([&] { return !keep->chunks.isEmpty() || keep->ended; }, timings.idle);
        if (!self)
            throw RtcError(QStringLiteral("shut down"));
        if (!arrived)
            throw RtcError(QStringLiteral("no data for too long"));
        // The wait succeeded with nothing to write, so the link has ended. Chunks that came before
        // the end are written first, since this is reached only with an empty list.
        if (keep->chunks.isEmpty()) {
            if (keep->error)
                throw RtcError(*keep->error);
            break;
        }
        for (const QByteArray &chunk : std::exchange(keep->chunks, {})) {
            count += chunk.size();
            // Checked before the write, so the temporary file never grows past the expected size
            // whatever the peer sends.
            if (count > expected)
                throw RtcError(QStringLiteral("more bytes than the file has"));
            if (file.write(chunk) != chunk.size())
                throw RtcError(QStringLiteral("temporary file not written"));
        }
    }
    // Closing writes out buffered data, so decryption reads the complete file.
    file.close();
    // Catches a normal close that came too early: 60 of 100 bytes leaves the loop without an error
    // and fails here.
    if (count != expected) {
        throw RtcError(QStringLiteral("the link closed at %1 of %2").arg(count).arg(expected));
    }
    co_await m_host->decryptFile(encrypted, plain, chatId, messageId);
    if (!self)
        throw RtcError(QStringLiteral("shut down"));
    const QString kept = co_await m_host->sealMedia(plain, chatId, messageId, message->name);
    if (!self)
        throw RtcError(QStringLiteral("shut down"));
    // "ready" is stored with the kept path before "done" is sent, because "done" makes the sender
    // delete its ciphertext.
    m_host->setState(chatId, messageId, QStringLiteral("ready"), kept);
    co_await m_host->sendXfer(chatId, messageId, QStringLiteral("done"), {});
}
