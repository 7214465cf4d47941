// The store's secret-chat engine: started with the account, announced through
// the store's own changed(), shut down on reset.
#include "services/chats/ChatsStore.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/config/Preferences.h"
#include "core/net/ApiService.h"
#include "core/net/WebSocketService.h"
#include "e2e/ApiE2eTransport.h"
#include "e2e/OlmLib.h"
#include "e2e/SecretChats.h"
#include "services/calls/SecretDirectMedia.h"

#include <QtCore/QSettings>

namespace ChatsStoreSecret {
const QString kEnabledKey = QStringLiteral("secret_chats_enabled");

// The server's answer, kept for starts when the server cannot be asked.
QCoro::Task<bool> enabledOnServer(E2eTransport &transport)
{
    try {
        const bool enabled = co_await transport.secretChatsEnabled();
        std::unique_ptr<QSettings> settings = Preferences::open();
        settings->setValue(kEnabledKey, enabled);
        Preferences::flush(*settings, QStringLiteral("secret chats"));
        co_return enabled;
    } catch (...) {
        co_return Preferences::readBool(*Preferences::open(), kEnabledKey).value_or(false);
    }
}

// Shuts an engine down and lets it go once every queued operation ended.
QCoro::Task<> retire(SecretChats *engine)
{
    QPointer<SecretChats> guard(engine);
    co_await engine->shutdown();
    if (guard)
        guard->deleteLater();
}
} // namespace ChatsStoreSecret

QCoro::Task<> ChatsStore::startSecretChats()
{
    using namespace ChatsStoreSecret;
    const std::optional<QString> me = myId();
    if (!OlmLib::secretChatsPossible() || m_secretChats || !me || !m_api)
        co_return;
    QPointer<ChatsStore> self(this);
    const quint64 generation = m_generation;
    std::optional<QString> deviceId;
    try {
        const std::optional<QString> token = co_await server().tokens().accessToken();
        if (token)
            deviceId = SecretChats::deviceIdFromToken(*token);
    } catch (...) {
        logLine(QStringLiteral("secret chats: unavailable: ") + currentExceptionText());
        co_return;
    }
    if (!deviceId || !self || !current(generation))
        co_return;
    auto transport = std::make_unique<ApiE2eTransport>(m_api, m_ws);
    const bool enabled = co_await enabledOnServer(*transport);
    if (!enabled || !self || !current(generation) || m_secretChats)
        co_return;
    if (!OlmLib::open())
        co_return;
    std::unique_ptr<SecretChats> opened;
    try {
        opened = co_await SecretChats::open(*deviceId, std::move(transport), *me);
    } catch (...) {
        // Includes a secure store that could not be asked: nothing was
        // wiped, and secret chats stay off for this run.
        logLine(QStringLiteral("secret chats: unavailable: ") + currentExceptionText());
        co_return;
    }
    SecretChats *engine = opened.release();
    if (!self || !current(generation) || myId() != me || m_secretChats) {
        runDetached(retire(engine), QStringLiteral("secret chats"), QStringLiteral("shutdown failed"));
        co_return;
    }
    engine->setParent(this);
    m_secretChats = engine;
    // Its direct media lives and dies with it.
    new SecretDirectMedia(engine, m_api, engine);
    connect(engine, &SecretChats::changed, this, &ChatsStore::changed);
    emit changed();
    // Not awaited: the engine listens for its events from the first step of
    // its start, and its key upload and sync run beside the socket's start.
    runDetached(engine->start(), QStringLiteral("secret chats"), QStringLiteral("start failed"));
}

SecretChats *ChatsStore::secretChats() const
{
    return m_secretChats.data();
}

void ChatsStore::stopSecretChats()
{
    SecretChats *engine = m_secretChats.data();
    m_secretChats.clear();
    if (!engine)
        return;
    disconnect(engine, nullptr, this, nullptr);
    engine->setParent(nullptr);
    runDetached(ChatsStoreSecret::retire(engine), QStringLiteral("secret chats"),
                QStringLiteral("shutdown failed"));
}
