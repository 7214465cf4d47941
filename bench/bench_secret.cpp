// Throughput of secret chats: texts encrypted and decrypted between two Olm
// sessions (a conversation, each side answering the other) and an attachment
// through the attachment cipher, each beside the bare library calls over the
// same work: libolm for the texts, OpenSSL AES-256-CTR + SHA-256 for the file.
//
// Three figures for the texts: bare libolm; our crypto component's sessions
// alone; and the engine's path (payload encoded and checked; each side's
// send batch and each received page stored durably in the encrypted
// database before anything leaves), which is what a chat pays.
//
// Usage: bench_secret [texts (10000)] [attachment MiB (64)]

#include "TestUtil.h"
#include "e2e/E2eStore.h"
#include "e2e/E2eTransport.h"
#include "e2e/OlmLib.h"
#include "e2e/OlmMachine.h"
#include "e2e/SecretAttachments.h"
#include "e2e/SecretPayload.h"

#include <api/kestrano_olm.h>

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <olm/olm.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Chunks of this size are used for writing the test file and for the bare cipher. It must fit an
// int, since EVP_CipherUpdate takes its input length as one.
constexpr qint64 kChunk = kMiB;
const QString kChatId = QStringLiteral("bench-chat");

// Linux gives ru_maxrss in KiB. It is the highest value since the process began and never falls,
// so a figure printed late also includes the peaks of everything that ran before it.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void reportRate(const char *what, int count, qint64 ns)
{
    const double seconds = double(ns) / 1e9;
    std::printf("%-40s %9.0f messages/s  (%.2f s)\n", what, count / seconds, seconds);
}

// The rate is in units of 1e6 bytes while the sizes are given in MiB: 64 MiB is 67,108,864 bytes,
// so 0.1 s is reported as 671.1 MB/s.
void reportBytes(const char *what, qint64 bytes, qint64 ns)
{
    const double seconds = double(ns) / 1e9;
    std::printf("%-40s %9.1f MB/s  (%.2f s)  peak RSS %ld KiB\n", what, double(bytes) / 1e6 / seconds,
                seconds, peakKiB());
}

QString messageText(int i)
{
    return QStringLiteral("message %1: see you at the station at seven 🚉").arg(i);
}

// ---- bare libolm --------------------------------------------------------------------

std::vector<std::uint8_t> randomBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    // libolm asks for no random bytes at all when an encryption needs no new ratchet key; an empty
    // vector may have a null data pointer, so the call is skipped.
    if (size)
        RAND_bytes(bytes.data(), int(size));
    return bytes;
}

// libolm reports failure through its ordinary size result, set to the special value olm_error().
// Every call that can fail goes through here, before its result is used as a length.
void olmCheck(std::size_t result, const char *what)
{
    if (result == olm_error())
        throw std::runtime_error(what);
}

// libolm builds its object inside memory supplied by the caller. The buffer is declared first
// because members are initialised in that order and the pointer leads into it. A copy of this
// struct would still point into the buffer of the original, so it has to stay where it was made.
struct BareAccount {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(olm_account_size());
    OlmAccount *account = olm_account(memory.data());
    BareAccount()
    {
        auto random = randomBytes(olm_create_account_random_length(account));
        olmCheck(olm_create_account(account, random.data(), random.size()), "account");
    }
    // The caller passes a matching pair of libolm functions, one for the length and one that
    // writes that many characters of JSON. The same code thus serves the identity keys and the
    // one-time keys.
    QJsonObject json(std::size_t (*length)(const OlmAccount *),
                     std::size_t (*read)(OlmAccount *, void *, std::size_t))
    {
        std::string out(length(account), '\0');
        olmCheck(read(account, out.data(), out.size()), "keys");
        return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    }
};

// The memory follows the same rule as in BareAccount. The session is blank after construction and
// becomes usable only when an outbound or inbound session has been created in it.
struct BareSession {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(olm_session_size());
    OlmSession *session = olm_session(memory.data());

    std::pair<std::size_t, std::string> encrypt(const std::string &plain)
    {
        // The type, the random length and the message length all describe the next message, so
        // they are asked for before olm_encrypt moves the session on. The type has to travel with
        // the text, as the decrypting call needs it.
        const std::size_t type = olm_encrypt_message_type(session);
        auto random = randomBytes(olm_encrypt_random_length(session));
        std::string message(olm_encrypt_message_length(session, plain.size()), '\0');
        olmCheck(olm_encrypt(session, plain.data(), plain.size(), random.data(), random.size(),
                             message.data(), message.size()),
                 "encrypt");
        return {type, message};
    }
    std::string decrypt(std::size_t type, const std::string &message)
    {
        // libolm decodes base64 in place: each call gets its own copy.
        std::string scratch = message;
        const std::size_t max =
            olm_decrypt_max_plaintext_length(session, type, scratch.data(), scratch.size());
        olmCheck(max, "decrypt length");
        std::string plain(max, '\0');
        // Asking for the maximum length has already decoded the copy in place, so it is filled
        // afresh before the real decryption reads it.
        scratch = message;
        const std::size_t size =
            olm_decrypt(session, type, scratch.data(), scratch.size(), plain.data(), plain.size());
        olmCheck(size, "decrypt");
        // The buffer was sized for the upper bound; cutting it to the returned size makes the
        // comparison with the sent text exact.
        plain.resize(size);
        return plain;
    }
};

// One conversation over bare libolm: Alice starts a session with Bob's
// one-time key and each text is answered from the other side.
class BareChat {
public:
    // Bob's one-time key has to exist before Alice can start her session with it. Only the
    // outbound side is set up here; the inbound one needs Alice's first message and is created in
    // text().
    BareChat()
    {
        auto otkRandom = randomBytes(olm_account_generate_one_time_keys_random_length(bob.account, 1));
        olmCheck(olm_account_generate_one_time_keys(bob.account, 1, otkRandom.data(), otkRandom.size()),
                 "otk");
        const QJsonObject bobIdentity = bob.json(olm_account_identity_keys_length, olm_account_identity_keys);
        const QJsonObject bobKeys = bob.json(olm_account_one_time_keys_length, olm_account_one_time_keys);
        const std::string bobCurve = bobIdentity.value(QStringLiteral("curve25519")).toString().toStdString();
        // The one-time keys come as an object from key id to key. Just one was generated, so the
        // first value is the one wanted and its id does not matter.
        const std::string bobOtk =
            bobKeys.value(QStringLiteral("curve25519")).toObject().begin()->toString().toStdString();
        auto random = randomBytes(olm_create_outbound_session_random_length(outbound.session));
        olmCheck(olm_create_outbound_session(outbound.session, alice.account, bobCurve.data(),
                                             bobCurve.size(), bobOtk.data(), bobOtk.size(), random.data(),
                                             random.size()),
                 "outbound");
    }

    // The calls must start at 0 and rise by one: even numbers go from Alice to Bob, odd ones back.
    // Changing direction each time makes the sessions take a ratchet step for every text, the
    // costlier case compared with a run of texts from one side.
    void text(int i)
    {
        const std::string plain = messageText(i).toStdString();
        const bool fromAlice = i % 2 == 0;
        BareSession &sender = fromAlice ? outbound : inbound;
        BareSession &receiver = fromAlice ? inbound : outbound;
        auto [type, message] = sender.encrypt(plain);
        // The first message carries what Bob needs to create his session, and it must be done
        // before he decrypts that same message below. The call spoils its input, hence the copy.
        // The one-time key is then removed from his account, since it may serve one session only.
        if (i == 0) {
            std::string scratch = message;
            olmCheck(olm_create_inbound_session(inbound.session, bob.account, scratch.data(), scratch.size()),
                     "inbound");
            olmCheck(olm_remove_one_time_keys(bob.account, inbound.session), "remove otk");
        }
        if (receiver.decrypt(type, message) != plain)
            throw std::runtime_error("bare libolm: wrong plaintext");
    }

private:
    BareAccount alice;
    BareAccount bob;
    BareSession outbound;
    BareSession inbound;
};

// ---- our component's sessions -------------------------------------------------------

class ComponentChat {
public:
    // Members are initialised in the order they are declared, not the order written here.
    // startOutbound() uses both accounts, so outbound has to stay declared after them.
    ComponentChat()
        : alice(kolm::Account::create()), bob(kolm::Account::create()),
          aliceCurve(alice.identityKeys().curve25519), outbound(startOutbound())
    {
    }

    void text(int i)
    {
        const std::string plain = messageText(i).toStdString();
        const bool fromAlice = i % 2 == 0;
        // Odd texts dereference the inbound session, which holds a value only once text 0 has
        // passed through; the calls must therefore begin at 0.
        kolm::OlmMessage message = (fromAlice ? outbound : *inbound).encrypt(plain);
        std::string got;
        if (!inbound) {
            // Creating the inbound session also decrypts the message that opened it, so the first
            // text is taken from the result and is not passed to decrypt().
            kolm::InboundSession first = bob.createInboundSession(aliceCurve, message.body);
            got = first.plaintext();
            inbound = first.takeSession();
        } else {
            got = (fromAlice ? *inbound : outbound).decrypt(message.messageType, message.body);
        }
        if (got != plain)
            throw std::runtime_error("kestrano_olm: wrong plaintext");
    }

private:
    // The key is generated first because front() needs a list that is not empty.
    kolm::Session startOutbound()
    {
        bob.generateOneTimeKeys(1);
        return alice.createOutboundSession(bob.identityKeys().curve25519, bob.oneTimeKeys().front().key);
    }

    kolm::Account alice;
    kolm::Account bob;
    std::string aliceCurve;
    kolm::Session outbound;
    std::optional<kolm::Session> inbound;
};

// ---- the engine's path ----------------------------------------------------------------

// The server as far as two Olm machines need it here: key uploads are kept
// so one side can start a session with the other's one-time key, and the
// to-device queue of this side holds what the other side sent it.
class KeyShelf : public E2eTransport {
public:
    // Holds the one-time keys of the latest upload that had any. The other side's session is
    // started from it, in place of a claim to a server.
    QJsonObject lastKeys;
    QList<QJsonObject> queue;
    qint64 lastId = 0;

    // Ids start at 1 and rise with each message. That order is what pullToDevice and ackToDevice
    // compare against, so an id must not be used twice.
    void deliver(const QJsonObject &content)
    {
        queue.append(QJsonObject{{QStringLiteral("id"), ++lastId},
                                 {QStringLiteral("type"), QStringLiteral("secret.v1")},
                                 {QStringLiteral("secret_chat_id"), kChatId},
                                 {QStringLiteral("content"), content}});
    }

    // An upload without one-time keys leaves the earlier ones in place. The answer is the same
    // whatever was sent.
    QCoro::Task<QJsonObject> uploadKeys(QJsonObject body) override
    {
        if (body.contains(QStringLiteral("one_time_keys")))
            lastKeys = body.value(QStringLiteral("one_time_keys")).toObject();
        co_return QJsonObject{{QStringLiteral("one_time_key_count"), 0},
                              {QStringLiteral("fallback_key_present"), true}};
    }
    // Only items newer than the given id are returned, and they stay in the queue: with ids 1, 2
    // and 3 and after at 1, the page holds 2 and 3. Removal is left to the acknowledgement, so a
    // page that was not acknowledged can be pulled again.
    QCoro::Task<ToDevicePage> pullToDevice(qint64 after) override
    {
        ToDevicePage page;
        for (const QJsonObject &item : queue) {
            if (item.value(QStringLiteral("id")).toInteger() > after)
                page.items.append(item);
        }
        co_return page;
    }
    // The bound is inclusive: acknowledging 3 drops 1, 2 and 3. This keeps the queue short over
    // thousands of texts, as each pull walks through all of it.
    QCoro::Task<> ackToDevice(qint64 upTo) override
    {
        queue.removeIf(
            [upTo](const QJsonObject &item) { return item.value(QStringLiteral("id")).toInteger() <= upTo; });
        co_return;
    }
    // With no co_return or co_await in its body this is an ordinary function and not a coroutine,
    // so the exception leaves at the call itself, before any task exists. The other unused calls
    // behave the same way.
    QCoro::Task<QJsonObject> claimKeys(QStringList) override { throw unused(); }
    QCoro::Task<QJsonObject> queryKeys(QStringList) override { throw unused(); }
    QCoro::Task<> sendSecret(QString, QJsonArray, std::optional<QString>) override { throw unused(); }
    QCoro::Task<QString> uploadSecretFile(QString, QString, std::function<bool()>) override
    {
        throw unused();
    }
    QCoro::Task<> downloadSecretFile(QString, QString, qint64) override { throw unused(); }
    QCoro::Task<> secretMediaReceived(QString) override { throw unused(); }
    QCoro::Task<QList<QJsonObject>> listSecretChats() override { throw unused(); }
    QCoro::Task<QJsonObject> createSecretChat(QString) override { throw unused(); }
    QCoro::Task<QJsonObject> acceptSecretChat(QString) override { throw unused(); }
    QCoro::Task<> declineSecretChat(QString) override { throw unused(); }
    QCoro::Task<> closeSecretChat(QString) override { throw unused(); }
    QCoro::Task<> reportSecretChat(QString, QString, std::optional<QString>, QJsonArray) override
    {
        throw unused();
    }
    QCoro::Task<bool> secretChatsEnabled() override { co_return true; }

private:
    static std::logic_error unused() { return std::logic_error("not used by the benchmark"); }
};

// The machine is opened over references to the store and the transport, so both are declared
// before it. Destruction runs in reverse and takes the machine down first.
struct EngineSide {
    KeyShelf transport;
    std::unique_ptr<E2eStore> store;
    std::unique_ptr<OlmMachine> machine;

    EngineSide(const QString &folder, const QString &user)
    {
        // Two fixed keys of 32 bytes each are enough for a database that lives only as long as the
        // run. The file is named after the user, so the two sides never share one.
        const E2eKeys keys{QByteArray(32, 'd'), QByteArray(32, 'p')};
        store = E2eStore::openWithKeys(folder + QLatin1Char('/') + user + QStringLiteral(".db"), keys);
        machine = OlmMachine::open(user + QStringLiteral("-pc"), *store, transport, user);
    }
};

// One text through the paths the app takes: the sender encrypts it in a
// send batch (its session stored before the message may leave); the
// receiver pulls its queue, and the page is decrypted, checked, recorded
// against replays and stored in one transaction before it is acknowledged.
void engineText(EngineSide &sender, EngineSide &receiver, int i)
{
    QJsonObject payload = SecretPayload::build(kChatId, QStringLiteral("text"));
    payload.insert(QStringLiteral("body"), messageText(i));
    QJsonObject sealed;
    // The batch fills sealed through the captured reference. Delivery comes after batch() has
    // returned, which keeps the order of storing first and sending second, and puts the cost of
    // storing inside the measured time.
    sender.machine->batch([&] { sealed = sender.machine->encrypt(kChatId, SecretPayload::encode(payload)); });
    receiver.transport.deliver(sealed);

    int opened = 0;
    OlmMachine &machine = *receiver.machine;
    // There is nothing to get ready for these messages, so this step ends at once and the pull
    // goes straight on to handling them.
    auto prepare = [](QList<QJsonObject>) -> QCoro::Task<> { co_return; };
    // Called for a raw item of the pulled page. It takes apart the envelope that deliver() built:
    // the sender's key lies beside the ciphertext object, which holds the message type and body.
    auto handle = [&](const QJsonObject &raw, QList<OlmMachine::FollowUp> &) {
        const QJsonObject content = raw.value(QStringLiteral("content")).toObject();
        const QJsonObject cipher = content.value(QStringLiteral("ciphertext")).toObject();
        const std::optional<QByteArray> plain =
            machine
                .decrypt(kChatId, content.value(QStringLiteral("sender_key")).toString(),
                         cipher.value(QStringLiteral("type")).toInt(),
                         cipher.value(QStringLiteral("body")).toString())
                .plaintext;
        // Nothing is thrown here when decryption gives no text; opened stays 0 and the check after
        // the pull reports it.
        if (!plain)
            return;
        const QJsonObject got = SecretPayload::decode(*plain, kChatId);
        // The replay check stands first, so it runs for every decrypted message and its cost is
        // always counted. The body is compared after it, so a wrong text fails the run as a
        // missing one does.
        if (!machine.replayed(kChatId, got.value(QStringLiteral("id")).toString()) &&
            got.value(QStringLiteral("body")) == payload.value(QStringLiteral("body")))
            ++opened;
    };
    // The lambdas refer to locals of this function. That holds because runSync returns only when
    // the pull has finished.
    runSync(machine.pull(prepare, handle));
    if (opened != 1)
        throw std::runtime_error("engine: message not opened");
}

class EngineChat {
public:
    explicit EngineChat(const QString &folder)
        : alice(folder, QStringLiteral("alice")), bob(folder, QStringLiteral("bob"))
    {
        // Bob's upload has to come first, because it is what fills lastKeys. Alice uploads nothing
        // here: she is the one who starts the session, and nobody claims a key of hers.
        runSync(bob.machine->ensureKeysUploaded());
        // Any of the uploaded keys would do for a single session, so the first is taken.
        const QString otk = bob.transport.lastKeys.begin()->toString();
        alice.machine->createOutbound(kChatId, QString::fromStdString(bob.machine->identityKeys().curve25519),
                                      otk);
    }

    void text(int i)
    {
        if (i % 2 == 0)
            engineText(alice, bob, i);
        else
            engineText(bob, alice, i);
    }

private:
    EngineSide alice;
    EngineSide bob;
};

// ---- attachments --------------------------------------------------------------------

bool writeRandomFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(int(kChunk), Qt::Uninitialized);
    // One random block is made and written again and again, as drawing fresh random bytes for the
    // whole file would only lengthen the preparation.
    RAND_bytes(reinterpret_cast<unsigned char *>(block.data()), int(block.size()));
    for (qint64 done = 0; done < size; done += kChunk) {
        // The last chunk may be shorter: a size of 2.5 MiB would be written as 1, 1 and 0.5 MiB.
        const qint64 n = std::min(kChunk, size - done);
        block[0] = char(done / kChunk); // no two chunks alike
        if (file.write(block.constData(), n) != n)
            return false;
    }
    return true;
}

// The same work with OpenSSL alone, file to file in chunks of the same size:
// AES-256-CTR and SHA-256 over the ciphertext (decrypting hashes first).
qint64 bareAttachment(const QString &from, const QString &to, bool encrypting)
{
    // Only the first 8 bytes of the counter block are random; the other 8 stay zero and leave room
    // for the counter to rise. The key is new on each call, so a decrypting pass does not give
    // back the plain file. It does the same amount of work, which is all that is measured, and its
    // output is thrown away. All this happens before the clock starts.
    std::vector<unsigned char> key(32), iv(16, 0);
    RAND_bytes(key.data(), int(key.size()));
    RAND_bytes(iv.data(), 8);
    QElapsedTimer timer;
    timer.start();
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("bare attachment: cannot open files");
    EVP_CIPHER_CTX *cipher = EVP_CIPHER_CTX_new();
    EVP_MD_CTX *hash = EVP_MD_CTX_new();
    EVP_CipherInit_ex(cipher, EVP_aes_256_ctr(), nullptr, key.data(), iv.data(), encrypting ? 1 : 0);
    EVP_DigestInit_ex(hash, EVP_sha256(), nullptr);
    QByteArray input(int(kChunk), Qt::Uninitialized);
    QByteArray output(int(kChunk), Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(input.data(), kChunk);
        if (n <= 0)
            break;
        int length = 0;
        auto *inBytes = reinterpret_cast<const unsigned char *>(input.constData());
        auto *outBytes = reinterpret_cast<unsigned char *>(output.data());
        // Counter mode is a stream: the output is as long as the input, with no padding and
        // nothing held back. So n serves for the hash and the write as well, and no final cipher
        // call is needed.
        EVP_CipherUpdate(cipher, outBytes, &length, inBytes, int(n));
        // The hash covers the ciphertext in both directions, which is the output when encrypting
        // and the input when decrypting.
        EVP_DigestUpdate(hash, encrypting ? outBytes : inBytes, std::size_t(n));
        out.write(output.constData(), n);
    }
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_DigestFinal_ex(hash, digest, &digestLength);
    EVP_MD_CTX_free(hash);
    EVP_CIPHER_CTX_free(cipher);
    // Closing writes out what QFile still holds in its buffer, so that cost falls inside the time
    // read on the next line.
    out.close();
    return timer.nsecsElapsed();
}

void attachments(qint64 mib, const QString &folder)
{
    const qint64 size = mib * kMiB;
    const QString plain = folder + QStringLiteral("/plain.bin");
    const QString cipher = folder + QStringLiteral("/cipher.bin");
    const QString back = folder + QStringLiteral("/back.bin");
    if (!writeRandomFile(plain, size))
        throw std::runtime_error("cannot write the test file");

    // Two rounds, bare and ours in turn, the faster of each kept: the first
    // pass also warms the page cache for everything after it.
    qint64 bareEncrypt = 0, bareDecrypt = 0, encrypt = 0, decrypt = 0;
    // Zero stands for no time yet: the first round's 900 is taken as it is, and a second of 700
    // then replaces it.
    auto keepFaster = [](qint64 &best, qint64 ns) { best = best == 0 ? ns : std::min(best, ns); };
    for (int round = 0; round < 2; ++round) {
        keepFaster(bareEncrypt, bareAttachment(plain, cipher, true));
        QElapsedTimer timer;
        timer.start();
        // This writes to the path the bare pass has just used, and it must come second: the record
        // belongs to this ciphertext, and decryptFile below needs the two to match. The bare
        // decryption then reads the same file, so both decrypt the same bytes.
        const QJsonObject record = SecretAttachments::encryptFile(plain, cipher);
        keepFaster(encrypt, timer.nsecsElapsed());
        keepFaster(bareDecrypt, bareAttachment(cipher, back, false));
        // The bare output is removed outside the timing, so that the component's decryption begins
        // without a file in its way, as the bare one did.
        QFile::remove(back);
        timer.restart();
        SecretAttachments::decryptFile(cipher, record, back);
        keepFaster(decrypt, timer.nsecsElapsed());
        // Only the length is compared here; the label below has the hash check as part of the
        // decryption.
        if (QFileInfo(back).size() != size)
            throw std::runtime_error("attachment round trip lost bytes");
        QFile::remove(back);
    }

    std::printf("\nattachment of %lld MiB, file to file\n", mib);
    reportBytes("bare OpenSSL CTR+SHA-256 encrypt", size, bareEncrypt);
    reportBytes("attachment cipher encrypt", size, encrypt);
    // Dividing the bare time by ours gives our speed as a share of the bare one: 0.10 s against
    // 0.125 s is 80 %.
    std::printf("%-40s %9.0f %%\n", "  of bare", 100.0 * double(bareEncrypt) / double(encrypt));
    reportBytes("bare OpenSSL SHA-256+CTR decrypt", size, bareDecrypt);
    reportBytes("attachment cipher decrypt (hash checked)", size, decrypt);
    std::printf("%-40s %9.0f %%\n", "  of bare", 100.0 * double(bareDecrypt) / double(decrypt));
}

// The three conversations advance in turn, a fifth of the texts each, so
// the load of a shared machine falls on all of them alike. The slices are
// long: a short one right after the engine's waits on the disk would run
// with the scheduler's favour to a process that slept.
void run(int texts, qint64 mib)
{
    // The library is initialised before any session or machine is made.
    runSync(OlmLib::init());
    // The folder is deleted with everything in it when this object goes. It is declared before
    // engineChat, so the databases are closed by then.
    QTemporaryDir folder;
    std::printf("%d texts, each encrypted by one side and decrypted by the other, turn about\n", texts);
    // All three chats are set up before the first clock starts, so making accounts, exchanging
    // keys and opening databases are not part of any rate.
    BareChat bareChat;
    ComponentChat componentChat;
    EngineChat engineChat(folder.path());
    qint64 bare = 0, component = 0, engine = 0;
    // The parameter type is left open because the three chat classes have no common base, just a
    // text(int) of the same form.
    auto timed = [](auto &chat, int from, int to) {
        QElapsedTimer timer;
        timer.start();
        for (int i = from; i < to; ++i)
            chat.text(i);
        return timer.nsecsElapsed();
    };
    constexpr int kSlices = 5;
    for (int slice = 0; slice < kSlices; ++slice) {
        // Each slice ends where the next begins, so no text is skipped or repeated even when the
        // number does not divide by five: 12 texts give 0-2, 2-4, 4-7, 7-9 and 9-12. Every chat
        // thus sees its numbers in unbroken order, as the taking of turns requires. The product is
        // formed in 64 bits so that a large count does not overflow.
        const int from = int(qint64(texts) * slice / kSlices);
        const int to = int(qint64(texts) * (slice + 1) / kSlices);
        bare += timed(bareChat, from, to);
        component += timed(componentChat, from, to);
        engine += timed(engineChat, from, to);
    }
    reportRate("bare libolm", texts, bare);
    reportRate("kestrano_olm sessions", texts, component);
    std::printf("%-40s %9.0f %%\n", "  of bare", 100.0 * double(bare) / double(component));
    reportRate("engine (payload, Olm machine, database)", texts, engine);
    std::printf("%-40s %9.0f %%\n", "  of bare", 100.0 * double(bare) / double(engine));
    attachments(mib, folder.path());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int texts = argc > 1 ? std::atoi(argv[1]) : 10000;
    const qint64 mib = argc > 2 ? std::atoll(argv[2]) : 64;
    int status = 0;
    // The work is started from inside the event loop, so Qt's events can be served while it runs.
    // It also makes quit() effective, as a call made before exec() would do nothing.
    QTimer::singleShot(0, &app, [&] {
        try {
            run(texts, mib);
        } catch (const std::exception &error) {
            // The exception has to be caught here, since Qt does not support exceptions passing
            // through its event loop. The failure becomes the exit status, and quit() below is
            // reached either way.
            std::fprintf(stderr, "bench_secret: %s\n", error.what());
            status = 1;
        }
        app.quit();
    });
    app.exec();
    return status;
}
