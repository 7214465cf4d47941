// The native crypto component: its start-up check, Olm accounts and sessions,
// pickles, signatures and the streaming attachment cipher.
#include <api/kestrano_olm.h>

#include "TestUtil.h"
#include "e2e/OlmLib.h"

#include <QtCore/QFile>
#include <QtTest/QTest>

namespace {

// libolm is opened by the component's init(), not linked.
bool libolmMapped()
{
    // On Linux this file lists every mapping of the running process with its path, so the
    // library's name shows up once it has been loaded. A file that can't be opened reads as "not
    // mapped".
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libolm.so");
}

} // namespace

// Qt Test runs the slots in the order they are declared, and they share one process-wide state:
// whether the component has been started. The first two slots need it unstarted, and the second
// starts it for all that follow, so a new slot that uses accounts or attachments belongs after
// them.
class TestKestranoOlm : public QObject {
    Q_OBJECT

private slots:
    void callsBeforeInitFail()
    {
        QVERIFY(!kolm::initialised());
        QVERIFY(!libolmMapped());
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, kolm::Account::create());
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, kolm::encryptAttachment("x"));
    }

    void initChecksTheVersionAndRunsOnce()
    {
        // A refused version must leave nothing behind: libolm stays unopened and the right version
        // can still be given in the same process.
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, kolm::init(kolm::kInterfaceVersion + 1));
        QVERIFY(!kolm::initialised());
        QVERIFY(!libolmMapped());
        kolm::init(kolm::kInterfaceVersion);
        QVERIFY(kolm::initialised());
        QVERIFY(libolmMapped());
        // The version is right this time, so it is the repetition that is refused.
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, kolm::init(kolm::kInterfaceVersion));
        // The app's door tolerates a second start.
        runSync(OlmLib::init());
    }

    void sessionsTalkBothWaysAndSurvivePickles()
    {
        const kolm::Bytes key(32, '\x11');
        kolm::Account alice = kolm::Account::create();
        kolm::Account bob = kolm::Account::create();
        // Three keys, so that using up one shows as a count of two rather than an empty list.
        bob.generateOneTimeKeys(3);
        const auto keys = bob.oneTimeKeys();
        QCOMPARE(keys.size(), size_t(3));
        kolm::Session out = alice.createOutboundSession(bob.identityKeys().curve25519, keys[1].key);
        const kolm::OlmMessage first = out.encrypt("first");
        // Olm's type 0 is a pre-key message, which carries what the receiver needs to build its
        // side of the session. Bob's reply is type 1 because his session began by receiving one.
        QCOMPARE(first.messageType, 0u);

        // A failed attempt (wrong sender key) must leave the body usable.
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError,
                                 bob.createInboundSession(bob.identityKeys().curve25519, first.body));
        // This also shows that the failed attempt did not use up the one-time key.
        kolm::InboundSession in = bob.createInboundSession(alice.identityKeys().curve25519, first.body);
        QCOMPARE(in.plaintext(), kolm::Bytes("first"));
        // The used one-time key left the account.
        QCOMPARE(bob.oneTimeKeys().size(), size_t(2));
        kolm::Session bobSession = in.takeSession();
        // The session is handed over once; a second take throws rather than returning an empty
        // session.
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, in.takeSession());

        // The explicit length keeps the bytes after the NUL; the last byte is not valid UTF-8
        // either.
        const kolm::Bytes binary("a\0b\xff", 4);
        const kolm::OlmMessage reply = bobSession.encrypt(binary);
        QCOMPARE(reply.messageType, 1u);
        // A failed decryption by the wrong type keeps the caller's text whole.
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError, out.decrypt(0, reply.body));
        // The pickle is taken after the failed decryption, so the reply opens only if that failure
        // left the session's state intact too.
        kolm::Session restored = kolm::Session::fromPickle(out.pickle(key), key);
        QCOMPARE(restored.decrypt(1, reply.body), binary);
        QCOMPARE(restored.sessionId(), bobSession.sessionId());

        try {
            kolm::Account::fromPickle(alice.pickle(key), kolm::Bytes(32, '\x12'));
            QFAIL("a wrong pickle key restored the account");
        } catch (const kolm::OlmError &e) {
            QCOMPARE(e.kind(), kolm::OlmErrorKind::Pickle);
            QVERIFY(QString::fromStdString(e.what()).startsWith("OlmError(pickle): "));
        }
    }

    void fallbackKeysAndPublishing()
    {
        kolm::Account account = kolm::Account::create();
        QVERIFY(!account.fallbackKey());
        account.generateFallbackKey();
        // Kept from before publishing, since the account stops reporting the key afterwards and
        // the peer still needs it below.
        const auto fallback = account.fallbackKey();
        QVERIFY(fallback && !fallback->keyId.empty() && !fallback->key.empty());
        account.markKeysAsPublished();
        QVERIFY(!account.fallbackKey());
        // True even though only one fallback key was ever made; the session below shows that this
        // key still works after the call.
        QVERIFY(account.forgetFallbackKey());

        // A session opened with the fallback key works and keeps the key.
        kolm::Account peer = kolm::Account::create();
        kolm::Session out = peer.createOutboundSession(account.identityKeys().curve25519, fallback->key);
        const kolm::OlmMessage m = out.encrypt("via fallback");
        QCOMPARE(account.createInboundSession(peer.identityKeys().curve25519, m.body).plaintext(),
                 kolm::Bytes("via fallback"));
    }

    void signaturesVerifyOnlyTheSignedText()
    {
        kolm::Account account = kolm::Account::create();
        const std::string signature = account.sign("{\"a\":1}");
        // Verification reports failure by throwing, so returning normally is the pass.
        kolm::ed25519Verify(account.identityKeys().ed25519, "{\"a\":1}", signature);
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError,
                                 kolm::ed25519Verify(account.identityKeys().ed25519, "{\"a\":2}", signature));
        QVERIFY_THROWS_EXCEPTION(
            kolm::OlmError,
            kolm::ed25519Verify(kolm::Account::create().identityKeys().ed25519, "{\"a\":1}", signature));
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError, kolm::ed25519Verify("not a key", "x", "not a signature"));
    }

    void attachmentStreamMatchesOneShot()
    {
        // The length is no multiple of the piece size: three full pieces of 65536 make 196608, and
        // the fourth holds 3395 bytes.
        std::string plain(200003, '\0');
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = char(i * 13);
        kolm::AttachmentEncryptor encryptor;
        std::string cipher;
        for (size_t at = 0; at < plain.size(); at += 65536)
            cipher += encryptor.update(std::string_view(plain).substr(at, 65536));
        const kolm::EncryptedFileInfo info = encryptor.finalize();
        QCOMPARE(cipher.size(), plain.size());
        // The text forms: unpadded standard base64 of 32, 16 and 32 bytes.
        QCOMPARE(info.key.size(), size_t(43));
        // Each character holds 6 bits: 128 bits need 22 characters, and 256 bits need 43.
        QCOMPARE(info.iv.size(), size_t(22));
        QCOMPARE(info.sha256.size(), size_t(43));
        // The hash is over the ciphertext, not the plain text.
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(cipher), QCryptographicHash::Sha256);
        QCOMPARE(QByteArray::fromStdString(info.sha256), digest.toBase64(QByteArray::OmitTrailingEquals));
        QVERIFY_THROWS_EXCEPTION(kolm::StateError, encryptor.update("late"));

        // The added "=" makes 44 characters, the padded form, which must be accepted as well. The
        // pieces below are 1000 bytes, so the two sides need not cut the stream alike.
        kolm::AttachmentDecryptor decryptor(info.key, info.iv, info.sha256 + "=");
        std::string back;
        for (size_t at = 0; at < cipher.size(); at += 1000)
            back += decryptor.update(std::string_view(cipher).substr(at, 1000));
        // The hash covers the whole ciphertext and can't be compared before the last piece is in,
        // so what update() returned is unconfirmed until this returns.
        decryptor.finalize();
        QCOMPARE(back, plain);
        QCOMPARE(kolm::decryptAttachment(cipher, info), plain);
    }

    void attachmentRefusesChangesAndBadTexts()
    {
        kolm::EncryptedAttachment sealed = kolm::encryptAttachment("secret photo bytes");
        std::string changed = sealed.data;
        // Flipping one bit always changes the byte and keeps the length, leaving the hash to catch
        // it.
        changed.back() = char(changed.back() ^ 0x40);
        try {
            kolm::decryptAttachment(changed, sealed.info);
            QFAIL("a changed ciphertext decrypted");
        } catch (const kolm::OlmError &e) {
            QCOMPARE(e.kind(), kolm::OlmErrorKind::HashMismatch);
        }
        kolm::EncryptedFileInfo shortKey = sealed.info;
        // Dropping 4 of the 43 characters leaves well-formed base64 of 29 bytes, so it is the
        // key's length that is refused.
        shortKey.key = shortKey.key.substr(4);
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError, kolm::decryptAttachment(sealed.data, shortKey));
        kolm::EncryptedFileInfo badIv = sealed.info;
        // Here the text itself is bad: "!" is not in the base64 alphabet.
        badIv.iv = "!!";
        QVERIFY_THROWS_EXCEPTION(kolm::OlmError, kolm::decryptAttachment(sealed.data, badIv));
        // Two encryptions of one text never share key or ciphertext.
        const kolm::EncryptedAttachment again = kolm::encryptAttachment("secret photo bytes");
        QVERIFY(again.info.key != sealed.info.key && again.data != sealed.data);
        QCOMPARE(kolm::encryptAttachment("").data.size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestKestranoOlm)
#include "tst_kestrano_olm.moc"
