/*
 * Gives views one object through which to reach the secret-chat engine of the chat store, which
 * may be absent. Reads then answer with empty values, while actions go through engine() and throw;
 * typing is the exception and does nothing. The engine's change signal is passed on as this
 * object's own. When settings are supplied, the object also holds their secure mode from
 * construction to destruction.
 */
#include "services/secret/SecretChatAccess.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>

#include "core/config/AppSettings.h"
#include "e2e/SecretChats.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaTypes.h"
#include "services/media/VideoProbe.h"

#include <stdexcept>

SecretChatAccess::SecretChatAccess(ChatsStore *store, AppSettings *heldSettings, QObject *parent)
    : QObject(parent), m_engine(store ? store->secretChats() : nullptr), m_heldSettings(heldSettings)
{
    // Signal to signal: views can listen here without knowing the engine, and without one nothing
    // is connected.
    if (m_engine)
        connect(m_engine, &SecretChats::changed, this, &SecretChatAccess::changed);
    // Paired with releaseSecure() in the destructor; each hold needs exactly one release.
    if (m_heldSettings)
        m_heldSettings->holdSecure();
}

SecretChatAccess::~SecretChatAccess()
{
    if (m_heldSettings)
        m_heldSettings->releaseSecure();
}

// The gate for actions: a missing engine becomes an exception. In the coroutines it surfaces when
// the task is awaited.
SecretChats &SecretChatAccess::engine() const
{
    if (!m_engine)
        throw std::runtime_error("secret chats are off on this device");
    return *m_engine;
}

std::optional<SecretChat> SecretChatAccess::chat(const QString &chatId) const
{
    return m_engine ? m_engine->chat(chatId) : std::nullopt;
}

QList<SecretMessage> SecretChatAccess::messages(const QString &chatId) const
{
    return m_engine ? m_engine->messages(chatId) : QList<SecretMessage>();
}

std::optional<SecretMessage> SecretChatAccess::message(const QString &chatId, const QString &messageId) const
{
    return m_engine ? m_engine->message(chatId, messageId) : std::nullopt;
}

std::optional<QByteArray> SecretChatAccess::fingerprint(const QString &chatId) const
{
    return m_engine ? m_engine->fingerprint(chatId) : std::nullopt;
}

bool SecretChatAccess::loaded() const
{
    return m_engine && m_engine->loaded();
}

// None can also mean that there is no engine, so loaded() being false without an error does not
// prove that loading is under way.
std::optional<QString> SecretChatAccess::loadError() const
{
    return m_engine ? m_engine->loadError() : std::nullopt;
}

QCoro::Task<> SecretChatAccess::refresh()
{
    co_await engine().refresh();
}

QCoro::Task<> SecretChatAccess::accept(QString chatId)
{
    co_await engine().accept(chatId);
}

QCoro::Task<> SecretChatAccess::decline(QString chatId)
{
    co_await engine().decline(chatId);
}

QCoro::Task<> SecretChatAccess::close(QString chatId)
{
    co_await engine().close(chatId);
}

QCoro::Task<> SecretChatAccess::setTtl(QString chatId, qint64 seconds)
{
    co_await engine().setTtl(chatId, seconds);
}

QCoro::Task<> SecretChatAccess::sendText(QString chatId, QString text)
{
    co_await engine().sendText(chatId, text);
}

QCoro::Task<> SecretChatAccess::edit(QString chatId, QString messageId, QString text)
{
    co_await engine().edit(chatId, messageId, text);
}

QCoro::Task<> SecretChatAccess::deleteMessage(QString chatId, QString messageId)
{
    co_await engine().deleteMessage(chatId, messageId);
}

QCoro::Task<> SecretChatAccess::retry(QString chatId, QString messageId)
{
    co_await engine().retry(chatId, messageId);
}

QCoro::Task<> SecretChatAccess::markDisplayed(QString chatId)
{
    co_await engine().markDisplayed(chatId);
}

QCoro::Task<> SecretChatAccess::typing(QString chatId)
{
    // Typing notices are incidental, so a missing engine is passed over silently instead of
    // raising as the other actions do.
    if (m_engine)
        co_await m_engine->typing(chatId);
}

QCoro::Task<> SecretChatAccess::report(QString chatId, QString reason, std::optional<QString> details)
{
    co_await engine().report(chatId, reason, details);
}

QCoro::Task<> SecretChatAccess::sendFile(QString chatId, QString path, std::optional<QString> caption)
{
    SecretChats::MediaOptions options;
    options.caption = std::move(caption);
    // Stays empty for anything but a video that could be probed; the engine then gets no length.
    std::optional<qint64> durationMs;
    // A video goes with its picture size and length so the peer can lay out
    // its bubble before the file arrives; photos are measured by the engine.
    if (MediaTypes::mimeTypeForFilename(QFileInfo(path).fileName()).startsWith(QLatin1String("video/"))) {
        // The view may destroy this object while the probe runs. Without the guard, engine() below
        // would then read a deleted object; with it, the send is dropped without an error.
        QPointer<SecretChatAccess> self(this);
        const std::optional<VideoProbe::Info> info = co_await VideoProbe::probe(path);
        if (!self)
            co_return;
        // A failed probe does not stop the send: the video goes without size and length. A known
        // length with no picture size still passes the length on.
        if (info) {
            durationMs = info->durationMs;
            if (info->size) {
                options.width = info->size->width();
                options.height = info->size->height();
            }
        }
    }
    co_await engine().sendMedia(chatId, path, durationMs, options);
}

QCoro::Task<> SecretChatAccess::sendVoice(QString chatId, QString path, qint64 durationMs, QList<int> bars)
{
    // The bars are sent in the order and with the values given, with no check of count or range
    // here; an empty list becomes an empty array.
    SecretChats::MediaOptions options;
    QJsonArray waveform;
    for (const int bar : std::as_const(bars))
        waveform.append(bar);
    options.waveform = waveform;
    co_await engine().sendMedia(chatId, path, durationMs, options);
}

// No coroutine, so with no engine the exception is thrown straight at the caller rather than on
// awaiting.
void SecretChatAccess::setDirectMedia(const QString &chatId, bool on)
{
    engine().setDirectMedia(chatId, on);
}
