/*
 * Keeps track of which media have a file on this device, per account, and stores that table as
 * JSON. keep() files a new download, sealed when small enough, and record() enters it; fileFor()
 * answers at once from the tables and starts a background reveal when only a sealed copy exists.
 * Changes are announced through changed() and written by persist(), which first merges in the
 * stored index. Coroutines hold a QPointer to the index and check it after waiting, since the
 * index can go with its account. It also remembers exported copies and renews media records whose
 * addresses are needed again.
 */
#include "services/media/MediaIndex.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/EncryptedStore.h"
#include "core/storage/PathSafety.h"
#include "services/media/FilesInUse.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaSaving.h"
#include "services/media/OneShot.h"
#include "services/media/StreamCache.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <sys/time.h>

namespace {

// An empty function means no override: directoryFor() then asks the encrypted store.
std::function<QString()> &supportProvider()
{
    static std::function<QString()> provider;
    return provider;
}

// How many times each account was wiped in this process: an index made
// before the latest wipe of its account is that account's past.
QHash<QString, quint64> &mediaIndexWipes()
{
    static QHash<QString, quint64> wipes;
    return wipes;
}

// One kind of slash lets isOwn() and keep() compare folders by prefix. Neither case nor ".." is
// changed.
QString normalised(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return out;
}

// Text-to-text entries of a JSON object.
QHash<QString, QString> textEntries(const QJsonValue &value)
{
    QHash<QString, QString> out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            out.insert(it.key(), it.value().toString());
    }
    return out;
}

// Entries whose key is not in "only" are left out. persist() passes the paths as that filter, so
// chats and hashes of files no longer held drop out of the stored index.
QJsonObject jsonOf(const QHash<QString, QString> &map, const QHash<QString, QString> &only)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (only.contains(it.key()))
            object.insert(it.key(), it.value());
    }
    return object;
}

// Moves by renaming, else copies and deletes the source.
void moveFile(const QString &from, const QString &to)
{
    // Without this check the removal below would delete the source itself.
    if (QFileInfo(from).absoluteFilePath() == QFileInfo(to).absoluteFilePath())
        return;
    // QFile::rename() refuses a target that exists, so an older file must go first.
    QFile::remove(to);
    if (QFile::rename(from, to))
        return;
    // Renaming can fail between two volumes, where copying still works. The source is deleted only
    // after a complete copy.
    if (!QFile::copy(from, to))
        throw std::runtime_error(QStringLiteral("could not move %1").arg(from).toStdString());
    QFile::remove(from);
}

} // namespace

// An account id unfit for a file name counts as no account. The wipe count is read from m_account,
// so m_account has to be initialised before m_wipeMark. An index made after one wipe holds mark 1;
// a second wipe raises the count to 2 and bars it from writing.
MediaIndex::MediaIndex(Lookup lookup, StreamCache *stream, std::function<QString()> origin,
                       std::optional<QString> account, QObject *parent)
    : QObject(parent), m_lookup(std::move(lookup)), m_stream(stream), m_origin(origin),
      m_account(account && isSafePathComponent(*account) ? account : std::nullopt), m_saver(origin),
      m_wipeMark(m_account ? mediaIndexWipes().value(*m_account) : 0)
{
}

MediaIndex::~MediaIndex()
{
    // Whatever still waits on one of these is told to stop, since the index it would report to is
    // going.
    for (const auto &cancel : std::as_const(m_cancels))
        cancel->fire();
}

QString MediaIndex::directoryFor()
{
    const auto &provider = supportProvider();
    return provider ? provider() : EncryptedStore::directoryFor();
}

void MediaIndex::setDirectoryFor(std::function<QString()> provider)
{
    supportProvider() = std::move(provider);
}

QString MediaIndex::ownFolder(const QString &name) const
{
    return ownFolderOf(name, m_account);
}

QString MediaIndex::indexFile() const
{
    return indexFileOf(m_account);
}

QString MediaIndex::ownFolderOf(const QString &name, const std::optional<QString> &account)
{
    // Without a support folder there is none: "/downloads" at the root of the
    // disk is nobody's kept media.
    const QString support = directoryFor();
    if (support.isEmpty())
        return {};
    // With account "u1" the downloads lie in "downloads/u1" under the support folder, without one
    // directly in "downloads".
    const QString base = support + QLatin1Char('/') + name;
    return account ? base + QLatin1Char('/') + *account : base;
}

QString MediaIndex::indexFileOf(const std::optional<QString> &account)
{
    const QString folder = directoryFor();
    if (folder.isEmpty())
        return {};
    return folder + (account ? QStringLiteral("/media-index-") + *account + QStringLiteral(".json")
                             : QStringLiteral("/media-index.json"));
}

// Works on the disk and the wipe count alone, so it needs no index object. Open indexes of the
// account notice through writesBarred().
void MediaIndex::wipeAccount(const QString &userId)
{
    // The id names files: anything else names none of this account's.
    if (!isSafePathComponent(userId))
        return;
    // Counted first: whatever the deletion finds, no index of the account
    // made before now writes again.
    ++mediaIndexWipes()[userId];
    if (directoryFor().isEmpty())
        return;
    const QString file = indexFileOf(userId);
    // With it go the half-written copies a crash left beside it (named after
    // it with a suffix, and the older fixed ".tmp").
    const QFileInfo info(file);
    // The pattern asks for a dot after the full file name, so wiping "u1" matches
    // "media-index-u1.json.tmp" but not "media-index-u10.json".
    QStringList paths{file};
    for (const QString &name :
         info.dir().entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        paths.append(info.dir().filePath(name));
    // A failed deletion is logged and the rest still goes, so one stuck file does not keep the
    // others.
    for (const QString &path : std::as_const(paths)) {
        if (QFile::exists(path) && !QFile::remove(path))
            logLine(QStringLiteral("media index"),
                    QStringLiteral("could not delete the index of a signed-out account"),
                    QFileInfo(path).fileName());
    }
    for (const QString &name : {QStringLiteral("downloads"), QStringLiteral("sent-media")}) {
        QDir folder(ownFolderOf(name, userId));
        if (folder.exists() && !folder.removeRecursively())
            logLine(QStringLiteral("media index"),
                    QStringLiteral("could not delete the media of a signed-out account"), folder.path());
    }
}

// True after forget() on this object or after a wipe of its account made since construction. An
// index without an account is barred by forget() alone. keep() and persist() ask again after each
// wait, because either can happen meanwhile.
bool MediaIndex::writesBarred() const
{
    return m_forgotten || (m_account && mediaIndexWipes().value(*m_account) != m_wipeMark);
}

void MediaIndex::notify()
{
    if (!m_disposed)
        emit changed();
}

// A download under way counts as held, so a second id with the same content can join it.
bool MediaIndex::held(const QString &mediaId) const
{
    return m_paths.contains(mediaId) || m_inFlight.contains(mediaId);
}

// Finds the id under which the same content is already held. If "a" was recorded with hash h and
// "b" has hash h too, "b" leads to "a". The owner is checked with held(), because forgetEntry()
// leaves the hash tables as they are and an owner may have lost its file. An id that is held
// itself always stands for itself.
QString MediaIndex::same(const QString &mediaId) const
{
    if (held(mediaId))
        return mediaId;
    const std::optional<QString> hash = Media::hashOf(mediaId);
    if (hash) {
        const QString owner = m_hashOwners.value(*hash);
        if (!owner.isEmpty() && held(owner))
            return owner;
    }
    return mediaId;
}

bool MediaIndex::isOwn(const QString &path) const
{
    // m_support is set by readFile(); until then no path counts as the index's own.
    if (!m_support || m_support->isEmpty())
        return false;
    const QString p = normalised(path);
    const QString root = normalised(*m_support) + QLatin1Char('/');
    // The slash after each folder name keeps a sibling such as "downloads-old" from matching.
    return p.startsWith(root + QStringLiteral("downloads/")) ||
           p.startsWith(root + QStringLiteral("sent-media/"));
}

// Confirms an entry and stamps its file as used now, once until the entry is recorded with a new
// path or forgotten. Files outside the index's own folders keep their times. The confirmed mark
// also spares fileFor() and isLocal() a look at the disk.
void MediaIndex::touch(const QString &key, const QString &path)
{
    if (m_confirmed.contains(key))
        return;
    m_confirmed.insert(key);
    if (m_support && isOwn(path))
        ::utimes(QFile::encodeName(path).constData(), nullptr);
}

// Only a yes is remembered; a missing file is looked for again at the next call. Code that deletes
// a plain copy must therefore take its path out of m_presentPlain, as dropPlain() does.
bool MediaIndex::plainHere(const QString &path)
{
    if (m_presentPlain.contains(path))
        return true;
    if (!QFileInfo::exists(path))
        return false;
    m_presentPlain.insert(path);
    return true;
}

void MediaIndex::dropPlain(const QString &mediaId)
{
    // Only the plain copy is given up here. A sealed file stays recorded and can be revealed
    // again.
    const QString plain = m_plainCopies.take(mediaId);
    if (plain.isEmpty())
        return;
    m_presentPlain.remove(plain);
    // A viewer still showing the copy keeps it; the next clear takes it.
    if (!FilesInUse::isHeld(plain))
        QFile::remove(plain);
}

// Leaves hashes and plain copies alone and writes nothing: callers follow it with persist(), which
// filters the stale hashes out.
void MediaIndex::forgetEntry(const QString &mediaId)
{
    m_paths.remove(mediaId);
    m_chats.remove(mediaId);
    m_confirmed.remove(mediaId);
}

void MediaIndex::record(const QString &mediaId, const QString &path, const std::optional<QString> &chatId)
{
    m_stopped.remove(mediaId);
    const std::optional<QString> hash = Media::hashOf(mediaId);
    // An id marked as mismatched does not register its hash, or same() would lead other media to a
    // file with different content.
    if (hash && !m_mismatched.contains(mediaId)) {
        m_hashes.insert(mediaId, *hash);
        m_hashOwners.insert(*hash, mediaId);
    }
    // Writes here only when the path stays the same. With a new path the block below writes once
    // for both changes.
    if (chatId && m_chats.value(mediaId) != *chatId) {
        m_chats.insert(mediaId, *chatId);
        if (m_paths.value(mediaId) == path)
            runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
    }
    if (m_paths.value(mediaId) != path) {
        m_paths.insert(mediaId, path);
        // The mark belonged to the old path; the new file has to be found on disk before it counts
        // as confirmed.
        m_confirmed.remove(mediaId);
        notify();
        runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
    }
}

// Takes over a finished file and returns where it is kept. A file above kSealLimit is moved
// unsealed into the account's folder; any other is sealed there as "name.kse", while its plain
// form stays among the private plain files for viewing. Failures are logged and give no value, so
// the caller never sees an exception.
QCoro::Task<std::optional<QString>> MediaIndex::keep(QString mediaId, QString file, QString folder,
                                                     QString name, std::optional<QString> chatId)
{
    QPointer<MediaIndex> self(this);
    try {
        // Nothing is kept any more for an account that has left.
        if (writesBarred())
            co_return std::nullopt;
        // Both become parts of a path below, so neither may lead out of the account's folder.
        if (!isSafePathComponent(name) || !isSafePathComponent(folder))
            throw std::runtime_error("name unfit for a file");
        const QFileInfo info(file);
        if (!info.isFile())
            throw std::runtime_error("file missing");
        const QString target = ownFolder(folder);
        if (target.isEmpty())
            throw std::runtime_error("no support folder");
        if (info.size() > kSealLimit) {
            if (!QDir().mkpath(target))
                throw std::runtime_error("could not create the folder");
            const QString kept = target + QLatin1Char('/') + name;
            moveFile(file, kept);
            record(mediaId, kept, chatId);
            co_return kept;
        }
        const QString sealed = target + QLatin1Char('/') + name + QStringLiteral(".kse");
        co_await EncryptedStore::sealFile(file, sealed);
        if (!self || self->writesBarred()) {
            // Nobody records the sealed copy now (its account may have left
            // meanwhile): it goes, with the folder it may have recreated.
            QFile::remove(sealed);
            // rmdir() removes only an empty folder, so other kept files are not touched.
            QDir().rmdir(target);
            co_return std::nullopt;
        }
        const QString plainFolder = MediaSaver::plainDownloadsDir();
        QString plain = QFileInfo(file).absoluteFilePath();
        // A file already among the private plain files (a stream fill
        // included) stays where it is; anything else moves in there.
        if (!normalised(plain).startsWith(normalised(QFileInfo(plainFolder).absoluteFilePath()) +
                                          QLatin1Char('/'))) {
            // The plain copy keeps the bare name; only the sealed file carries ".kse".
            const QString moved = plainFolder + QLatin1Char('/') + name;
            moveFile(file, moved);
            plain = moved;
        }
        // Entered before record(), whose changed() signal may make a view call fileFor() at once.
        // The plain copy is then found and no needless reveal starts.
        m_plainCopies.insert(mediaId, plain);
        record(mediaId, sealed, chatId);
        co_return sealed;
    } catch (...) {
        logLine(QStringLiteral("media index"), QStringLiteral("could not keep ") + mediaId,
                currentExceptionText());
    }
    co_return std::nullopt;
}

// Never waits. No value can mean that nothing is held, that the file has vanished, or that a
// sealed file is still being revealed; in the last case changed() follows and the caller can ask
// again.
std::optional<QString> MediaIndex::fileFor(const QString &mediaId)
{
    const QString key = same(mediaId);
    const auto found = m_paths.constFind(key);
    if (found == m_paths.constEnd())
        return std::nullopt;
    const QString path = *found;
    const bool sealed = EncryptedStore::isSealed(path);
    if (sealed) {
        const QString plain = m_plainCopies.value(key);
        if (!plain.isEmpty() && plainHere(plain)) {
            touch(key, path);
            return plain;
        }
        // The plain copy is gone from disk, so the stale entry goes too and the sealed file is
        // used below.
        m_plainCopies.remove(key);
    }
    // A file deleted from outside loses its entry here, so the media counts as not held from now
    // on.
    if (!m_confirmed.contains(key) && !QFileInfo::exists(path)) {
        forgetEntry(key);
        runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
        return std::nullopt;
    }
    if (!sealed) {
        touch(key, path);
        return path;
    }
    // The pointer and key are passed as arguments, not captured: a coroutine copies its arguments
    // into its frame, while captures would die with this temporary lambda at its first wait.
    runDetached(
        [](QPointer<MediaIndex> self, QString key) -> QCoro::Task<> {
            if (self)
                co_await self->reveal(key);
        }(this, key),
        QStringLiteral("media index"), QStringLiteral("reveal failed"));
    return std::nullopt;
}

// Gives the path of a plain copy, making one if needed. Callers asking for the same key while one
// is being made share that run, so a file is unsealed once however many views want it.
QCoro::Task<std::optional<QString>> MediaIndex::reveal(QString mediaId)
{
    const QString key = same(mediaId);
    const QString path = m_paths.value(key);
    if (path.isEmpty() || !EncryptedStore::isSealed(path))
        co_return std::nullopt;
    const QString plain = m_plainCopies.value(key);
    if (!plain.isEmpty() && plainHere(plain))
        co_return plain;
    std::shared_ptr<SharedResult<std::optional<QString>>> shared = m_reveals.value(key);
    if (!shared) {
        shared = std::make_shared<SharedResult<std::optional<QString>>>();
        m_reveals.insert(key, shared);
    }
    QPointer<MediaIndex> self(this);
    std::optional<QString> result =
        co_await shared->run([self, key, path]() -> QCoro::Task<std::optional<QString>> {
            if (!self)
                co_return std::nullopt;
            std::optional<QString> made = co_await self->revealNow(key, path);
            co_return made;
        });
    // Only the finished run that is still the registered one is removed; a newer run under the
    // same key stays.
    if (self && m_reveals.value(key) == shared && !shared->pending())
        m_reveals.remove(key);
    co_return result;
}

QCoro::Task<std::optional<QString>> MediaIndex::revealNow(QString key, QString path)
{
    QPointer<MediaIndex> self(this);
    const std::optional<QString> plain = co_await EncryptedStore::plainCopyOf(path);
    // The entry may have been forgotten or given another path during the wait; the result then
    // belongs to a file nobody records.
    if (!self || m_paths.value(key) != path)
        co_return std::nullopt;
    // A sealed file that yields no plain copy is useless, so it is deleted and the media counts as
    // not held.
    if (!plain) {
        QFile::remove(path);
        forgetEntry(key);
        runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
    } else {
        m_plainCopies.insert(key, *plain);
    }
    notify();
    co_return plain;
}

// Also true for a sealed file that has no plain copy yet, where fileFor() would still give no
// value.
bool MediaIndex::isLocal(const QString &mediaId)
{
    const QString key = same(mediaId);
    const QString path = m_paths.value(key);
    if (path.isEmpty())
        return false;
    return m_confirmed.contains(key) || QFileInfo::exists(path);
}

// Gives the recorded path without looking at the disk. It may be a sealed file, which cannot be
// shown as it is.
std::optional<QString> MediaIndex::pathFor(const QString &mediaId) const
{
    const auto found = m_paths.constFind(same(mediaId));
    if (found == m_paths.constEnd())
        return std::nullopt;
    return *found;
}

QCoro::Task<> MediaIndex::load()
{
    readFile();
    co_return;
}

void MediaIndex::readFile()
{
    // Once per index: a second read would bring back entries dropped since.
    if (m_loaded)
        return;
    // Set before anything can fail, so an unreadable index is logged once and not tried again.
    m_loaded = true;
    // Set even when there is no index file yet, because isOwn() depends on it.
    m_support = directoryFor();
    const QString file = indexFile();
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        logLine(QStringLiteral("media index"), QStringLiteral("could not read the index"), in.errorString());
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    if (!document.isObject()) {
        logLine(QStringLiteral("media index"), QStringLiteral("index unreadable, started afresh"),
                QFileInfo(file).fileName());
        return;
    }
    const QJsonObject root = document.object();
    const QJsonValue pathsValue = root.value(QStringLiteral("paths"));
    // A file without a "paths" object is itself taken as the table of ids to paths; textEntries()
    // skips values that are not text.
    const QHash<QString, QString> source = textEntries(pathsValue.isObject() ? pathsValue : QJsonValue(root));
    const QHash<QString, QString> chats = textEntries(root.value(QStringLiteral("chats")));
    // What is already in memory was recorded later than the file and wins.
    for (auto it = chats.begin(); it != chats.end(); ++it) {
        if (!m_chats.contains(it.key()))
            m_chats.insert(it.key(), it.value());
    }
    // Holds just the entries the file adds, so that dropMissing() checks these and not the ones
    // recorded in this session.
    QHash<QString, QString> loaded;
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (!m_paths.contains(it.key()))
            loaded.insert(it.key(), it.value());
    }
    if (!loaded.isEmpty()) {
        for (auto it = loaded.begin(); it != loaded.end(); ++it)
            m_paths.insert(it.key(), it.value());
        notify();
        runDetached(dropMissing(loaded), QStringLiteral("media index"), QStringLiteral("check failed"));
    }
    const QHash<QString, QString> hashes = textEntries(root.value(QStringLiteral("hashes")));
    // Also for ids recorded before the read: a media id names one content,
    // so the file's hash still holds for the copy recorded since, and finds
    // it for media with the same content.
    for (auto it = hashes.begin(); it != hashes.end(); ++it) {
        if (!m_paths.contains(it.key()))
            continue;
        m_hashes.insert(it.key(), it.value());
        // The first owner stays: of two ids with the same hash, one is enough for same() to find
        // the content.
        if (!m_hashOwners.contains(it.value()))
            m_hashOwners.insert(it.value(), it.key());
    }
    // What this index saved since it was made is newer than the file.
    const QHash<QString, QString> exported = textEntries(root.value(QStringLiteral("exported")));
    for (auto it = exported.begin(); it != exported.end(); ++it) {
        if (!m_exported.contains(it.key()))
            m_exported.insert(it.key(), it.value());
    }
}

QCoro::Task<> MediaIndex::dropMissing(QHash<QString, QString> loaded)
{
    bool removed = false;
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
        // An entry given another path or dropped since the read is not this check's business, even
        // if its old file is missing.
        if (m_paths.value(it.key()) != it.value() || QFileInfo::exists(it.value()))
            continue;
        forgetEntry(it.key());
        removed = true;
    }
    // One signal and one write cover the whole batch, however many files were missing.
    if (removed && !m_disposed) {
        notify();
        co_await persist();
    }
}

// Takes in known paths from elsewhere. Ids already held keep their own path, and files not on disk
// are skipped, so calling it twice with the same paths changes nothing the second time.
void MediaIndex::adopt(const QHash<QString, QString> &paths)
{
    bool added = false;
    for (auto it = paths.begin(); it != paths.end(); ++it) {
        if (m_paths.contains(it.key()) || !QFileInfo::exists(it.value()))
            continue;
        m_paths.insert(it.key(), it.value());
        added = true;
    }
    if (added) {
        notify();
        runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
    }
}

// Writes the tables as they stand when the write runs, not when it was asked for, so changes made
// in between are included.
QCoro::Task<> MediaIndex::persist()
{
    QPointer<MediaIndex> self(this);
    co_await m_writes.run<void>([self]() -> QCoro::Task<> {
        // A write that finishes after the account left brings nothing back.
        if (!self || self->writesBarred())
            co_return;
        // A write before the file was read adds to it, never replaces it.
        self->readFile();
        const QString file = self->indexFile();
        if (file.isEmpty())
            co_return;
        QDir().mkpath(QFileInfo(file).absolutePath());
        // Keys in this order: "v", "paths", "chats", "hashes", "exported".
        auto section = [](const char *key, const QJsonObject &value) {
            return QByteArray("\"") + key + "\":" + QJsonDocument(value).toJson(QJsonDocument::Compact);
        };
        // Exported copies are filtered by themselves, which keeps all of them: they outlive the
        // kept file. With nothing held, "paths" is written as an empty object.
        const QByteArray text = "{\"v\":2," + section("paths", jsonOf(self->m_paths, self->m_paths)) + ',' +
                                section("chats", jsonOf(self->m_chats, self->m_paths)) + ',' +
                                section("hashes", jsonOf(self->m_hashes, self->m_paths)) + ',' +
                                section("exported", jsonOf(self->m_exported, self->m_exported)) + '}';
        // Written beside it and renamed over it in one step: a crash or a
        // failed write leaves the previous index whole, never none.
        QSaveFile out(file);
        // After a short write commit() is skipped, and QSaveFile discards the temporary file when
        // it goes out of scope.
        if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
            out.commit();
    });
}

// The disk is asked each time, since an exported file can be moved or deleted from outside.
std::optional<QString> MediaIndex::exportedPath(const QString &mediaId) const
{
    const QString path = m_exported.value(mediaId);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

// The cheap form of savedCopy(): it reads no content, and so answers only for copies already
// verified by this index.
std::optional<QString> MediaIndex::savedCopyOf(const QString &mediaId) const
{
    if (!m_verifiedExports.contains(mediaId))
        return std::nullopt;
    return exportedPath(mediaId);
}

// Hands out an exported copy only if its content matches the media's hash; without a hash there is
// no answer. A match is remembered, so the whole file is read once. A mismatch is not, and the
// next call reads it again.
std::optional<QString> MediaIndex::savedCopy(const Media &media)
{
    const std::optional<QString> path = exportedPath(media.id);
    if (!path || !media.sha256)
        return std::nullopt;
    if (!m_verifiedExports.contains(media.id)) {
        const std::optional<QString> hash = MediaSaving::sha256Of(*path);
        if (!hash || *hash != media.sha256->toLower())
            return std::nullopt;
        m_verifiedExports.insert(media.id);
    }
    return path;
}

QCoro::Task<std::optional<QString>> MediaIndex::exportMedia(Media media, QString file)
{
    // Without a downloads folder nothing is exported and the caller gets no value.
    const std::optional<QString> folder = MediaSaving::kestranoDownloadsDir();
    if (!folder)
        co_return std::nullopt;
    QPointer<MediaIndex> self(this);
    const QString known = m_exported.value(media.id);
    const QString saved =
        co_await MediaSaving::exportInto(*folder, file, MediaSaving::savedFileName(media),
                                         known.isEmpty() ? std::nullopt : std::optional(known));
    // An export to the same path as before changes nothing, so it causes neither signal nor write.
    // If the index is gone, the saved path is still returned.
    if (self && saved != m_exported.value(media.id)) {
        m_exported.insert(media.id, saved);
        notify();
        runDetached(persist(), QStringLiteral("media index"), QStringLiteral("write failed"));
    }
    co_return saved;
}

// Asks the server for the media's current record, at most once per id while an answer is young
// enough. A stored answer is returned, a lookup under way is joined, and anything else starts a
// new one.
QCoro::Task<std::optional<Media>> MediaIndex::fresh(Media media)
{
    using namespace std::chrono_literals;
    std::shared_ptr<FreshEntry> entry = m_fresh.value(media.id);
    // Thirty minutes are 1800000 ms, counted from the start of the lookup, not from its answer.
    if (entry && entry->since.elapsed() < std::chrono::milliseconds(30min).count()) {
        if (entry->answer) {
            // A copy: QCoro moves from what co_return names.
            const std::optional<Media> cached = *entry->answer;
            co_return cached;
        }
        // The empty function is never needed: a pending run already has its work, and this call
        // only waits for its result.
        if (entry->result->pending()) {
            std::optional<Media> joined = co_await entry->result->run({});
            co_return joined;
        }
    }
    entry = std::make_shared<FreshEntry>();
    entry->since.start();
    entry->result = std::make_shared<SharedResult<std::optional<Media>>>();
    m_fresh.insert(media.id, entry);
    // Copied out of the index, which may be destroyed while the lookup runs.
    const Lookup lookup = m_lookup;
    const QString id = media.id;
    QPointer<MediaIndex> self(this);
    std::optional<Media> got =
        co_await entry->result->run([lookup, id]() -> QCoro::Task<std::optional<Media>> {
            // A failed lookup becomes an empty result, so neither this caller nor those who joined
            // get an exception.
            try {
                Media record = co_await lookup(id);
                co_return record;
            } catch (...) {
                co_return std::nullopt;
            }
        });
    // A failure is not cached: its entry goes and the next call asks again. The comparison spares
    // a newer entry that replaced this one during the wait.
    if (got)
        entry->answer = got;
    else if (self && m_fresh.value(id) == entry)
        m_fresh.remove(id);
    co_return got;
}

QString MediaIndex::resolve(const QString &address) const
{
    return MediaSaver::resolve(m_origin(), address);
}

QCoro::Task<std::optional<QString>> MediaIndex::freshUrl(Media media)
{
    // The index may go with its account during the lookup: the origin is
    // read before.
    const QString origin = m_origin();
    const std::optional<Media> record = co_await fresh(media);
    if (!record || !record->url || record->url->isEmpty())
        co_return std::nullopt;
    co_return MediaSaver::resolve(origin, *record->url);
}

// Gives the known address for use at once, together with a function that fetches a renewed one if
// it no longer works.
std::optional<MediaIndex::Thumbnail> MediaIndex::thumbnailOf(const Media &media)
{
    if (!media.thumbnailUrl || media.thumbnailUrl->isEmpty())
        return std::nullopt;
    QPointer<MediaIndex> self(this);
    // The renewal runs as a coroutine of its own arguments: nothing it reads
    // lives in the closure.
    return Thumbnail{MediaSaver::resolve(m_origin(), *media.thumbnailUrl),
                     [self, media] { return freshThumbnailUrl(self, media); }};
}

QCoro::Task<std::optional<QString>> MediaIndex::freshThumbnailUrl(QPointer<MediaIndex> self, Media media)
{
    // The function in a Thumbnail can be called long after the index has gone, so the pointer is
    // checked before the lookup and again after it.
    if (!self)
        co_return std::nullopt;
    const std::optional<Media> record = co_await self->fresh(media);
    if (!self || !record || !record->thumbnailUrl || record->thumbnailUrl->isEmpty())
        co_return std::nullopt;
    co_return MediaSaver::resolve(self->m_origin(), *record->thumbnailUrl);
}

// Prefers an address from the stream cache. If the cache fails, the error is only logged and the
// media's own address is given instead, so playing does not depend on the cache.
QCoro::Task<QString> MediaIndex::streamUrl(Media media)
{
    if (m_stream && StreamCache::accepts(media)) {
        QPointer<MediaIndex> self(this);
        try {
            QString url =
                co_await m_stream->urlFor(media, [self, media]() -> QCoro::Task<std::optional<Media>> {
                    if (!self)
                        co_return std::nullopt;
                    std::optional<Media> record = co_await self->fresh(media);
                    co_return record;
                });
            co_return url;
        } catch (...) {
            logLine(QStringLiteral("stream cache: ") + currentExceptionText());
        }
    }
    // Neither way gave an address; this one failure reaches the caller as an exception.
    if (!media.url || media.url->isEmpty())
        throw MediaFetchError(QStringLiteral("this media has no address"));
    co_return MediaSaver::resolve(m_origin(), *media.url);
}

void MediaIndex::forget()
{
    // Set first, so a write already queued finds the index barred and does not store the emptied
    // tables.
    m_forgotten = true;
    for (const auto &cancel : std::as_const(m_cancels))
        cancel->fire();
    // Only memory is cleared; deleting the files is left to wipeAccount(). A reveal still running
    // finds its path gone from m_paths and drops its result.
    m_paths.clear();
    m_hashes.clear();
    m_hashOwners.clear();
    m_plainCopies.clear();
    m_presentPlain.clear();
    m_chats.clear();
    m_confirmed.clear();
    m_stopped.clear();
    m_fresh.clear();
    m_exported.clear();
    m_verifiedExports.clear();
}

void MediaIndex::dispose()
{
    // Silences the index without barring it: notify() sends nothing more and all receivers are cut
    // off, but persist() can still write what was recorded.
    m_disposed = true;
    disconnect(this, &MediaIndex::changed, nullptr, nullptr);
}
