/*
 * Connects one secret-chat engine to the direct transfers, acting as their host. Engine signals
 * start or feed transfers, and the transfers call back here for message facts, state changes,
 * control payloads, ICE servers and file encryption. The engine and API are held weakly and
 * checked on use: queries and notifications then quietly yield nothing, while steps that must
 * deliver a result throw.
 */
#include "services/calls/SecretDirectMedia.h"

#include "core/Async.h"
#include "core/api/ApiCalls.h"
#include "core/net/ApiService.h"
#include "core/storage/EncryptedStore.h"
#include "e2e/SecretAttachments.h"
#include "e2e/SecretChats.h"
#include "e2e/SecretPaths.h"

#include <stdexcept>

namespace SecretDirectMediaSteps {
const QString kArea = QStringLiteral("secret chats");

// The one error for work asked for after the engine or the API object has gone.
std::logic_error shutDown()
{
    return std::logic_error("secret chats are shut down");
}
} // namespace SecretDirectMediaSteps

// The engine must not be null here, since its media root is read while the members are built.
// m_transfers comes last, so the host it is given already has its engine and API pointers set.
SecretDirectMedia::SecretDirectMedia(SecretChats *engine, ApiService *api, QObject *parent)
    : QObject(parent), m_engine(engine), m_api(api),
      m_transfers(
          std::make_unique<DirectTransfers>(this, engine->mediaRoot(), EncryptedStore::plainDirectoryFor()))
{
    using namespace SecretDirectMediaSteps;
    DirectTransfers *transfers = m_transfers.get();
    // Announces over the chat that the file is ready, as a control payload without extra fields.
    connect(engine, &SecretChats::directReady, this, [this](const QString &chatId, const QString &messageId) {
        runDetached(sendXfer(chatId, messageId, QStringLiteral("ready"), {}), kArea,
                    QStringLiteral("xfer ready"));
    });
    connect(engine, &SecretChats::directWaiting, this,
            [transfers](const QString &chatId, const QString &messageId) {
                runDetached(transfers->requestDirect(chatId, messageId), kArea,
                            QStringLiteral("direct request"));
            });
    // These two use the transfers object as receiver, so Qt drops the connections when it is
    // destroyed. A removed message closes its link, so no transfer goes on for it.
    connect(engine, &SecretChats::xferReceived, transfers, &DirectTransfers::onXfer);
    connect(engine, &SecretChats::messageRemoved, transfers,
            [transfers](const QString &, const QString &messageId) { transfers->closeLink(messageId); });
}

SecretDirectMedia::~SecretDirectMedia() = default;

// Gives the transfers the few facts they need about a message, or nothing when the engine is shut
// down, the message is unknown, or it carries no direct media.
std::optional<DirectTransferHost::Message> SecretDirectMedia::message(const QString &chatId,
                                                                      const QString &messageId)
{
    if (!m_engine || m_engine->isShutDown())
        return std::nullopt;
    const std::optional<SecretMessage> m = m_engine->message(chatId, messageId);
    if (!m || !m->hasMedia())
        return std::nullopt;
    const QJsonObject media = m->media();
    // Control payloads act on direct media only: one naming a file that
    // goes through the server must not open a link into its record.
    if (media.value(QStringLiteral("direct")) != QJsonValue(true))
        return std::nullopt;
    Message out;
    out.outgoing = m->out();
    out.state = media.value(QStringLiteral("state")).toString();
    const QJsonValue size = media.value(QStringLiteral("size"));
    // Accepts whole numbers only. For 10.5 toInteger() falls back to 0, which differs from 10.5,
    // so the size keeps its default; 1048576 compares equal and is taken.
    if (size.isDouble() && double(size.toInteger()) == size.toDouble())
        out.size = size.toInteger();
    out.name = media.value(QStringLiteral("name")).toString();
    return out;
}

void SecretDirectMedia::setState(const QString &chatId, const QString &messageId, const QString &state,
                                 const std::optional<QString> &path)
{
    if (m_engine)
        m_engine->setMediaState(chatId, messageId, state, path);
}

QCoro::Task<> SecretDirectMedia::sendXfer(QString chatId, QString messageId, QString action,
                                          QJsonObject extra)
{
    // A control payload is dropped silently after shutdown, because the signal handlers run this
    // detached with no one to handle an error.
    if (!m_engine || m_engine->isShutDown())
        co_return;
    co_await m_engine->sendXfer(chatId, messageId, action, extra);
}

QCoro::Task<QJsonArray> SecretDirectMedia::fetchIceServers()
{
    if (!m_api)
        throw SecretDirectMediaSteps::shutDown();
    const QList<QJsonObject> servers = co_await ApiCalls::iceServers(*m_api);
    QJsonArray list;
    for (const QJsonObject &server : servers)
        list.append(server);
    co_return list;
}

QCoro::Task<> SecretDirectMedia::decryptFile(QString encrypted, QString plain, QString chatId,
                                             QString messageId)
{
    if (!m_engine)
        throw SecretDirectMediaSteps::shutDown();
    // The message is looked up again because its media object holds what decryption needs, and it
    // may have been removed during the transfer.
    const std::optional<SecretMessage> m = m_engine->message(chatId, messageId);
    if (!m)
        throw std::runtime_error("the message is gone");
    // Checks the SHA-256 of the ciphertext before the plain file appears.
    SecretAttachments::decryptFile(encrypted, m->media(), plain);
    // Makes this a coroutine although nothing is awaited, so the errors above are raised when the
    // task is awaited. The decryption itself runs synchronously.
    co_return;
}

QCoro::Task<QString> SecretDirectMedia::sealMedia(QString plain, QString chatId, QString messageId,
                                                  QString name)
{
    if (!m_engine)
        throw SecretDirectMediaSteps::shutDown();
    // The target path is derived from the chat, message and name. It is returned only after
    // sealing succeeds; a failure throws instead.
    const QString sealed = SecretPaths::mediaPath(m_engine->mediaRoot(), chatId, messageId, name);
    co_await EncryptedStore::sealFile(plain, sealed);
    co_return sealed;
}

bool SecretDirectMedia::isOpen() const
{
    // A destroyed engine counts as closed, just like one that was shut down.
    return m_engine && !m_engine->isShutDown();
}
