// The secret payload format, device-key trust, the fingerprint and the
// device id of an access token.
#include "SecretHarness.h"
#include "e2e/E2eStore.h"
#include "e2e/SecretMismatch.h"
#include "e2e/SecretPaths.h"
#include "e2e/SecretPayload.h"

#include <api/kestrano_olm.h>

// Calls the secret payload, device key, token, fingerprint and path helpers directly with
// in-memory input and compares what they return or throw. Payload decoding and token reading are
// table-driven: Qt Test runs such a slot once for each row added by the slot of the same name
// ending in _data. What the tests share is the setup that initTestCase does once, before the first
// of them. Malformed input has three outcomes here: decode throws a SecretMismatch with a short
// reason, encode and the path helpers throw std::invalid_argument, and the device helpers return
// an empty optional.
class TestSecretPayload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SecretHarness::initComponent(); }

    void decodeRefusesWhatIsNotAPayload_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QString>("reason");
        // The base for most rows. Each of those changes one detail in a copy, because replace
        // edits in place, so the expected reason can be traced to that detail.
        const QByteArray good = R"({"v":1,"chat_id":"c1","id":"m-1","ts":5,"kind":"text"})";
        // An empty reason marks the row that must decode.
        QTest::newRow("valid") << good << QString();
        // The byte 0xff cannot occur in UTF-8, so this fails as text even though its JSON
        // structure is complete.
        QTest::newRow("bad utf-8") << QByteArray("{\"v\":1,\"x\":\"\xff\"}") << "not json";
        // The first 20 bytes end in the middle of the chat id, at {"v":1,"chat_id":"c1, so the
        // string and the object are both left open.
        QTest::newRow("truncated") << good.left(20) << "not json";
        // An array is valid JSON, so the refusal comes from the version check and not from
        // parsing.
        QTest::newRow("list") << QByteArray("[1]") << "not v1";
        QTest::newRow("v2") << QByteArray(good).replace("\"v\":1", "\"v\":2") << "not v1";
        QTest::newRow("v as text") << QByteArray(good).replace("\"v\":1", "\"v\":\"1\"") << "not v1";
        QTest::newRow("other chat") << QByteArray(good).replace("c1", "c2") << "chat_id";
        QTest::newRow("fractional ts") << QByteArray(good).replace("\"ts\":5", "\"ts\":1.5") << "fields";
        // Replacing with nothing leaves "id":"", a key that is present but empty.
        QTest::newRow("empty id") << QByteArray(good).replace("m-1", "") << "fields";
        QTest::newRow("id with path") << QByteArray(good).replace("m-1", "../a") << "fields";
        QTest::newRow("unknown kind") << QByteArray(good).replace("text", "sticker") << "fields";
    }
    void decodeRefusesWhatIsNotAPayload()
    {
        QFETCH(QByteArray, plaintext);
        QFETCH(QString, reason);
        try {
            const QJsonObject payload = SecretPayload::decode(plaintext, QStringLiteral("c1"));
            // Reached only when decode returned. A row that names a reason should have thrown, so
            // it fails here.
            QVERIFY2(reason.isEmpty(), "decoded a payload that should fail");
            QCOMPARE(payload.value("id").toString(), QStringLiteral("m-1"));
        } catch (const SecretMismatch &e) {
            QCOMPARE(e.reason(), reason);
            QCOMPARE(e.toString(), "SecretMismatch: " + reason);
        }
    }

    void encodeNeedsTheCommonKeys()
    {
        QJsonObject payload = SecretPayload::build(QStringLiteral("c1"), QStringLiteral("typing"));
        // The round trip must give back an equal object, so encoding may neither add, drop nor
        // retype a key.
        QCOMPARE(SecretPayload::decode(SecretPayload::encode(payload), "c1"), payload);
        // The shape of a random (version 4) UUID in lower case without braces: the third group
        // starts with 4 and the fourth with 8, 9, a or b.
        QVERIFY(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(payload.value("id").toString())
                    .hasMatch());
        payload.insert("kind", "sticker");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecretPayload::encode(payload));
        // The valid kind is put back first, so the next refusal can only be due to the fractional
        // time.
        payload.insert("kind", "text");
        payload.insert("ts", 1.5);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecretPayload::encode(payload));
    }

    // Messages made in a burst keep the order they were made in: none shares
    // its time with the one before.
    void payloadsMadeInABurstKeepTheirOrder()
    {
        qint64 before = 0;
        for (int i = 0; i < 50; ++i) {
            const qint64 ts = SecretPayload::build("c1", "text").value("ts").toInteger();
            // The comparison is strict, so a repeated time fails just like one that goes back.
            // Starting from 0 also requires the first time to be positive.
            QVERIFY2(ts > before, qPrintable(QString::number(i)));
            before = ts;
        }
    }

    void canonicalJsonSortsEveryLevel()
    {
        // The inner object sits in an array, so sorting has to reach through arrays as well: z, a
        // must come out as a, z. The text checks that é stays as raw UTF-8 while the line break is
        // escaped.
        const QJsonObject value{{"b", QJsonArray{QJsonObject{{"z", 1}, {"a", "é\n"}}}},
                                {"a", QJsonValue::Null}};
        QCOMPARE(SecretPayload::canonicalJson(value),
                 QByteArray("{\"a\":null,\"b\":[{\"a\":\"é\\n\",\"z\":1}]}"));
        QCOMPARE(
            SecretPayload::deviceSigningInput({"olm.v1"}, "C", "D", "E", "U"),
            QByteArray(
                R"({"algorithms":["olm.v1"],"device_id":"D","keys":{"curve25519":"C","ed25519":"E"},"user_id":"U"})"));
    }

    void deviceKeysVerifyOnlyForTheirOwner()
    {
        kolm::Account account = kolm::Account::create();
        const auto keys = account.identityKeys();
        const QString curve = QString::fromStdString(keys.curve25519);
        const QString ed = QString::fromStdString(keys.ed25519);
        // The entry itself always claims u1 and d1. The two parameters change only what the
        // signature covers, which lets a test make a signature that is genuine but belongs to
        // another user or device.
        auto entry = [&](const QString &signedUser, const QString &signedDevice) {
            const QByteArray input =
                SecretPayload::deviceSigningInput({"olm.v1"}, curve, signedDevice, ed, signedUser);
            return QJsonObject{
                {"user_id", "u1"},
                {"device_id", "d1"},
                {"algorithms", QJsonArray{"olm.v1"}},
                // Key order in the entry does not matter: the input is canonical.
                {"keys", QJsonObject{{"ed25519", ed}, {"curve25519", curve}}},
                {"signatures",
                 QJsonObject{{"device", QString::fromStdString(account.sign(input.toStdString()))},
                             {"master", QJsonValue::Null}}}};
        };
        const auto good = SecretPayload::verifiedDevice(entry("u1", "d1"), "u1", "d1");
        QVERIFY(good);
        QCOMPARE(good->first, curve);
        QCOMPARE(good->second, ed);
        QVERIFY(!SecretPayload::verifiedDevice(entry("u1", "d2"), "u1", "d1"));
        QVERIFY(!SecretPayload::verifiedDevice(entry("u9", "d1"), "u1", "d1"));
        // Here signature and entry agree with each other, but the caller asked for another device.
        QVERIFY(!SecretPayload::verifiedDevice(entry("u1", "d1"), "u1", "d2"));
        QJsonObject badAlgorithms = entry("u1", "d1");
        badAlgorithms.insert("algorithms", QJsonArray{1});
        QVERIFY(!SecretPayload::verifiedDevice(badAlgorithms, "u1", "d1"));
        QVERIFY(!SecretPayload::verifiedDevice(QJsonValue("text"), "u1", "d1"));
    }

    void deviceIdComesFromTheTokenClaims_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("device");
        QTest::newRow("claim") << FakeSecret::tokenFor("u1", "pc-1") << "pc-1";
        // These claims are 17 bytes, which gives 23 base64 characters once the single "=" is
        // dropped. That is not a multiple of four, so the reader has to cope with the missing
        // padding.
        const QByteArray claims =
            QByteArray(R"({"device_id":"x"})")
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        QTest::newRow("padding restored") << QString::fromLatin1("a." + claims + ".c") << "x";
        QTest::newRow("two parts") << "a.b" << QString();
        QTest::newRow("no claim") << QString::fromLatin1("a." + QByteArray("{}").toBase64() + ".c")
                                  << QString();
        QTest::newRow("not json") << "a.bm90.c" << QString();
        QTest::newRow("not utf-8")
            << QString::fromLatin1(
                   "a." + QByteArray("{\"device_id\":\"\xff\"}").toBase64(QByteArray::Base64UrlEncoding) +
                   ".c")
            << QString();
        QTest::newRow("opaque") << "a1" << QString();
    }
    void deviceIdComesFromTheTokenClaims()
    {
        QFETCH(QString, token);
        QFETCH(QString, device);
        // A missing device id becomes an empty string here, which is what the rows without a
        // usable claim expect.
        QCOMPARE(SecretChats::deviceIdFromToken(token).value_or(QString()), device);
    }

    void fingerprintIsTheSameOnBothSides()
    {
        const QString a = QString::fromStdString(kolm::Account::create().identityKeys().ed25519);
        const QString b = QString::fromStdString(kolm::Account::create().identityKeys().ed25519);
        const QByteArray one = SecretChats::secretFingerprint(a, b, "c1");
        QCOMPARE(one.size(), qsizetype(32));
        // Each side passes its own key first, so swapping the keys must not change the result.
        QCOMPARE(SecretChats::secretFingerprint(b, a, "c1"), one);
        // The chat id is part of the input: the same two keys give another fingerprint in another
        // chat.
        QVERIFY(SecretChats::secretFingerprint(a, b, "c2") != one);
    }

    void pathsKeepOnlySafeIdsAndExtensions()
    {
        QCOMPARE(SecretPaths::mediaPath("/r", "c1", "m1", "photo.JPEG"), QStringLiteral("/r/c1/m1.JPEG.kse"));
        // An extension that is too long or has other characters, such as the hyphen below, is
        // dropped and the file still gets a path. Bad ids are treated more strictly and throw.
        QCOMPARE(SecretPaths::mediaPath("/r", "c1", "m1", "archive.toolongext"),
                 QStringLiteral("/r/c1/m1.kse"));
        QCOMPARE(SecretPaths::mediaPath("/r", "c1", "m1", "README"), QStringLiteral("/r/c1/m1.kse"));
        QCOMPARE(SecretPaths::mediaPath("/r", "c1", "m1", "a.t-z"), QStringLiteral("/r/c1/m1.kse"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecretPaths::mediaPath("/r", "c1", "../a", "x.jpg"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecretPaths::mediaPath("/r", "c/1", "m1", "x.jpg"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecretPaths::mediaRootFor(".."));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, E2eStore::pathFor("a/b"));
    }
};

// Runs with a QCoreApplication, as nothing here needs a window. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSecretPayload)
#include "tst_secret_payload.moc"
