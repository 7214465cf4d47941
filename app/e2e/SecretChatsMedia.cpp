// Secret media through the server: encrypted uploads, downloads, states.
#include "e2e/SecretChats.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/FreeSpace.h"
#include "core/storage/SecurePrivateFolder.h"
#include "e2e/E2eTransport.h"
#include "e2e/SecretAttachments.h"
#include "e2e/SecretMediaTools.h"
#include "e2e/SecretPaths.h"
#include "e2e/SecretPayload.h"
#include "records/Uuid.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <stdexcept>

namespace SecretChatsMedia {
const QString kMediaArea = QStringLiteral("secret chats");
constexpr int kPhotoSide = 2560;
constexpr int kThumbSide = 320;
// A thumbnail is small; a bigger answer is refused early.
constexpr qint64 kMaxThumbBytes = 8 << 20;

// The private folder of plain temporary files, made (mode 0700) on demand.
void ensurePlainFolder()
{
    SecurePrivateFolder::ensure(EncryptedStore::plainDirectoryFor());
}

// A short write counts as a failure like a failed open, so a half-written file is never passed on
// as complete.
void writeMediaFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
}

// Takes the whole file into memory. Its caller here is the thumbnail step of download, which
// limits the file to kMaxThumbBytes.
QByteArray readMediaFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    return file.readAll();
}

// Holds the temporary files of a send or a download against "Clear cache"
// until the handle goes; empty paths hold nothing.
std::shared_ptr<void> holdFiles(const QStringList &paths)
{
    const SecretMediaTools &tools = SecretMediaTools::installed();
    return tools.holdFiles ? tools.holdFiles(paths) : nullptr;
}

// Empty paths are skipped because a transfer can fail before it has named its temporary files.
void removeMediaFiles(std::initializer_list<QString> paths)
{
    for (const QString &path : paths) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}
} // namespace SecretChatsMedia

using namespace SecretChatsMedia;

// Asked after a wait, when the message or its chat may have been deleted meanwhile. Without it a
// late saveMessage would insert a deleted message again. It is a member, so callers test their
// QPointer first.
bool SecretChats::stillHolds(const QString &chatId, const QString &messageId)
{
    if (m_shutDown || !m_chats.contains(chatId))
        return false;
    return message(chatId, messageId).has_value();
}

// Removes the sealed file and the plain copy that may lie beside the other temporary files under
// the same name: "a.jpg.kse" also removes "a.jpg" in the plain folder.
void SecretChats::deleteSealed(const QString &sealedPath)
{
    QFile::remove(sealedPath);
    QString plainName = QFileInfo(sealedPath).fileName();
    if (plainName.endsWith(QLatin1String(".kse")))
        plainName.chop(4);
    QFile::remove(EncryptedStore::plainDirectoryFor() + QLatin1Char('/') + plainName);
}

// Copies a fixed list of members, so the local ones, "path" and "state", stay on this device. A
// member added to the record reaches the peer only if it is listed here, and is kept there only if
// applyMedia lists it too.
QJsonObject SecretChats::mediaOnWire(const QJsonObject &record)
{
    QJsonObject wire;
    for (const char *key : {"media_id", "mime", "size", "name", "w", "h", "duration_ms", "waveform", "key",
                            "iv", "sha256", "direct"}) {
        const QJsonValue value = record.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            wire.insert(QLatin1String(key), value);
    }
    const QJsonObject thumb = record.value(QStringLiteral("thumb")).toObject();
    // A thumbnail without "media_id" was not uploaded and has only a local path, which the peer
    // could not use.
    if (thumb.value(QStringLiteral("media_id")).isString()) {
        QJsonObject t;
        for (const char *key : {"media_id", "key", "iv", "sha256", "w", "h"}) {
            const QJsonValue value = thumb.value(QLatin1String(key));
            if (!value.isUndefined())
                t.insert(QLatin1String(key), value);
        }
        wire.insert(QStringLiteral("thumb"), t);
    }
    return wire;
}

// Prepares the file, keeps a sealed local copy, saves the message and hands it to the direct or
// the server route. A failure before the save reaches the caller and leaves no message; a failed
// upload is recorded on the message by uploadAndSend instead.
QCoro::Task<> SecretChats::sendMedia(QString chatId, QString filePath, std::optional<qint64> durationMs,
                                     MediaOptions options)
{
    const SecretChat c = readyChat(chatId);
    QString name = QFileInfo(filePath).fileName();
    const QString id = uuidV4();
    ensurePlainFolder();
    const QString jpegPath = SecretPaths::tempPath(id, QStringLiteral(".jpg"));
    // "Clear cache" leaves the file being sent and its re-encoded copy alone
    // until the send is over.
    const std::shared_ptr<void> inUse = holdFiles({filePath, jpegPath});
    QString toSend = filePath;
    QJsonObject thumb;
    std::optional<int> width = options.width;
    std::optional<int> height = options.height;
    QPointer<SecretChats> self(this);
    try {
        const SecretMediaTools &tools = SecretMediaTools::installed();
        if (tools.compressesAsPhoto(tools.mimeTypeOf(name))) {
            const std::optional<SecretMediaTools::Photo> photo =
                co_await tools.encodePhoto(filePath, kPhotoSide);
            if (!self || m_shutDown)
                throw std::logic_error("secret chats are shut down");
            // Without an encoded photo the original file goes out under its own name, with the
            // sizes given in the options.
            if (photo) {
                const qsizetype dot = name.lastIndexOf(u'.');
                // "trip.png" becomes "trip.jpg". A name whose only dot is the first character is
                // kept whole: ".png" becomes ".png.jpg".
                if (dot > 0)
                    name = name.left(dot);
                name += QStringLiteral(".jpg");
                writeMediaFile(jpegPath, photo->jpeg);
                toSend = jpegPath;
                width = photo->width;
                height = photo->height;
                // The thumbnail is made from the re-encoded picture, so both show the same image.
                const std::optional<SecretMediaTools::Photo> small =
                    co_await tools.encodePhoto(jpegPath, kThumbSide);
                if (!self || m_shutDown)
                    throw std::logic_error("secret chats are shut down");
                if (small) {
                    const QString thumbPath = SecretPaths::mediaPath(
                        m_mediaRoot, chatId, id + QStringLiteral("_thumb"), QStringLiteral("thumb.jpg"));
                    co_await EncryptedStore::writeBytes(thumbPath, small->jpeg);
                    thumb = QJsonObject{{QStringLiteral("path"), thumbPath},
                                        {QStringLiteral("w"), small->width},
                                        {QStringLiteral("h"), small->height}};
                }
            }
        }
        if (!self || m_shutDown)
            throw std::logic_error("secret chats are shut down");
        const QString sealedPath = SecretPaths::mediaPath(m_mediaRoot, chatId, id, name);
        // This sealed copy is what a later uploadAndSend without a plain file opens, so it has to
        // exist before the message refers to it.
        co_await EncryptedStore::sealFile(toSend, sealedPath);
        if (!self || m_shutDown)
            throw std::logic_error("secret chats are shut down");

        // The type comes from the final name, so a re-encoded photo is announced by its ".jpg".
        // The size is that of the file really sent; the receiver uses it as the limit of its
        // download.
        QJsonObject record{{QStringLiteral("mime"), SecretMediaTools::installed().mimeTypeOf(name)},
                           {QStringLiteral("size"), QFileInfo(toSend).size()},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("path"), sealedPath},
                           {QStringLiteral("state"), QStringLiteral("uploading")}};
        if (width)
            record.insert(QStringLiteral("w"), *width);
        if (height)
            record.insert(QStringLiteral("h"), *height);
        if (durationMs)
            record.insert(QStringLiteral("duration_ms"), *durationMs);
        if (options.waveform)
            record.insert(QStringLiteral("waveform"), *options.waveform);
        if (!thumb.isEmpty())
            record.insert(QStringLiteral("thumb"), thumb);
        SecretMessage m = SecretMessage::create(id, chatId, true, QDateTime::currentMSecsSinceEpoch(),
                                                QStringLiteral("media"));
        m.set("body", options.caption ? QJsonValue(*options.caption) : QJsonValue(QJsonValue::Null));
        m.set("media", record);
        m.set("ttl", c.ttl());
        m.set("state", QStringLiteral("sending"));
        // The message is stored before the transfer starts: both routes look it up by id and
        // return at once if it is not there.
        saveMessage(m);
        notify();
        if (c.directMedia())
            co_await sendMediaDirect(chatId, id, toSend);
        else
            co_await uploadAndSend(chatId, id, toSend);
    } catch (...) {
        // Removed only after the transfer has ended, since toSend may be this file. When no photo
        // was encoded there is nothing to remove, and the call does no harm.
        QFile::remove(jpegPath);
        throw;
    }
    QFile::remove(jpegPath);
}

// Works in two stages: upload, then delivery. A record that already has a "media_id" skips the
// first, so a message whose delivery failed is announced again without sending the file twice.
// Without plainFile the source is the sealed local copy, opened into a temporary file.
QCoro::Task<> SecretChats::uploadAndSend(QString chatId, QString messageId, std::optional<QString> plainFile)
{
    std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m)
        co_return;
    QJsonObject record = m->media();
    QPointer<SecretChats> self(this);
    // A shutdown stops the upload between pieces, not only after it.
    const auto stopped = [self] { return !self || self->m_shutDown; };
    if (!record.value(QStringLiteral("media_id")).isString()) {
        QString encPath;
        QString ownPlain;
        // The temporary files of this upload, held against "Clear cache".
        std::vector<std::shared_ptr<void>> inUse;
        try {
            ensurePlainFolder();
            encPath = SecretPaths::tempPath(messageId, QStringLiteral(".enc"));
            QString plain = plainFile.value_or(QString());
            inUse.push_back(holdFiles({encPath, plain}));
            if (!plainFile) {
                // A private copy for this step only, never the reusable
                // plain-copy cache.
                ownPlain = SecretPaths::tempPath(messageId, QStringLiteral(".src"));
                inUse.push_back(holdFiles({ownPlain}));
                if (!co_await EncryptedStore::openFile(record.value(QStringLiteral("path")).toString(),
                                                       ownPlain))
                    throw std::runtime_error("the local copy is gone");
                plain = ownPlain;
            }
            QJsonObject thumb = record.value(QStringLiteral("thumb")).toObject();
            // A thumbnail that got its "media_id" in an earlier attempt is not uploaded again. The
            // failure branch below saves the record with it, so a retry after a broken file upload
            // continues with the file.
            if (!thumb.isEmpty() && !thumb.value(QStringLiteral("media_id")).isString()) {
                const std::optional<QByteArray> bytes =
                    co_await EncryptedStore::readBytes(thumb.value(QStringLiteral("path")).toString());
                if (!self || m_shutDown)
                    throw std::logic_error("secret chats are shut down");
                // An unreadable thumbnail does not stop the send: it stays without "media_id", and
                // mediaOnWire leaves it out.
                if (bytes) {
                    QJsonObject keys;
                    // The thumbnail and the file use the same temporary path one after the other,
                    // so the thumbnail's upload must be over before the file is encrypted.
                    writeMediaFile(encPath, SecretAttachments::encryptBytes(*bytes, &keys));
                    const QString thumbId = co_await m_transport->uploadSecretFile(encPath, chatId, stopped);
                    for (auto it = keys.begin(); it != keys.end(); ++it)
                        thumb.insert(it.key(), it.value());
                    thumb.insert(QStringLiteral("media_id"), thumbId);
                    record.insert(QStringLiteral("thumb"), thumb);
                }
            }
            if (!self || m_shutDown)
                throw std::logic_error("secret chats are shut down");
            const QJsonObject keys = SecretAttachments::encryptFile(plain, encPath);
            const QString mediaId = co_await m_transport->uploadSecretFile(encPath, chatId, stopped);
            for (auto it = keys.begin(); it != keys.end(); ++it)
                record.insert(it.key(), it.value());
            // Set only when the upload has returned, so its presence means the whole file is
            // uploaded and the stage above can be skipped.
            record.insert(QStringLiteral("media_id"), mediaId);
        } catch (...) {
            // Only locals are used here, so the temporary files go even if the engine is already
            // gone.
            removeMediaFiles({encPath, ownPlain});
            if (!self || !stillHolds(chatId, messageId))
                co_return;
            logLine(kMediaArea, QStringLiteral("upload failed"), currentExceptionText());
            // Read again because the message may have changed during the waits; saving the copy
            // from the start would undo that. stillHolds has just confirmed it exists, and nothing
            // is awaited in between.
            m = message(chatId, messageId);
            record.insert(QStringLiteral("state"), QStringLiteral("failed"));
            m->set("media", record);
            m->set("state", QStringLiteral("failed"));
            saveMessage(*m);
            notify();
            // The failure now stands in the message, so the caller sees a normal return.
            co_return;
        }
        removeMediaFiles({encPath, ownPlain});
        if (!self || !stillHolds(chatId, messageId))
            co_return;
    }
    record.insert(QStringLiteral("state"), QStringLiteral("ready"));
    // The fresh copy is certain to exist: either stillHolds was just asked, or the upload was
    // skipped and nothing was awaited since the first lookup.
    m = message(chatId, messageId);
    m->set("media", record);
    // Saved before delivery, so that "media_id" is not lost if deliver fails.
    saveMessage(*m);
    QJsonObject payload{{QStringLiteral("v"), 1},
                        {QStringLiteral("chat_id"), chatId},
                        {QStringLiteral("id"), messageId},
                        {QStringLiteral("ts"), m->ts()},
                        {QStringLiteral("kind"), QStringLiteral("media")},
                        {QStringLiteral("media"), mediaOnWire(record)},
                        {QStringLiteral("ttl_seconds"), m->ttl()}};
    if (m->body())
        payload.insert(QStringLiteral("body"), *m->body());
    co_await deliver(*m, payload);
}

// Asks for a multiple of the file's size, because a download holds more than one copy of it at a
// time: ciphertext and plain file first, then plain file and sealed file. Both folders that
// receive copies are checked.
bool SecretChats::hasRoomFor(qint64 bytes) const
{
    return FreeSpace::roomFor(bytes * kDownloadRoomFactor, {EncryptedStore::plainDirectoryFor(), m_mediaRoot},
                              freeSpace);
}

// Fetches the thumbnail, if it is still absent, and then the file, gathering the results in
// record. Failures of the transfer do not reach the caller; the record ends as "ready", "failed"
// or "no_space".
QCoro::Task<> SecretChats::download(QString chatId, QString messageId)
{
    std::optional<SecretMessage> m = message(chatId, messageId);
    if (!m || !m->hasMedia())
        co_return;
    QJsonObject record = m->media();
    QPointer<SecretChats> self(this);
    QString encPath;
    QString decPath;
    QString sealedPath;
    bool failed = false;
    bool noRoom = false;
    // The temporary files of this download, held against "Clear cache".
    std::shared_ptr<void> inUse;
    try {
        ensurePlainFolder();
        encPath = SecretPaths::tempPath(messageId, QStringLiteral(".enc"));
        decPath = SecretPaths::tempPath(messageId, QStringLiteral(".dec"));
        inUse = holdFiles({encPath, decPath, decPath + QStringLiteral(".part")});
        QJsonObject thumb = record.value(QStringLiteral("thumb")).toObject();
        // A "path" means an earlier attempt already stored the thumbnail.
        if (!thumb.isEmpty() && !thumb.value(QStringLiteral("path")).isString()) {
            // A thumbnail that fails is logged and the file is still fetched. The shutdown error
            // thrown inside is caught here too, which is why the shutdown is tested again after
            // this block.
            try {
                co_await m_transport->downloadSecretFile(thumb.value(QStringLiteral("media_id")).toString(),
                                                         encPath, kMaxThumbBytes);
                if (!self || m_shutDown)
                    throw std::logic_error("secret chats are shut down");
                const QByteArray plain = SecretAttachments::decryptBytes(readMediaFile(encPath), thumb);
                QFile::remove(encPath);
                const QString thumbPath = SecretPaths::mediaPath(
                    m_mediaRoot, chatId, messageId + QStringLiteral("_thumb"), QStringLiteral("thumb.jpg"));
                co_await EncryptedStore::writeBytes(thumbPath, plain);
                thumb.insert(QStringLiteral("path"), thumbPath);
                record.insert(QStringLiteral("thumb"), thumb);
                // Saved at once, so the thumbnail can be shown while the file is still on its way.
                if (self && stillHolds(chatId, messageId)) {
                    SecretMessage current = *message(chatId, messageId);
                    current.set("media", record);
                    saveMessage(current);
                    notify();
                }
            } catch (...) {
                logLine(kMediaArea, QStringLiteral("thumbnail failed"), currentExceptionText());
            }
            if (!self)
                co_return;
            if (m_shutDown)
                throw std::logic_error("secret chats are shut down");
        }
        // The ciphertext is exactly as long as the declared plaintext: a
        // longer answer is cut off as soon as it passes that.
        // A size outside what a file can have (a record kept from before
        // sizes were checked) never reads as "no limit".
        const qint64 declared = record.value(QStringLiteral("size")).toInteger(-1);
        // A missing, non-numeric or fractional size reads as -1 and stops here too. The test also
        // comes before hasRoomFor, which multiplies the number.
        if (declared < 0 || declared > kMaxSecretFileBytes)
            throw std::length_error("the file's declared size is not one a file can have");
        if (!hasRoomFor(declared)) {
            // Lets the handler below tell a full disk from other failures and store "no_space".
            noRoom = true;
            throw std::runtime_error("not enough free space");
        }
        co_await m_transport->downloadSecretFile(record.value(QStringLiteral("media_id")).toString(), encPath,
                                                 declared);
        if (!self || m_shutDown)
            throw std::logic_error("secret chats are shut down");
        SecretAttachments::decryptFile(encPath, record, decPath);
        // The ciphertext goes before sealing starts, so that three copies of the file never lie on
        // the disk together.
        QFile::remove(encPath);
        sealedPath = SecretPaths::mediaPath(m_mediaRoot, chatId, messageId,
                                            record.value(QStringLiteral("name")).toString());
        co_await EncryptedStore::sealFile(decPath, sealedPath);
        record.insert(QStringLiteral("path"), sealedPath);
        record.insert(QStringLiteral("state"), QStringLiteral("ready"));
        // Receipt is reported only once the sealed copy has been written. The reports run
        // detached: a failing one is logged and does not turn a finished download into a failed
        // one.
        if (self && !m_shutDown) {
            runDetached(m_transport->secretMediaReceived(record.value(QStringLiteral("media_id")).toString()),
                        kMediaArea, QStringLiteral("received report failed"));
            if (thumb.value(QStringLiteral("path")).isString())
                runDetached(
                    m_transport->secretMediaReceived(thumb.value(QStringLiteral("media_id")).toString()),
                    kMediaArea, QStringLiteral("received report failed"));
        }
    } catch (...) {
        failed = true;
        if (self && !m_shutDown) {
            logLine(kMediaArea, QStringLiteral("download failed"), currentExceptionText());
            record.insert(QStringLiteral("state"),
                          noRoom ? QStringLiteral("no_space") : QStringLiteral("failed"));
        }
    }
    removeMediaFiles({encPath, decPath});
    if (!sealedPath.isEmpty())
        QFile::remove(decPath + QStringLiteral(".part"));
    if (self && stillHolds(chatId, messageId)) {
        // Only the media record is put onto a fresh copy, so other changes made to the message
        // during the download are kept. A failed download passes here as well, which is how its
        // state is stored.
        SecretMessage current = *message(chatId, messageId);
        current.set("media", record);
        saveMessage(current);
        notify();
    } else if (!failed && !sealedPath.isEmpty()) {
        // The message went (or the engine shut down) while this ran.
        deleteSealed(sealedPath);
    }
}
