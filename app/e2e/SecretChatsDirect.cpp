// Direct media of secret chats, the engine's side: the chat's flag, the
// ciphertext kept for the peer, the announcement, control payloads ("xfer")
// and the states. The transfer itself runs over a direct link outside the
// engine, which reaches it through these operations and signals.
#include "e2e/SecretChats.h"

#include "core/Async.h"
#include "core/Log.h"
#include "e2e/OlmMachine.h"
#include "e2e/SecretAttachments.h"
#include "e2e/SecretPaths.h"
#include "e2e/SecretPayload.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <stdexcept>

// An unknown chat, or a flag that already has the asked value, costs neither a write nor a
// refresh. sendMedia works on the copy of the chat it took at its start, so a switch made while a
// send runs counts from the next send on.
void SecretChats::setDirectMedia(const QString &chatId, bool on)
{
    const auto it = m_chats.find(chatId);
    if (it == m_chats.end() || it->directMedia() == on)
        return;
    it->set("direct_media", on);
    saveChat(*it);
    notify();
}

QString SecretChats::directPath(const QString &chatId, const QString &messageId) const
{
    return SecretPaths::directPath(m_mediaRoot, chatId, messageId);
}

// Encrypts the plain file to directPath, where the ciphertext stays for the peer, rewrites the
// stored record from "uploading" to "direct" and then announces the message. The record never gets
// a "media_id" here, because nothing of the file is uploaded.
QCoro::Task<> SecretChats::sendMediaDirect(QString chatId, QString messageId, QString plainFile)
{
    std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m)
        co_return;
    const QString path = directPath(chatId, messageId);
    QJsonObject record = m->media();
    QJsonObject keys;
    try {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw std::runtime_error("cannot make the folder of the direct file");
        keys = SecretAttachments::encryptFile(plainFile, path);
    } catch (...) {
        // The message stays as it is ("sending", "uploading"): marked failed,
        // "Try again" would send the file through the server, which a direct
        // file never goes through.
        QFile::remove(path);
        throw;
    }
    // The encryption members go into the stored record, since mediaOnWire later picks them from
    // there for the announcement.
    for (auto it = keys.begin(); it != keys.end(); ++it)
        record.insert(it.key(), it.value());
    record.insert(QStringLiteral("direct"), true);
    record.insert(QStringLiteral("state"), QStringLiteral("direct"));
    // The peer gets no thumbnail of a direct file: it sees the file itself.
    const QJsonValue thumbPath =
        record.value(QStringLiteral("thumb")).toObject().value(QStringLiteral("path"));
    // The record holds the only path to the sealed thumbnail used here, so the file is deleted
    // before the member is dropped.
    if (thumbPath.isString())
        deleteSealed(thumbPath.toString());
    record.remove(QStringLiteral("thumb"));
    m->set("media", record);
    // Saved before the announcement, because announceDirect reads the message again by its id and
    // resumeDirect looks for the state "direct" in what is stored.
    saveMessage(*m);
    notify();
    co_await announceDirect(chatId, messageId);
}

// Builds the payload from the stored message alone, with its own id and time, so it needs the
// record that sendMediaDirect has saved. directReady follows only when deliver returns without
// throwing.
QCoro::Task<> SecretChats::announceDirect(QString chatId, QString messageId)
{
    const std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m)
        co_return;
    QJsonObject media = mediaOnWire(m->media());
    // The receiving side accepts a media payload without "media_id" only because mediaOnWire
    // passes on "direct" as true.
    media.remove(QStringLiteral("media_id"));
    media.remove(QStringLiteral("thumb"));
    QJsonObject payload{{QStringLiteral("v"), 1},
                        {QStringLiteral("chat_id"), chatId},
                        {QStringLiteral("id"), messageId},
                        {QStringLiteral("ts"), m->ts()},
                        {QStringLiteral("kind"), QStringLiteral("media")},
                        {QStringLiteral("media"), media},
                        {QStringLiteral("ttl_seconds"), m->ttl()}};
    if (m->body())
        payload.insert(QStringLiteral("body"), *m->body());
    // The engine can be destroyed during the wait, so the pointer is tested before any member is
    // touched.
    QPointer<SecretChats> self(this);
    co_await deliver(*m, payload);
    if (self && !m_shutDown)
        emit directReady(chatId, messageId);
}

// Sends one control payload and keeps no message for it. A failure is logged and goes no further,
// so a caller can't tell from the return that the payload went out.
QCoro::Task<> SecretChats::sendXfer(QString chatId, QString messageId, QString action, QJsonObject extra)
{
    QJsonObject xfer = extra;
    // Inserted after the copy of extra, so an "id" or "action" in extra is overwritten.
    xfer.insert(QStringLiteral("id"), messageId);
    xfer.insert(QStringLiteral("action"), action);
    QJsonObject payload = SecretPayload::build(chatId, QStringLiteral("xfer"));
    payload.insert(QStringLiteral("xfer"), xfer);
    try {
        co_await send(chatId, payload);
    } catch (...) {
        logLine(QStringLiteral("secret chats: xfer ") + action + QStringLiteral(" not sent: ") +
                currentExceptionText());
    }
}

// Changes the state inside the media record, not the message's own "state". Without a path the one
// already in the record stays.
void SecretChats::setMediaState(const QString &chatId, const QString &messageId, const QString &state,
                                const std::optional<QString> &path)
{
    std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m || m_shutDown)
        return;
    QJsonObject record = m->media();
    record.insert(QStringLiteral("state"), state);
    if (path)
        record.insert(QStringLiteral("path"), *path);
    m->set("media", record);
    saveMessage(*m);
    notify();
}

// Raises the signals again for direct files that stored messages show as unfinished: an outgoing
// one in "direct", an incoming one in "waiting" or "failed". Nothing is written, so a second call
// raises the same signals again.
void SecretChats::resumeDirect()
{
    for (const SecretChat &c : chats()) {
        if (!c.ready() || c.status() != QLatin1String("active"))
            continue;
        for (const SecretMessage &m : messages(c.id())) {
            const QJsonObject media = m.media();
            if (media.value(QStringLiteral("direct")) != QJsonValue(true))
                continue;
            const QString state = media.value(QStringLiteral("state")).toString();
            if (m.out() && state == QLatin1String("direct"))
                emit directReady(c.id(), m.id());
            else if (!m.out() && (state == QLatin1String("waiting") || state == QLatin1String("failed")))
                emit directWaiting(c.id(), m.id());
        }
    }
}
