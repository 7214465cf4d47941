/*
 * Seals plaintext with LocalCipher, alters the result where a test calls for it, and opens it both
 * from memory and through files in a temporary directory. Damage is described as a table of
 * functions over sealed bytes, each paired with the message it must raise, and one test method
 * runs every row through both forms. Fixed vectors made elsewhere guard the format itself, because
 * a round trip would still pass if sealing and opening changed together. The offsets follow one
 * layout: a 31-byte header, then segments that each end in a 16-byte tag.
 */
#include "core/storage/LocalCipher.h"
#include "core/storage/SealedFileError.h"
#include "TestUtil.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <functional>
#include <stdexcept>

namespace {

// Plaintext bytes in a full segment as seal() writes it. The rows that cut or move segments depend
// on this matching the cipher's own default.
constexpr qsizetype kSeg = 262144;
// Sealed length of a full segment: 262144 + 16 = 262160. Counting from 0, segment n starts at 31 +
// n * kStride.
constexpr qsizetype kStride = kSeg + 16;

// The values repeat every 253 bytes, and 262144 is not a multiple of 253, so neighbouring segments
// differ: the first starts with 7, the second with 111. Swapped segments therefore really change
// the data.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 253);
    return bytes;
}

QByteArray testKey(char fill = 'k')
{
    return QByteArray(32, fill);
}

// Known answers computed outside this code base: HKDF-SHA256 with Python's
// hmac/hashlib and AES-256-GCM in a pure-Python implementation (checked
// against FIPS-197 and the GCM test vectors). Data key 0x40..0x5f, salt
// 0xa0..0xaf, nonce prefix 01 02 03 04 05 06 0f, label "kestrano-seal-key".
const QByteArray kKatKey = QByteArray::fromHex("404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f");
// One segment (size 262144) of "kestrano known answer".
const QByteArray kKatOne = QByteArray::fromHex(
    "4b53453100040000a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060fe86b9c65f2499dfac728262eefe70aa055"
    "e393ad1dba3c18a768a22f67e6da427e614f24a8");
// Two segments of size 1024 (1024 + 6 bytes, byte i = (7 i + 3) mod 256).
const QByteArray kKatTwo = QByteArray::fromHex(
    "4b53453100000400a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0102030405060fe4003641cf34197b0629213302936fd5ec"
    "c6ea6b1fe823b572c4ff40d65e002f4a9005364a586a263d53232f785ead92bcddb74648e470b1729c51549f8ddd46d5"
    "5a77681792f96cde8a2a9095fc4c5a6abe49f102c18f7dbe40cf70613f483a6b1055930ffeb7e20d4c62db9e3ee35eef"
    "db62d394d5104b8b76d22f73ae09b80006aa4cab6f9bf0ce2211f0312a01d755a1946a3db146e69d850c2ad51c1d1aaf"
    "ef276140c466c1b19eef7baaad813eef274241c5bb359496181ad1f7063039808e55f5d5d27299426469f2510653673d"
    "fae2982f6caad9cfb49ea8c85c9a717e6846a6e248aa7fe9d7c81647f980dd79538b7b1f3d3ffef044d22b946d3bde7a"
    "82e06aed86f0e47a8bfe69fcc178ee409b4948755b91fde06e8e7519f3f0e15419698ab19c56d4b3bebc0fe30f2b7ea1"
    "1efcde6c9eab14b081fc47b1fd50cbf73736d8321399696096103fb45081f97f98f32ec11ff77db13f1e8135ae2947ed"
    "71da5924a6a12c1ccb51c7e151e529eee275fb5ca6f77a9f3b497eae2cdc4b687ac6e53b5693e5d8d345087ba2df2e63"
    "4abdf8c3eb51beb75f3fb2922fa42083b710db7f88a4389da6c816d94a59b888278feb570fccfa39ddfa5698064ea5da"
    "f71dd499eae4762f3eb30a0665894ffd5caeaf5900ed414ef2cae614786fc12fb1b16f1b9d5de8af4204ea6b4306388e"
    "61dce5d6203ad7fdec33bd02c645ba1a1248748abef2463f8980215d906416dffe11dda126ef19c7a8bb96b0bf8876a6"
    "747f5096fc148f6b6846ce6b2e7a8eef261ae01ab2995865cee0c31bfbcb1dd529e660d1de90610552c8934b96b990a0"
    "203f7016bc6e8f94c476471880a6365bd677fbfa0cf510f3aa29f040290ed1c29ded3e0b219bcefa7cf823931ac8b1e3"
    "2897c84f44f1f79ec81a057e5dda2b785404b8fa497a0b282130f619338c812b8dfbb5d4be51ffa4e33c9ae643aa4114"
    "ef0157b2ae7a84e9aa8768fa56cb716a1acadfd56313e9667e6fea44e55237972d067f68a22b4d911c8d5310f80af34f"
    "f76a78acbbee2f0089e167ae5e600346ca536fb3985f436c517b0f4ab43b1725e63e404d184f072459ea4299af676723"
    "e324fec2e2f546c02cdbdd4736d94416322d4136a42b0f417853e6987a655c8ec42460968db15fab596d7de44d0a5a4d"
    "3ef764d38ac2dca53203f8876a39e43763661a49f926383aefe862524f11a66d40d62d5383e80f2231b5f51abe5f7f26"
    "56a4ef847ddd10c8843421d9e0cc11b3b2ee9ea4f51d573e382dccd148b0b6037e55e4fb081ab7c07285edb8481fd8fe"
    "badd60b6c6ae7a5de2ec45f4cc172736ffa7b7c466c4885143512e6dca5f818d67a9e4a34ed4ce883ec1879cd4ee544e"
    "45985de2400fe6bf41427dc41117cfcc99172da9aa013b5b68c43944f0e8a8c8e75ad3a30ecfffbbe22fdee4e065ed83"
    "6788d3edf3800125205912b7e170bd48006141ba89a3efca0701697dcbecd01ba6e6e9e9da");

// Replaces an existing file of that name. A failed or short write ends the whole run, because
// later comparisons would mean nothing.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    // Closed when the function returns, so the bytes are written out before the caller passes the
    // path on.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("could not write test file");
    return path;
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The message of the LocalCipherException that opening raises, or "" when it opens.
QString openError(const std::function<void()> &open)
{
    // Only cipher errors become text. An exception of an unrelated type passes through and fails
    // the test instead of being compared as a message.
    try {
        open();
    } catch (const LocalCipherException &e) {
        return e.message();
    }
    return QString();
}

using Mutation = std::function<QByteArray(QByteArray)>;

// Works on its own copy, so the caller's bytes stay as they were. XOR with 1 changes the byte
// whatever it held: in the magic, 0x31 at index 3 becomes 0x30.
QByteArray flip(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

QByteArray withSegmentSize(QByteArray bytes, quint32 size)
{
    // The size field follows the four magic bytes; 1023 is written as 00 00 03 ff. The segments
    // are left alone, so the header no longer describes them.
    qToBigEndian<quint32>(size, bytes.data() + 4);
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only supplies the
// rows for its namesake.
class TestLocalCipher : public QObject {
    Q_OBJECT
private slots:
    void roundTripsBytesAndFiles_data();
    void roundTripsBytesAndFiles();
    void sealingTwiceGivesDifferentFiles();
    void damagedInputsGiveTheirError_data();
    void damagedInputsGiveTheirError();
    void opensKnownAnswers();
    void rejectsKeysOfOtherSizes();
    void fileErrorsPassThrough();
};

void TestLocalCipher::roundTripsBytesAndFiles_data()
{
    // Streamed values must have exactly the column's type, hence the casts below: a bare 0 would
    // be an int and be refused.
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("segments");
    // Empty plaintext still makes one segment that is only a tag, so the sealed size is 31 + 0 +
    // 16 = 47.
    QTest::newRow("empty") << qsizetype(0) << qsizetype(1);
    QTest::newRow("one byte") << qsizetype(1) << qsizetype(1);
    QTest::newRow("segment - 1") << kSeg - 1 << qsizetype(1);
    // An exact multiple of the segment size gets no empty segment after it: one here, three in the
    // last row.
    QTest::newRow("one segment") << kSeg << qsizetype(1);
    QTest::newRow("segment + 1") << kSeg + 1 << qsizetype(2);
    QTest::newRow("three segments") << 3 * kSeg << qsizetype(3);
}

void TestLocalCipher::roundTripsBytesAndFiles()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, segments);
    const LocalCipher cipher(testKey());
    const QByteArray plain = pattern(size);

    const QByteArray sealed = cipher.seal(plain);
    // For the kSeg + 1 row this is 31 + 262145 + 32 = 262208.
    QCOMPARE(sealed.size(), 31 + size + 16 * segments);
    // Four magic bytes, then the segment size in big-endian order: 0x00040000 = 262144.
    QCOMPARE(sealed.left(8), QByteArray::fromHex("4b53453100040000"));
    QCOMPARE(cipher.open(sealed), plain);

    // The streaming form writes the same layout and opens both ways.
    QTemporaryDir dir;
    const QString source = writeFile(dir, "plain.bin", plain);
    cipher.sealFile(source, dir.filePath("sealed.kse"));
    const QByteArray sealedFile = readFile(dir.filePath("sealed.kse"));
    // Only the sizes can be compared, since each sealing draws its own salt and nonce prefix.
    // Opening each result with the other form shows that the two agree.
    QCOMPARE(sealedFile.size(), sealed.size());
    QCOMPARE(cipher.open(sealedFile), plain);
    cipher.openFile(writeFile(dir, "bytes.kse", sealed), dir.filePath("opened.bin"));
    QCOMPARE(readFile(dir.filePath("opened.bin")), plain);
}

void TestLocalCipher::sealingTwiceGivesDifferentFiles()
{
    const LocalCipher cipher(testKey());
    const QByteArray plain = pattern(1000);
    const QByteArray first = cipher.seal(plain);
    const QByteArray second = cipher.seal(plain);
    QVERIFY(first != second);
    // Bytes 8 to 30 hold the 16-byte salt and the 7-byte nonce prefix. If both repeated under one
    // key, AES-GCM would reuse nonces, which breaks its protection.
    QVERIFY(first.mid(8, 23) != second.mid(8, 23));
    QCOMPARE(cipher.open(first), plain);
    QCOMPARE(cipher.open(second), plain);
}

void TestLocalCipher::damagedInputsGiveTheirError_data()
{
    QTest::addColumn<qsizetype>("size");
    // Each lambda is wrapped in Mutation below so that its type matches this column.
    QTest::addColumn<Mutation>("damage");
    QTest::addColumn<QString>("error");
    const QString auth = QStringLiteral("authentication failed");
    const qsizetype two = kSeg + 1; // segments of kStride and 17 bytes
    const qsizetype three = 3 * kSeg;

    QTest::newRow("empty input") << two << Mutation([](QByteArray) { return QByteArray(); }) << "too short";
    // One byte less than the header. With all 31 bytes present the error becomes "truncated", as
    // the "header only" row shows.
    QTest::newRow("30 bytes") << two << Mutation([](QByteArray b) { return b.left(30); }) << "too short";
    QTest::newRow("wrong magic") << two << Mutation([](QByteArray b) { return flip(b, 3); }) << "not sealed";
    // 1023 is the nearest refused value below the limit, since 1024 gets past the size check two
    // rows further on.
    QTest::newRow("segment size 1023") << two << Mutation([](QByteArray b) { return withSegmentSize(b, 1023); })
                                       << "bad segment size";
    QTest::newRow("segment size 4 MiB + 1")
        << two << Mutation([](QByteArray b) { return withSegmentSize(b, 4194305); }) << "bad segment size";
    // 1024 is an allowed size, but the data would now be cut into pieces of 1040 bytes that were
    // never sealed as such, so the tag check has to catch it.
    QTest::newRow("segment size changed in range")
        << two << Mutation([](QByteArray b) { return withSegmentSize(b, 1024); }) << auth;
    QTest::newRow("salt byte") << two << Mutation([](QByteArray b) { return flip(b, 8); }) << auth;
    QTest::newRow("nonce prefix byte") << two << Mutation([](QByteArray b) { return flip(b, 30); }) << auth;
    QTest::newRow("header only") << two << Mutation([](QByteArray b) { return b.left(31); }) << "truncated";
    // 46 - 31 leaves 15 bytes, one less than the tag that even an empty segment has.
    QTest::newRow("header and 15 bytes") << two << Mutation([](QByteArray b) { return b.left(46); })
                                         << "truncated";
    QTest::newRow("first segment byte") << two << Mutation([](QByteArray b) { return flip(b, 31 + 5); }) << auth;
    QTest::newRow("first segment tag") << two << Mutation([](QByteArray b) { return flip(b, 31 + kStride - 1); })
                                       << auth;
    // The last segment is one ciphertext byte and a 16-byte tag, so this index hits that single
    // byte.
    QTest::newRow("last segment byte") << two << Mutation([](QByteArray b) { return flip(b, b.size() - 17); })
                                       << auth;
    // What is left is one whole, unaltered segment. It must still fail because it was not sealed
    // as the last one; otherwise a shortened file would open as shorter plaintext.
    QTest::newRow("last segment dropped") << two << Mutation([](QByteArray b) { return b.left(31 + kStride); })
                                          << auth;
    // The last segment keeps 262160 - 5 = 262155 bytes, a possible length, so only the tag check
    // can notice the cut.
    QTest::newRow("last tag cut short") << three << Mutation([](QByteArray b) { return b.left(b.size() - 5); })
                                        << auth;
    // Here the last segment shrinks from 17 to 15 bytes, too few for a tag, so the length alone
    // gives it away.
    QTest::newRow("last segment under a tag") << two << Mutation([](QByteArray b) { b.chop(2); return b; })
                                              << "truncated";
    QTest::newRow("byte added") << two << Mutation([](QByteArray b) { return b + 'x'; }) << auth;
    // Both segments are full, so the lengths and the header stay right and only the order is
    // wrong.
    QTest::newRow("segments swapped") << three << Mutation([](QByteArray b) {
        const QByteArray first = b.mid(31, kStride);
        const QByteArray second = b.mid(31 + kStride, kStride);
        return b.left(31) + second + first + b.mid(31 + 2 * kStride);
    }) << auth;
    // A copy of the middle segment lands behind the real last one, which is then no longer at the
    // end.
    QTest::newRow("segment added") << three << Mutation([](QByteArray b) {
        return b + b.mid(31 + kStride, kStride);
    }) << auth;
    // The real last segment stays last but moves from index 2 to index 1, so its position has to
    // be covered by the authentication too.
    QTest::newRow("middle segment dropped") << three << Mutation([](QByteArray b) {
        return b.left(31 + kStride) + b.mid(31 + 2 * kStride);
    }) << auth;
}

void TestLocalCipher::damagedInputsGiveTheirError()
{
    QFETCH(qsizetype, size);
    QFETCH(Mutation, damage);
    QFETCH(QString, error);
    const LocalCipher cipher(testKey());
    const QByteArray damaged = damage(cipher.seal(pattern(size)));

    QCOMPARE(openError([&] { cipher.open(damaged); }), error);

    QTemporaryDir dir;
    const QString source = writeFile(dir, "damaged.kse", damaged);
    // A file is put there first so the test shows that a failed open removes the destination, not
    // just that it creates none.
    const QString destination = writeFile(dir, "out.bin", "an earlier file");
    QCOMPARE(openError([&] { cipher.openFile(source, destination); }), error);
    QVERIFY2(!QFile::exists(destination), "no plaintext may stay behind");
}

void TestLocalCipher::opensKnownAnswers()
{
    const LocalCipher cipher(kKatKey);
    QCOMPARE(cipher.open(kKatOne), QByteArray("kestrano known answer"));

    // 1030 bytes make segments of 1024 and 6, sealed as 31 + 1040 + 22 = 1093 bytes. Opening must
    // take the size 1024 from the header, not the default that seal() writes.
    QByteArray two(1030, Qt::Uninitialized);
    for (int i = 0; i < two.size(); ++i)
        two[i] = char((i * 7 + 3) % 256);
    QCOMPARE(cipher.open(kKatTwo), two);
    QTemporaryDir dir;
    cipher.openFile(writeFile(dir, "two.kse", kKatTwo), dir.filePath("two.bin"));
    QCOMPARE(readFile(dir.filePath("two.bin")), two);

    // Under another key (or another label) the same bytes do not open.
    QCOMPARE(openError([&] { LocalCipher(testKey()).open(kKatOne); }), QStringLiteral("authentication failed"));
    // Pinned because another label derives another key, and files sealed earlier would stop
    // opening.
    QCOMPARE(LocalCipher::keyLabel(), QByteArray("kestrano-seal-key"));
}

void TestLocalCipher::rejectsKeysOfOtherSizes()
{
    // 16 bytes would be a valid AES key elsewhere but is refused here; 31 and 33 lie on either
    // side of the required length.
    for (int size : {0, 16, 31, 33}) {
        try {
            LocalCipher cipher(QByteArray(size, 'k'));
            QFAIL("a key of the wrong size was accepted");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QByteArray(e.what()), QByteArray("data key must be 32 bytes"));
        }
    }
    const QByteArray a = LocalCipher::newKey();
    QCOMPARE(a.size(), 32);
    // Two random 32-byte keys practically never coincide, so equality would mean the key is not
    // drawn afresh.
    QVERIFY(a != LocalCipher::newKey());
    QCOMPARE(LocalCipherException("truncated").toString(), QStringLiteral("LocalCipherException(truncated)"));
}

void TestLocalCipher::fileErrorsPassThrough()
{
    QTemporaryDir dir;
    const LocalCipher cipher(testKey());
    QVERIFY_THROWS_EXCEPTION(SealedFileError, cipher.sealFile(dir.filePath("missing"), dir.filePath("x.kse")));
    QVERIFY_THROWS_EXCEPTION(SealedFileError, cipher.openFile(dir.filePath("missing.kse"), dir.filePath("x")));
    // This source exists, so the failure can only come from the destination, whose folders do not.
    const QString source = writeFile(dir, "plain", "data");
    QVERIFY_THROWS_EXCEPTION(SealedFileError, cipher.sealFile(source, dir.filePath("no/such/folder/x.kse")));
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLocalCipher)
#include "tst_local_cipher.moc"
