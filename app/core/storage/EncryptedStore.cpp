#include "core/storage/EncryptedStore.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/SharedResult.h"
#include "core/storage/CipherLane.h"
#include "core/storage/LocalCipher.h"
#include "core/storage/LocalKeyStatus.h"
#include "core/storage/PathSafety.h"
#include "core/storage/SealedFiles.h"
#include "core/storage/SecurePrivateFolder.h"
#include "core/storage/SecureStore.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

const QString kArea = QStringLiteral("encrypted store");

// Everything sealed with the key, under the application-support folder.
const QStringList kSealedFolders = {
    QStringLiteral("local-store"),  QStringLiteral("api-cache"),  QStringLiteral("image-cache"),
    QStringLiteral("downloads"),    QStringLiteral("sent-media"), QStringLiteral("secret-chats"),
    QStringLiteral("secret-media"),
};
// The media index names what the folders above held: the machine-wide
// "media-index.json" and one "media-index-<user id>.json" an account, each
// with the ".tmp" it is written through.
const QStringList kMediaIndexes = {
    QStringLiteral("media-index.json"),
    QStringLiteral("media-index.json.tmp"),
    QStringLiteral("media-index-*.json"),
    QStringLiteral("media-index-*.json.tmp"),
};

struct State {
    std::optional<QByteArray> key;
    SharedResult<QByteArray> loading;
    // The keyring's read of the key while a load waits for it: the sealed
    // reads that start meanwhile open their files as soon as it answers.
    std::shared_ptr<QFuture<SecureStoreAnswer>> storedKey;
    // Bumped by forget, so a load that was running then is not kept.
    quint64 generation = 0;
    // The keyring could not be read: every key request fails with this until
    // a scheduled retry reads the key.
    std::optional<SecureStoreException> unreadable;
    std::chrono::milliseconds firstRetryDelay{5000};
    std::chrono::milliseconds retryDelay{5000};
    CipherLane pictures{2};
    CipherLane files{1};
    QThreadPool pool;
    std::function<QString()> directoryFor;
    std::function<QString()> plainDirectoryFor;
    // Set by forget once every sealed folder is empty, until the key is
    // unloaded: no key sealed anything since, so a load that finds no stored
    // key has nothing to clear, and must not take what the next session kept
    // meanwhile (a large download stays unsealed, a media index names it).
    bool sealedFoldersEmpty = false;

    State()
    {
        pool.setMaxThreadCount(pictures.capacity() + files.capacity());
        // The pool itself goes with the statics, after the application
        // object; its workers must not outlive that.
        AppExit::drainAtTeardown(pool);
    }
};

State &state()
{
    static State instance;
    return instance;
}

// A worker's result crosses back to the UI thread as a value; exceptions are
// carried over by pointer so their type survives (QtConcurrent would wrap them).
template <typename T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs work in a worker once lane admits it. One coroutine frame from the
// place taken to the place given back: the work's copies live in this frame
// and in the worker only, never in a chain of nested tasks that finish inside
// each other.
template <typename T> QCoro::Task<T> inLane(CipherLane &lane, std::function<T()> work)
{
    co_await lane.enter();
    QFuture<Outcome<T>> future = QtConcurrent::run(&state().pool, [work = std::move(work)]() {
        Outcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    Outcome<T> outcome = co_await future;
    lane.leave();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
}

// Whether everything sealed is gone.
bool clearSealedFolders()
{
    const QDir root(EncryptedStore::directoryFor());
    for (const auto &folder : kSealedFolders) {
        QDir dir(root.filePath(folder));
        if (dir.exists() && !dir.removeRecursively()) {
            logLine(kArea, QStringLiteral("could not clear folders"),
                    QStringLiteral("could not delete ") + dir.path());
            return false;
        }
    }
    for (const QString &name : root.entryList(kMediaIndexes, QDir::Files | QDir::Hidden | QDir::System)) {
        QFile index(root.filePath(name));
        if (!index.remove()) {
            logLine(kArea, QStringLiteral("could not clear folders"), index.errorString());
            return false;
        }
    }
    return true;
}

constexpr std::chrono::milliseconds kLongestRetryDelay{300000};

// The key a stored entry holds, if it holds one.
std::optional<QByteArray> keyIn(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).size() != LocalCipher::kKeySize)
        return std::nullopt;
    return *decoded;
}

// The keyring's answer for the key entry.
QCoro::Task<std::optional<QString>> readStoredKey()
{
    State &s = state();
    const auto reading =
        std::make_shared<QFuture<SecureStoreAnswer>>(SecureStore::readAnswer(EncryptedStore::keyEntry()));
    s.storedKey = reading;
    const SecureStoreAnswer answer = co_await *reading;
    if (s.storedKey == reading)
        s.storedKey.reset();
    if (answer.error)
        std::rethrow_exception(answer.error);
    co_return *answer.value;
}

QCoro::Task<QByteArray> loadKey()
{
    // Unreadable is not absent: a SecureStoreException leaves here and keeps
    // every sealed file (see EncryptedStore::key).
    const QString entry = EncryptedStore::keyEntry();
    const std::optional<QString> stored = co_await readStoredKey();
    if (const std::optional<QByteArray> key = keyIn(stored))
        co_return *key;
    // Never quote the stored text: it may be most of a key.
    if (stored &&
        !QByteArray::fromBase64Encoding(stored->toLatin1(), QByteArray::AbortOnBase64DecodingErrors))
        logLine(kArea, QStringLiteral("key unreadable, starting afresh"), QStringLiteral("invalid Base64"));
    // Sealed files left from a lost key cannot be opened again.
    if (!state().sealedFoldersEmpty)
        clearSealedFolders();
    const QByteArray fresh = LocalCipher::newKey();
    const QString encoded = QString::fromLatin1(fresh.toBase64());
    try {
        co_await SecureStore::write(entry, encoded);
    } catch (const SecureStoreException &error) {
        logLine(kArea, QStringLiteral("key not saved, session-only"), error.toString());
    }
    co_return fresh;
}

QByteArray encodeJson(const QJsonValue &value)
{
    // QJsonDocument only holds arrays and objects; wrap to write any value.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

std::optional<QJsonValue> decodeJson(QByteArray bytes)
{
    // Qt's parser refuses bytes that are not UTF-8 and anything after the
    // value; an object or array parses as it is, any other value wrapped in
    // a list. A byte order mark before the value is skipped.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const qsizetype first =
        std::find_if(bytes.cbegin(), bytes.cend(),
                     [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; }) -
        bytes.cbegin();
    const bool container = first < bytes.size() && (bytes.at(first) == '{' || bytes.at(first) == '[');
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(container ? bytes : QByteArray('[' + bytes + ']'), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (container)
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    if (!document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

void logUnreadable(const QString &path, const LocalCipherException &error, const QString &tail)
{
    logLine(QStringLiteral("encrypted store: ") + path + QStringLiteral(" unreadable (") + error.toString() +
            QStringLiteral(")") + tail);
}

// The sealed file at path opened with key, its plaintext handed to `use`
// (in a worker).
template <typename T>
std::optional<T> openAndUse(const QByteArray &key, const QString &path,
                            const std::function<std::optional<T>(QByteArray)> &use)
{
    return use(LocalCipher(key).openInPlace(SealedFiles::readAll(path)));
}

// A sealed file that cannot be read or opened is a miss (logged when its
// contents do not open); any other error reaches the caller.
void missUnlessOther(const QString &path, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalCipherException &unreadable) {
        logUnreadable(path, unreadable, QStringLiteral(", a miss"));
    } catch (const SealedFileError &) {
    }
}

// Opens the sealed file at path in a worker and hands its plaintext to
// `use` there, so a large copy is opened and decoded off the UI thread.
// Nothing when the file cannot be read or opened.
template <typename T>
QCoro::Task<std::optional<T>> openSealed(QByteArray dataKey, QString path,
                                         std::function<std::optional<T>(QByteArray)> use)
{
    const std::function<std::optional<T>()> work = [key = std::move(dataKey), path, use = std::move(use)]() {
        return openAndUse<T>(key, path, use);
    };
    std::exception_ptr failed;
    try {
        co_return co_await inLane<std::optional<T>>(state().pictures, work);
    } catch (...) {
        failed = std::current_exception();
    }
    missUnlessOther(path, failed);
    co_return std::nullopt;
}

// What a worker that waited for the keyring's answer did.
struct KeyedOpen {
    bool keyed = false; // the answer held the key, and the file was opened with it
    std::exception_ptr error;
};

// Opens the sealed file at path once keyRead has the key. While the key is
// still on its way from the keyring, a worker opens the file as soon as the
// keyring answers, without a turn of the UI thread in between: at start the
// cached chat list is then read while the first screen is being built. When
// that answer holds no key, the load decides (a fresh key, or none), as for
// any read.
template <typename T>
QCoro::Task<std::optional<T>> readSealed(QCoro::Task<std::optional<QByteArray>> keyRead, QString path,
                                         std::function<std::optional<T>(QByteArray)> use)
{
    if (const std::shared_ptr<QFuture<SecureStoreAnswer>> stored = state().storedKey) {
        auto value = std::make_shared<std::optional<T>>();
        co_await state().pictures.enter();
        // The worker waits for the answer itself: a future takes only one
        // continuation, and every read that starts while the key loads waits
        // on this one.
        const QFuture<KeyedOpen> opening =
            QtConcurrent::run(&state().pool, [answering = *stored, path, use, value]() {
                KeyedOpen open;
                QFuture<SecureStoreAnswer> waiting = answering;
                waiting.waitForFinished();
                const SecureStoreAnswer answer = waiting.result();
                const std::optional<QByteArray> key = answer.error ? std::nullopt : keyIn(*answer.value);
                if (!key)
                    return open;
                open.keyed = true;
                try {
                    *value = openAndUse<T>(*key, path, use);
                } catch (...) {
                    open.error = std::current_exception();
                }
                return open;
            });
        const KeyedOpen open = co_await opening;
        state().pictures.leave();
        if (open.keyed) {
            co_await std::move(keyRead);
            if (open.error)
                missUnlessOther(path, open.error);
            co_return std::move(*value);
        }
    }
    const std::optional<QByteArray> dataKey = co_await std::move(keyRead);
    if (!dataKey)
        co_return std::nullopt;
    co_return co_await openSealed<T>(*dataKey, path, std::move(use));
}

QString hexSha256(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

EncryptedStore::EncryptedStore(QString nameSpace) : m_nameSpace(std::move(nameSpace))
{
    if (!isSafePathComponent(m_nameSpace))
        throw std::invalid_argument("encrypted store: unsafe namespace");
}

QString EncryptedStore::recordPath(const QString &key) const
{
    return directoryFor() + QStringLiteral("/local-store/") + m_nameSpace + QLatin1Char('/') +
           hexSha256(key) + QStringLiteral(".kse");
}

QCoro::Task<std::optional<QJsonValue>> EncryptedStore::readJson(QString key) const
{
    const QString path = recordPath(key);
    try {
        co_return co_await readJsonFile(path);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> EncryptedStore::writeJson(QString key, QJsonValue value) const
{
    const QString path = recordPath(key);
    co_await writeJsonFile(path, value);
}

QCoro::Task<> EncryptedStore::remove(QString key) const
{
    QFile::remove(recordPath(key));
    co_return;
}

QString EncryptedStore::keyEntry()
{
    return QStringLiteral("kestrano_local_data_key");
}

QCoro::Task<QByteArray> EncryptedStore::key()
{
    State &s = state();
    // A copy on purpose: QCoro's return_value moves from any non-const lvalue.
    if (s.key)
        co_return QByteArray(*s.key);
    // Until a retry reads the key, nothing asks the keyring again (a locked
    // keyring may prompt for every read).
    if (s.unreadable)
        throw SecureStoreException(*s.unreadable);
    const quint64 generation = s.generation;
    const std::function<QCoro::Task<QByteArray>()> load = loadKey;
    try {
        QByteArray loaded = co_await s.loading.run(load);
        if (generation == s.generation && !s.key) {
            s.key = loaded;
            s.retryDelay = s.firstRetryDelay;
            LocalKeyStatus::instance().setAvailable();
        }
        co_return loaded;
    } catch (const SecureStoreException &error) {
        if (generation == s.generation && !s.unreadable) {
            logLine(kArea, QStringLiteral("key unreadable, nothing sealed until it is back"),
                    error.toString());
            s.unreadable = error;
            scheduleKeyRetry(generation);
            LocalKeyStatus::instance().setUnavailable(error.cause());
        }
        throw;
    }
}

void EncryptedStore::scheduleKeyRetry(quint64 generation)
{
    State &s = state();
    const std::chrono::milliseconds delay = s.retryDelay;
    s.retryDelay = std::min(s.retryDelay * 2, kLongestRetryDelay);
    QTimer::singleShot(delay, &LocalKeyStatus::instance(), [generation] {
        State &now = state();
        if (now.generation != generation || !now.unreadable)
            return;
        now.unreadable.reset();
        runDetached(retryKey(), kArea, QStringLiteral("key still unreadable"));
    });
}

QCoro::Task<> EncryptedStore::retryKey()
{
    try {
        co_await key();
    } catch (const SecureStoreException &) {
        // Logged and scheduled again by key().
    }
}

void EncryptedStore::setFirstKeyRetryDelay(std::chrono::milliseconds delay)
{
    state().firstRetryDelay = delay;
    state().retryDelay = delay;
}

QCoro::Task<> EncryptedStore::init()
{
    try {
        co_await key();
    } catch (const SecureStoreException &) {
        // The app runs on; LocalKeyStatus tells it that nothing is sealed.
    }
    co_await wipePlain();
}

void EncryptedStore::unloadKey()
{
    State &s = state();
    s.key.reset();
    s.loading.reset();
    s.storedKey.reset();
    s.unreadable.reset();
    s.retryDelay = s.firstRetryDelay;
    s.sealedFoldersEmpty = false;
    ++s.generation;
    LocalKeyStatus::instance().setAvailable();
}

QCoro::Task<> EncryptedStore::forget()
{
    unloadKey();
    const QString entry = keyEntry();
    co_await SecureStore::remove(entry);
    state().sealedFoldersEmpty = clearSealedFolders();
    co_await wipePlain();
}

QCoro::Task<> EncryptedStore::wipePlain()
{
    const QString plain = plainDirectoryFor();
    // Never follow a planted link out of the private folder.
    if (SecurePrivateFolder::isSafeOrAbsent(QFileInfo(plain).absolutePath()) &&
        SecurePrivateFolder::isSafeOrAbsent(plain))
        QDir(plain).removeRecursively();
    co_return;
}

QCoro::Task<std::optional<QByteArray>> EncryptedStore::keyIfReadable()
{
    try {
        co_return co_await key();
    } catch (const SecureStoreException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> EncryptedStore::readBytes(QString path)
{
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    co_return co_await readSealed<QByteArray>(
        keyIfReadable(), path, [](QByteArray plain) { return std::optional(std::move(plain)); });
}

QCoro::Task<> EncryptedStore::writeBytes(QString path, QByteArray bytes)
{
    const QByteArray dataKey = co_await key();
    const std::function<bool()> work = [dataKey, path, bytes]() {
        const QByteArray sealed = LocalCipher(dataKey).seal(bytes);
        SealedFiles::makeParent(path);
        SealedFiles::writeAtomically(path, sealed);
        return true;
    };
    co_await inLane<bool>(state().pictures, work);
}

QCoro::Task<std::optional<QJsonValue>> EncryptedStore::readJsonFile(QString path)
{
    if (!QFileInfo::exists(path))
        co_return std::nullopt;
    co_return co_await readSealed<QJsonValue>(keyIfReadable(), path, &decodeJson);
}

QCoro::Task<bool> EncryptedStore::openWith(QString path, std::function<void(QByteArray)> use)
{
    if (!QFileInfo::exists(path))
        co_return false;
    const std::optional<bool> opened =
        co_await readSealed<bool>(keyIfReadable(), path, [use = std::move(use)](QByteArray plain) {
            use(std::move(plain));
            return std::optional(true);
        });
    co_return opened.has_value();
}

QCoro::Task<> EncryptedStore::writeJsonFile(QString path, QJsonValue value)
{
    const QByteArray encoded = encodeJson(value);
    co_await writeBytes(path, encoded);
}

QCoro::Task<> EncryptedStore::sealFile(QString source, QString destination)
{
    const QByteArray dataKey = co_await key();
    const std::function<bool()> work = [dataKey, source, destination]() {
        SealedFiles::makeParent(destination);
        const QString temporary = SealedFiles::temporaryFor(destination);
        try {
            LocalCipher(dataKey).sealFile(source, temporary);
            SealedFiles::replace(temporary, destination);
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
        return true;
    };
    co_await inLane<bool>(state().files, work);
}

QCoro::Task<bool> EncryptedStore::openFile(QString source, QString destination)
{
    const std::optional<QByteArray> dataKey = co_await keyIfReadable();
    if (!dataKey)
        co_return false;
    const std::function<bool()> work = [key = *dataKey, source, destination]() {
        SealedFiles::makeParent(destination);
        LocalCipher(key).openFile(source, destination);
        return true;
    };
    try {
        co_return co_await inLane<bool>(state().files, work);
    } catch (const LocalCipherException &error) {
        logUnreadable(source, error, QString());
    } catch (const SealedFileError &) {
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> EncryptedStore::plainCopyOf(QString path)
{
    if (!isSealed(path))
        co_return path;
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString name = path.mid(cut + 1).chopped(4);
    if (!isSafePathComponent(name)) {
        logLine(kArea, QStringLiteral("no plain copy"), QStringLiteral("unsafe file name"));
        co_return std::nullopt;
    }
    // Each sealed source gets a folder of its own, so two sources with the
    // same last name never share (or overwrite) one copy.
    const QString plain = plainDirectoryFor();
    const QString folder = plain + QLatin1Char('/') + hexSha256(QFileInfo(path).absoluteFilePath()).left(32);
    const QString target = folder + QLatin1Char('/') + name;
    try {
        SecurePrivateFolder::ensure(QFileInfo(plain).absolutePath());
        SecurePrivateFolder::ensure(plain);
        SecurePrivateFolder::ensure(folder);
    } catch (const SealedFileError &error) {
        logLine(kArea, QStringLiteral("no plain copy"), QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (QFileInfo::exists(target))
        co_return target;
    // Opened under a name of its own and renamed when complete, so a viewer
    // never finds a half-written copy.
    const QString partial =
        target + QStringLiteral(".part-") + QString::fromLatin1(LocalCipher::randomBytes(6).toHex());
    if (!co_await openFile(path, partial))
        co_return std::nullopt;
    try {
        SealedFiles::replace(partial, target);
    } catch (const SealedFileError &) {
        QFile::remove(partial);
        co_return std::nullopt;
    }
    co_return target;
}

bool EncryptedStore::isSealed(const QString &path)
{
    return path.endsWith(QLatin1String(".kse"));
}

QString EncryptedStore::directoryFor()
{
    const auto &provider = state().directoryFor;
    return provider ? provider() : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString EncryptedStore::plainDirectoryFor()
{
    const auto &provider = state().plainDirectoryFor;
    return provider ? provider() : SecurePrivateFolder::defaultRoot() + QStringLiteral("/ks-plain");
}

void EncryptedStore::setDirectoryFor(std::function<QString()> provider)
{
    state().directoryFor = std::move(provider);
}

void EncryptedStore::setPlainDirectoryFor(std::function<QString()> provider)
{
    state().plainDirectoryFor = std::move(provider);
}

const CipherLane &EncryptedStore::pictureLane()
{
    return state().pictures;
}

const CipherLane &EncryptedStore::fileLane()
{
    return state().files;
}
