/*
 * Stores named text secrets in the desktop keyring over D-Bus, encrypted in transit under a key
 * agreed for the session. Reads, writes and removals go through attempt, which sets one deadline,
 * has ensureSession open or reuse the shared session, runs readWith, writeWith or removeWith, and
 * repeats the work once if the session was lost. Those bodies reach the service through call,
 * which turns D-Bus errors into exceptions, and through prompt when the keyring must ask the user.
 * A JSON index entry lists keys outside kFixedKeys, so write indexes a key before storing it and
 * wipe can find it later.
 */
#include "core/storage/SecretServiceBackend.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusServiceWatcher>
#include <QtDBus/QDBusVariant>

#include <algorithm>
#include <climits>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

// One secret as the Secret Service passes it: (oayays).
struct SecretServiceSecret {
    // The session whose key encrypted value; the service needs it to pick the matching key.
    QDBusObjectPath session;
    // The AES-CBC IV; aesCbc refuses a secret whose IV is not kIvBytes long.
    QByteArray parameters;
    // Ciphertext, not the plain text; aesCbc converts between the two.
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(SecretServiceSecret)

QDBusArgument &operator<<(QDBusArgument &argument, const SecretServiceSecret &secret)
{
    // The order of the fields is the wire format and has to match operator>> below.
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SecretServiceSecret &secret)
{
    // The const argument selects QDBusArgument's reading overloads of beginStructure and
    // endStructure; the non-const ones write.
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Waits for a keyring prompt's Completed signal.
class SecretPromptWaiter : public QObject {
    Q_OBJECT
public:
    // Remembers the signal, because it can arrive while prompt still awaits the reply to its
    // Prompt call and nothing listens to finished yet.
    bool done = false;
    bool dismissed = false;
    // What the prompted action returned; after an Unlock, search reads the paths of the unlocked
    // items from it.
    QVariant result;

public slots:
    void completed(bool wasDismissed, const QDBusVariant &value)
    {
        // The fields are filled before finished is emitted, since the coroutine waiting for it may
        // resume inside the emit and read them at once.
        done = true;
        dismissed = wasDismissed;
        result = value.variant();
        emit finished();
    }

signals:
    void finished();
};

namespace {

using StringMap = QMap<QString, QString>;

const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
// An alias path, which resolves only once the keyring has a default collection; writeWith makes
// one when CreateItem reports NoSuchObject.
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// Names the exact group, key derivation and cipher that KeyAgreement and aesCbc implement, so
// these have to change together.
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
// The schema, attributes and value types of the entries earlier versions
// wrote through the Qt keychain library.
const QString kSchema = QStringLiteral("org.qt.keychain");
const QString kTextType = QStringLiteral("plaintext");
const QString kBinaryType = QStringLiteral("base64");
const QString kContentType = QStringLiteral("text/plain");

// The length of the 1024-bit prime in KeyAgreement: 1024 / 8 = 128.
constexpr int kGroupBytes = 128;
// AES-128 takes a 16-byte key, and its block size sets the IV to 16 bytes as well.
constexpr int kKeyBytes = 16;
constexpr int kIvBytes = 16;

// Keys the application has always written; wiped even when the index lacks
// them (entries written before the index existed).
const QStringList kFixedKeys = {
    QStringLiteral("kestrano_local_data_key"), QStringLiteral("kestrano_accounts"),
    QStringLiteral("kestrano_active_account"), QStringLiteral("kestrano_passcode_hash"),
    QStringLiteral("kestrano_passcode_salt"),  QStringLiteral("settings_proxy"),
};

// The error numbers the keychain errors have always carried.
enum class KeyringError {
    EntryNotFound = 1,
    AccessDeniedByUser = 3,
    AccessDenied = 4,
    NoBackend = 5,
    Other = 7
};

// The code goes into the text as its number: AccessDenied with the message "locked" reads
// "keychain error 4: locked".
SecureStoreException keyringError(KeyringError code, const QString &message)
{
    return SecureStoreException(QStringLiteral("keychain error %1: %2").arg(int(code)).arg(message));
}

// The service or our session is gone (a restarted daemon): open a new
// session and try once more.
struct SessionLost {
    // Held as a member rather than a base class, so catch clauses for SecureStoreException let
    // this type pass up to attempt, which can then tell a lost session from a final error.
    SecureStoreException error;
};

// The object asked for does not exist.
struct NoSuchObject {
    // writeWith and removeWith handle this case where it is expected; elsewhere attempt unwraps it
    // into the plain error.
    SecureStoreException error;
};

using BigNum = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using BigNumContext = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

// Takes ownership of a BIGNUM and turns a failed allocation into an exception, so the holders made
// from it are never null. BN_clear_free zeroes the number on release, which matters for the
// exponent and the shared value.
BigNum bigNum(BIGNUM *value)
{
    if (!value)
        throw keyringError(KeyringError::Other, QStringLiteral("out of memory"));
    return BigNum(value, &BN_clear_free);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw keyringError(KeyringError::Other, QStringLiteral("no random numbers"));
    return bytes;
}

void cleanse(QByteArray &bytes)
{
    // data() on a shared array would detach and wipe a new copy, so a shared one is just released.
    // To get the wipe, the caller has to hold the last reference.
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear();
        return;
    }
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Our half of the key agreement: a random private exponent and 2^x mod p.
struct KeyAgreement {
    // With nullptr OpenSSL allocates the number itself, and the holder frees it.
    BigNum prime = bigNum(BN_get_rfc2409_prime_1024(nullptr));
    BigNum secret = bigNum(BN_secure_new());
    QByteArray publicKey;

    KeyAgreement()
    {
        BigNumContext context(BN_CTX_secure_new(), &BN_CTX_free);
        QByteArray exponent = randomBytes(kGroupBytes);
        // The outcome is kept in made so that the raw exponent is wiped before anything below can
        // throw.
        const bool made = context && BN_bin2bn(reinterpret_cast<const unsigned char *>(exponent.constData()),
                                               kGroupBytes, secret.get());
        cleanse(exponent);
        BigNum generator = bigNum(BN_new());
        BigNum mine = bigNum(BN_new());
        // Marks the exponent for constant-time arithmetic, so that timing does not depend on its
        // bits.
        BN_set_flags(secret.get(), BN_FLG_CONSTTIME);
        if (!made || !BN_set_word(generator.get(), 2) ||
            !BN_mod_exp_mont_consttime(mine.get(), generator.get(), secret.get(), prime.get(), context.get(),
                                       nullptr))
            throw keyringError(KeyringError::Other, QStringLiteral("could not make a session key"));
        // Sized to the number itself, so no leading zero bytes are sent.
        publicKey.resize(BN_num_bytes(mine.get()));
        BN_bn2bin(mine.get(), reinterpret_cast<unsigned char *>(publicKey.data()));
    }

    // The AES key both sides derive from the service's public key.
    QByteArray sharedKey(const QByteArray &theirs) const
    {
        BigNumContext context(BN_CTX_secure_new(), &BN_CTX_free);
        BigNum peer = bigNum(BN_new());
        // A copy that becomes p - 1 below; prime itself must stay as it is for the exponentiation.
        BigNum limit = bigNum(BN_dup(prime.get()));
        BigNum shared = bigNum(BN_secure_new());
        const bool parsed = context &&
                            BN_bin2bn(reinterpret_cast<const unsigned char *>(theirs.constData()),
                                      int(theirs.size()), peer.get()) &&
                            BN_sub_word(limit.get(), 1);
        // 1 < y < p - 1, or the shared value is guessable.
        if (!parsed || BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), limit.get()) >= 0)
            throw keyringError(KeyringError::Other, QStringLiteral("the keyring sent a bad session key"));
        // Raises the service's public key to our exponent. The service does the same with our key
        // and its exponent, and both reach one value: (2^a)^b = (2^b)^a mod p.
        if (!BN_mod_exp_mont_consttime(shared.get(), peer.get(), secret.get(), prime.get(), context.get(),
                                       nullptr))
            throw keyringError(KeyringError::Other, QStringLiteral("could not make a session key"));

        unsigned char ikm[kGroupBytes];
        QByteArray key(kKeyBytes, Qt::Uninitialized);
        // Padded to the full 128 bytes: a shared value that needs 127 gets one leading zero.
        // Without the padding such a value would enter the derivation shorter, and the two sides
        // could end up with different keys.
        bool derived = BN_bn2binpad(shared.get(), ikm, kGroupBytes) == kGroupBytes;
        if (derived) {
            EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
            EVP_KDF_CTX *kdfContext = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
            // The parameter constructor takes a non-const char pointer, hence the local array; the
            // length 0 passed with it makes OpenSSL measure the string.
            char digest[] = "SHA256";
            // No salt and no info are given to HKDF; both sides have to derive in the same way to
            // get the same key.
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm, kGroupBytes),
                OSSL_PARAM_construct_end(),
            };
            // A failure is stored instead of thrown here, so that the KDF objects are freed and
            // ikm is wiped first. Both free calls accept null.
            derived = kdfContext && EVP_KDF_derive(kdfContext, reinterpret_cast<unsigned char *>(key.data()),
                                                   kKeyBytes, params) == 1;
            EVP_KDF_CTX_free(kdfContext);
            EVP_KDF_free(kdf);
        }
        OPENSSL_cleanse(ikm, sizeof ikm);
        if (!derived) {
            cleanse(key);
            throw keyringError(KeyringError::Other, QStringLiteral("could not make a session key"));
        }
        return key;
    }
};

// AES-128-CBC with PKCS#7 padding, both ways.
QByteArray aesCbc(bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    // Checked here because EVP_CipherInit_ex takes a bare pointer and would read 16 bytes however
    // short the array is.
    if (iv.size() != kIvBytes)
        throw keyringError(KeyringError::Other, QStringLiteral("the keyring sent a secret without its IV"));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    // One spare block covers what padding can add: 20 bytes encrypt to 32, and 16 bytes also to
    // 32, since PKCS#7 adds at least one byte.
    QByteArray output(input.size() + kIvBytes, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    int written = 0;
    int last = 0;
    const bool ok = context &&
                    EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, keyBytes, ivBytes,
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(context.get(), out, &written,
                                     reinterpret_cast<const unsigned char *>(input.constData()),
                                     int(input.size())) == 1 &&
                    EVP_CipherFinal_ex(context.get(), out + written, &last) == 1;
    if (!ok) {
        cleanse(output);
        throw keyringError(KeyringError::Other, encrypt ? QStringLiteral("could not encrypt the secret")
                                                        : QStringLiteral("could not decrypt the secret"));
    }
    // Decrypting 32 bytes that hold 20 of text gives written 16, last 4 and a buffer of 48, so the
    // 28 bytes behind the text are wiped before truncate puts them out of reach.
    OPENSSL_cleanse(out + written + last, size_t(output.size() - written - last));
    output.truncate(written + last);
    return output;
}

void registerTypes()
{
    // The static initialiser runs once however many backends are made; without the registration
    // QtDBus cannot marshal these types.
    static const bool registered = [] {
        qDBusRegisterMetaType<SecretServiceSecret>();
        qDBusRegisterMetaType<StringMap>();
        return true;
    }();
    Q_UNUSED(registered);
}

QList<QDBusObjectPath> objectPaths(const QVariant &value)
{
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

bool isPrompt(const QDBusObjectPath &path)
{
    // The service answers with the path "/" when no prompt is needed.
    return !path.path().isEmpty() && path.path() != QStringLiteral("/");
}

} // namespace

struct SecretServiceBackend::Session {
    QDBusObjectPath path;
    // Comes from KeyAgreement::sharedKey and belongs to path alone; wiped when the last holder of
    // the session lets go.
    QByteArray key;
    ~Session() { cleanse(key); }
};

class SecretServiceBackend::Operation {
public:
    Operation(QString what, std::chrono::milliseconds timeout) : m_what(std::move(what)), m_deadline(timeout)
    {
    }

    // The operation's own reference. dropSession may clear m_session while the operation waits,
    // yet it must go on with a path and key that belong together.
    std::shared_ptr<Session> session;

    bool expired() const { return m_deadline.hasExpired(); }
    // At least 1, as a negative timeout would make asyncCall use Qt's default, and at most what an
    // int can hold.
    int remaining() const { return int(std::clamp<qint64>(m_deadline.remainingTime(), 1, INT_MAX)); }
    // Throws the plain exception, not SessionLost, so attempt does not start another round after a
    // timeout.
    [[noreturn]] void timedOut() const { throw SecureStoreException(m_what + QStringLiteral(": timed out")); }

private:
    QString m_what;
    QDeadlineTimer m_deadline;
};

SecretServiceBackend::SecretServiceBackend(QString service, std::chrono::milliseconds timeout,
                                           QString busName)
    : m_service(std::move(service)), m_timeout(timeout), m_busName(std::move(busName))
{
    // Has to come before the first call that carries a secret or an attribute map.
    registerTypes();
}

SecretServiceBackend::~SecretServiceBackend()
{
    // The watcher's lambda captures this, so the watcher must not outlive the backend.
    delete m_watcher.data();
}

QString SecretServiceBackend::indexKey()
{
    return QStringLiteral("kestrano_secure_index");
}

void SecretServiceBackend::dropSession()
{
    // Just lets go of the shared reference; operations still holding the session keep its path and
    // key until they finish.
    m_session.reset();
}

// Parameters come by value because a coroutine keeps them in its own frame, while references to a
// caller's temporaries could dangle after a suspension.
QCoro::Task<QDBusMessage> SecretServiceBackend::call(Operation &op, QString path, QString interface,
                                                     QString method, QList<QVariant> arguments)
{
    // The deadline spans the whole operation, so a call gets just what is left: with 10 s in total
    // and 7 s spent, asyncCall may take 3 s.
    if (op.expired())
        op.timedOut();
    QDBusMessage message = QDBusMessage::createMethodCall(m_busName, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, op.remaining());
    if (!pending.isFinished()) {
        QDBusPendingCallWatcher watcher(pending);
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ErrorMessage)
        co_return reply;

    const QString name = reply.errorName();
    const QString text = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    // This test stands first so that an error arriving after the deadline counts as a timeout
    // whatever its name, and cannot lead to a second round.
    if (name == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.Timeout") || op.expired())
        op.timedOut();
    // This group and the next both end in SessionLost and so in a retry; they differ in the number
    // reported when the retry fails too.
    if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        throw SessionLost{keyringError(KeyringError::NoBackend, text)};
    if (name == QStringLiteral("org.freedesktop.DBus.Error.UnknownObject") ||
        name == QStringLiteral("org.freedesktop.Secret.Error.NoSession"))
        throw SessionLost{keyringError(KeyringError::Other, text)};
    if (name == QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"))
        throw NoSuchObject{keyringError(KeyringError::EntryNotFound, text)};
    if (name == QStringLiteral("org.freedesktop.Secret.Error.IsLocked"))
        throw keyringError(KeyringError::AccessDenied, text);
    if (name == QStringLiteral("org.freedesktop.DBus.Error.Disconnected") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NoServer"))
        throw keyringError(KeyringError::NoBackend, text);
    throw keyringError(KeyringError::Other, text);
}

// Runs body at most twice under one deadline. op is made before the loop, so the second round has
// only the time the first left over. body starts again from its beginning, which makes writeWith
// encrypt anew under the new session's key.
template <typename T>
QCoro::Task<T> SecretServiceBackend::attempt(QString what, std::function<QCoro::Task<T>(Operation &)> body)
{
    Operation op(what, m_timeout);
    for (int round = 0;; ++round) {
        std::optional<SecureStoreException> lost;
        try {
            co_await ensureSession(op);
            co_return co_await body(op);
        } catch (const SessionLost &failure) {
            lost = failure.error;
        } catch (const NoSuchObject &failure) {
            throw failure.error;
        }
        if (round > 0)
            throw *lost;
        // A restarted service knows neither the session nor, for a moment,
        // the name: a fresh session, once.
        if (op.session == m_session)
            dropSession();
        // Cleared so that ensureSession hands the next round the current session instead of
        // keeping the lost one.
        op.session.reset();
    }
}

QCoro::Task<> SecretServiceBackend::ensureSession(Operation &op)
{
    if (!m_session) {
        // The captures of a coroutine lambda live in the closure, not in the coroutine frame, so
        // open is a named local that lasts through the co_await below.
        std::function<QCoro::Task<>()> open = [this, &op]() -> QCoro::Task<> {
            // Checked again because another operation may have opened the session while this one
            // waited in the lane.
            if (m_session)
                co_return;
            KeyAgreement agreement;
            const QDBusMessage reply =
                co_await call(op, kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
                              {kAlgorithm, QVariant::fromValue(QDBusVariant(agreement.publicKey))});
            const QList<QVariant> answer = reply.arguments();
            // The answer holds the service's public key, wrapped in a variant, and then the path
            // of the session.
            if (answer.size() != 2)
                throw keyringError(KeyringError::Other, QStringLiteral("the keyring opened no session"));
            const QByteArray theirs = qdbus_cast<QDBusVariant>(answer.at(0)).variant().toByteArray();
            auto session = std::make_shared<Session>();
            session->path = qdbus_cast<QDBusObjectPath>(answer.at(1));
            session->key = agreement.sharedKey(theirs);
            if (!m_watcher) {
                // A service that goes away takes our session with it. On the
                // UI thread the application object owns the watcher; on a
                // thread of its own the backend deletes it there.
                QObject *app = QCoreApplication::instance();
                m_watcher = new QDBusServiceWatcher(
                    m_busName, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange,
                    app && app->thread() == QThread::currentThread() ? app : nullptr);
                QObject::connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, m_watcher,
                                 [this] { dropSession(); });
            }
            // Published last, so a failure above leaves m_session empty and a later operation
            // starts over with a new key agreement.
            m_session = std::move(session);
        };
        co_await m_sessionLane.run(open);
    }
    if (!op.session)
        op.session = m_session;
}

// Shows a keyring prompt and returns its result. The user has the remaining time of the operation
// to answer; a timeout and a dismissal both end in an exception, with different messages.
QCoro::Task<QVariant> SecretServiceBackend::prompt(Operation &op, QDBusObjectPath path)
{
    SecretPromptWaiter waiter;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Connected before Prompt is called, since Completed may arrive ahead of the reply to that
    // call.
    bus.connect(m_busName, path.path(), kPromptInterface, QStringLiteral("Completed"), &waiter,
                SLOT(completed(bool, QDBusVariant)));
    std::optional<SecureStoreException> failure;
    try {
        co_await call(op, path.path(), kPromptInterface, QStringLiteral("Prompt"), {QString()});
        // If the signal has already come, finished will not be emitted again and waiting for it
        // would run into the timeout.
        if (!waiter.done) {
            const auto completed = co_await qCoro(&waiter, &SecretPromptWaiter::finished,
                                                  std::chrono::milliseconds(op.remaining()));
            if (!completed.has_value() && !waiter.done)
                op.timedOut();
        }
    } catch (const SecureStoreException &error) {
        failure = error;
    }
    bus.disconnect(m_busName, path.path(), kPromptInterface, QStringLiteral("Completed"), &waiter,
                   SLOT(completed(bool, QDBusVariant)));
    if (failure) {
        // The service must not keep asking the user for a caller that left.
        QDBusMessage dismiss = QDBusMessage::createMethodCall(m_busName, path.path(), kPromptInterface,
                                                              QStringLiteral("Dismiss"));
        // Sent without waiting for the reply, as the error to report is already known.
        bus.asyncCall(dismiss);
        throw *failure;
    }
    if (waiter.dismissed)
        throw keyringError(KeyringError::AccessDeniedByUser,
                           QStringLiteral("the keyring prompt was dismissed"));
    co_return waiter.result;
}

// Returns the matching items and asks the service to unlock the locked ones, which can bring up a
// prompt. Items that were already unlocked stand first, which matters to readWith because it takes
// the first one.
QCoro::Task<QList<QDBusObjectPath>> SecretServiceBackend::search(Operation &op, StringMap attributes)
{
    const QDBusMessage reply =
        co_await call(op, kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                      {QVariant::fromValue(attributes)});
    const QList<QVariant> answer = reply.arguments();
    if (answer.size() != 2)
        throw keyringError(KeyringError::Other, QStringLiteral("the keyring sent a bad search answer"));
    QList<QDBusObjectPath> items = objectPaths(answer.at(0));
    const QList<QDBusObjectPath> locked = objectPaths(answer.at(1));
    if (locked.isEmpty())
        co_return items;

    const QDBusMessage unlocked = co_await call(op, kServicePath, kServiceInterface, QStringLiteral("Unlock"),
                                                {QVariant::fromValue(locked)});
    const QList<QVariant> opened = unlocked.arguments();
    if (opened.size() != 2)
        throw keyringError(KeyringError::Other, QStringLiteral("the keyring sent a bad unlock answer"));
    // Unlock lists what it could open at once; items that need the user come from the result of
    // the prompt.
    items += objectPaths(opened.at(0));
    const auto promptPath = qdbus_cast<QDBusObjectPath>(opened.at(1));
    if (isPrompt(promptPath))
        items += objectPaths(co_await prompt(op, promptPath));
    co_return items;
}

// Gives nullopt when the service leaves the item out of its answer, which readWith takes as a
// reason to search again.
QCoro::Task<std::optional<SecretServiceSecret>> SecretServiceBackend::secretOf(Operation &op,
                                                                               QDBusObjectPath item)
{
    const QDBusMessage reply = co_await call(
        op, kServicePath, kServiceInterface, QStringLiteral("GetSecrets"),
        {QVariant::fromValue(QList<QDBusObjectPath>{item}), QVariant::fromValue(op.session->path)});
    const QList<QVariant> answer = reply.arguments();
    std::optional<SecretServiceSecret> secret;
    if (answer.size() != 1)
        co_return secret;
    // Must be const: QDBusArgument has reading and writing overloads of the map functions, and
    // constness picks the reading ones.
    const auto map = qvariant_cast<QDBusArgument>(answer.at(0));
    map.beginMap();
    while (!map.atEnd() && !secret) {
        QDBusObjectPath path;
        SecretServiceSecret value;
        map.beginMapEntry();
        map >> path >> value;
        map.endMapEntry();
        if (path == item)
            secret = value;
    }
    map.endMap();
    co_return secret;
}

// nullopt means that neither entry type gave a secret; a stored empty text comes back as an empty
// string instead.
QCoro::Task<std::optional<QString>> SecretServiceBackend::readWith(Operation &op, QString key)
{
    // Text entries first; entries kept as bytes are stored in base64.
    const QStringList types{kTextType, kBinaryType};
    for (const QString &type : types) {
        const StringMap attributes{{QStringLiteral("user"), key},
                                   {QStringLiteral("server"), m_service},
                                   {QStringLiteral("type"), type}};
        std::optional<SecretServiceSecret> secret;
        // An item deleted or replaced between the search and the fetch is
        // left out of the answer: look once more, then it is gone.
        for (int look = 0; look < 2 && !secret; ++look) {
            const QList<QDBusObjectPath> items = co_await search(op, attributes);
            if (items.isEmpty())
                break;
            secret = co_await secretOf(op, items.first());
        }
        if (!secret)
            continue;
        // Uses the key of the session whose path secretOf sent, even if m_session has been
        // replaced since.
        QByteArray plain = aesCbc(false, op.session->key, secret->parameters, secret->value);
        if (type == kBinaryType) {
            // The base64 form reveals the secret as well, so it is wiped before plain takes over
            // the decoded bytes.
            QByteArray decoded = QByteArray::fromBase64(plain);
            cleanse(plain);
            plain = std::move(decoded);
        }
        QString text = QString::fromUtf8(plain);
        cleanse(plain);
        co_return text;
    }
    co_return std::nullopt;
}

QCoro::Task<> SecretServiceBackend::createItem(Operation &op, QVariantMap properties, QVariant secret)
{
    // The final true asks the service to replace an item with the same attributes, so writing a
    // key twice does not pile up entries.
    const QDBusMessage reply = co_await call(op, kDefaultCollection, kCollectionInterface,
                                             QStringLiteral("CreateItem"), {properties, secret, true});
    const QList<QVariant> answer = reply.arguments();
    if (answer.size() != 2)
        throw keyringError(KeyringError::Other, QStringLiteral("the keyring sent a bad answer to a write"));
    // The second value is the prompt; the first, the path of the new item, is not needed.
    const auto promptPath = qdbus_cast<QDBusObjectPath>(answer.at(1));
    if (isPrompt(promptPath))
        co_await prompt(op, promptPath);
}

QCoro::Task<> SecretServiceBackend::createDefaultCollection(Operation &op)
{
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}};
    // The alias "default" is what makes kDefaultCollection resolve when writeWith repeats its
    // CreateItem.
    const QDBusMessage reply =
        co_await call(op, kServicePath, kServiceInterface, QStringLiteral("CreateCollection"),
                      {properties, QStringLiteral("default")});
    const QList<QVariant> answer = reply.arguments();
    if (answer.size() != 2)
        throw keyringError(KeyringError::Other, QStringLiteral("the keyring made no collection"));
    const auto promptPath = qdbus_cast<QDBusObjectPath>(answer.at(1));
    if (isPrompt(promptPath))
        co_await prompt(op, promptPath);
}

QCoro::Task<> SecretServiceBackend::writeWith(Operation &op, QString key, QString value)
{
    // Values are written as kTextType, which readWith looks up before kBinaryType, so a new value
    // wins over a base64 entry still stored under the same key.
    const StringMap attributes{{QStringLiteral("user"), key},
                               {QStringLiteral("server"), m_service},
                               {QStringLiteral("type"), kTextType},
                               {QStringLiteral("xdg:schema"), kSchema}};
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), m_service},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    QByteArray plain = value.toUtf8();
    SecretServiceSecret secret;
    secret.session = op.session->path;
    // A new random IV for each write keeps equal values from giving equal ciphertext under one
    // session key.
    secret.parameters = randomBytes(kIvBytes);
    secret.contentType = kContentType;
    try {
        secret.value = aesCbc(true, op.session->key, secret.parameters, plain);
    } catch (...) {
        cleanse(plain);
        throw;
    }
    cleanse(plain);
    const QVariant wrapped = QVariant::fromValue(secret);

    // co_await is not allowed inside a catch block, so the handler just sets a flag and the
    // collection is made after it.
    bool noCollection = false;
    try {
        co_await createItem(op, properties, wrapped);
    } catch (const NoSuchObject &) {
        noCollection = true;
    }
    if (noCollection) {
        // A keyring without a default collection yet: make it, as the
        // keyring's own clients do.
        co_await createDefaultCollection(op);
        co_await createItem(op, properties, wrapped);
    }
}

// Deletes the entries of key one by one. If the session is lost halfway, the retry searches again
// and meets only what is left.
QCoro::Task<> SecretServiceBackend::removeWith(Operation &op, QString key)
{
    // Leaves out the type, so text and base64 entries are both found. A key without entries gives
    // an empty list and counts as removed.
    const StringMap attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), m_service}};
    const QList<QDBusObjectPath> items = co_await search(op, attributes);
    for (const QDBusObjectPath &item : items) {
        QDBusMessage reply;
        try {
            reply = co_await call(op, item.path(), kItemInterface, QStringLiteral("Delete"), {});
        } catch (const NoSuchObject &) {
            // Deleted meanwhile: what we wanted.
            continue;
        }
        const QList<QVariant> answer = reply.arguments();
        // A reply without arguments becomes an empty path, which isPrompt treats as no prompt.
        const auto promptPath =
            answer.isEmpty() ? QDBusObjectPath() : qdbus_cast<QDBusObjectPath>(answer.at(0));
        if (isPrompt(promptPath))
            co_await prompt(op, promptPath);
    }
}

QCoro::Task<std::optional<QString>> SecretServiceBackend::readEntry(QString key)
{
    // key is captured by copy and passed on by value, since attempt may call the lambda a second
    // time.
    co_return co_await attempt<std::optional<QString>>(
        QStringLiteral("read"), [this, key](Operation &op) { return readWith(op, key); });
}

QCoro::Task<> SecretServiceBackend::writeEntry(QString key, QString value)
{
    co_await attempt<void>(QStringLiteral("write"),
                           [this, key, value](Operation &op) { return writeWith(op, key, value); });
}

QCoro::Task<> SecretServiceBackend::removeEntry(QString key)
{
    co_await attempt<void>(QStringLiteral("delete"),
                           [this, key](Operation &op) { return removeWith(op, key); });
}

// A keyring error is thrown on, not read as an empty index. addToIndex depends on that: after a
// failed read it would otherwise replace the stored list with a single key.
QCoro::Task<QStringList> SecretServiceBackend::readIndex()
{
    const QString index = indexKey();
    const auto stored = co_await readEntry(index);
    QStringList keys;
    if (!stored)
        co_return keys;
    // A damaged index is read as empty; the fixed keys are still wiped.
    const auto array = QJsonDocument::fromJson(stored->toUtf8()).array();
    for (const auto &entry : array) {
        if (entry.isString())
            keys.append(entry.toString());
    }
    co_return keys;
}

QCoro::Task<> SecretServiceBackend::addToIndex(QString key)
{
    // Reading, appending and writing back form one step in m_indexLane. If two calls both read
    // ["a"] and then wrote back their own additions b and c, the later write would lose the
    // earlier key.
    std::function<QCoro::Task<>()> update = [this, key]() -> QCoro::Task<> {
        QStringList keys = co_await readIndex();
        if (keys.contains(key))
            co_return;
        keys.append(key);
        const QString index = indexKey();
        const QString listed =
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact));
        co_await writeEntry(index, listed);
    };
    co_await m_indexLane.run(update);
}

QCoro::Task<std::optional<QString>> SecretServiceBackend::read(QString key)
{
    co_return co_await readEntry(key);
}

QCoro::Task<> SecretServiceBackend::write(QString key, QString value)
{
    // Indexed first, so no entry can exist that wipe does not know about.
    if (!kFixedKeys.contains(key))
        co_await addToIndex(key);
    co_await writeEntry(key, value);
}

QCoro::Task<> SecretServiceBackend::remove(QString key)
{
    // The key stays in the index. For wipe that means one more search that finds nothing, and a
    // later write of the key finds it listed already.
    co_await removeEntry(key);
}

QCoro::Task<> SecretServiceBackend::wipe()
{
    // Shares m_indexLane with addToIndex, so that a key is not added between reading the index
    // here and removing it at the end.
    std::function<QCoro::Task<>()> wipeAll = [this]() -> QCoro::Task<> {
        QStringList keys = kFixedKeys;
        // One failure does not stop the rest: the first error is kept, even one from reading the
        // index, the remaining keys are still tried, and it is thrown after the loop.
        std::optional<SecureStoreException> firstError;
        try {
            const QStringList indexed = co_await readIndex();
            for (const auto &extra : indexed) {
                // Skips keys that are listed already, so a fixed key found in the index is not
                // removed twice.
                if (!keys.contains(extra))
                    keys.append(extra);
            }
        } catch (const SecureStoreException &indexError) {
            firstError = indexError;
        }
        for (const auto &key : keys) {
            try {
                co_await removeEntry(key);
            } catch (const SecureStoreException &removeError) {
                if (!firstError)
                    firstError = removeError;
            }
        }
        // The index goes last, and only when everything it lists is gone.
        if (firstError)
            throw *firstError;
        const QString index = indexKey();
        co_await removeEntry(index);
    };
    co_await m_indexLane.run(wipeAll);
}

#include "SecretServiceBackend.moc"
