/*
 * Checks how a start's arguments are read and how they travel to an instance that is already
 * running. HostCommandLine picks a link, a file, the autostart flag or a share out of the
 * arguments, and handOff turns the result into one HandOffMessage. The message is then encoded as
 * bytes and decoded again, where the decoder must tell a partial message from a malformed one. No
 * window or socket is involved, so the byte layout is tested on its own.
 */
#include "HandOffMessage.h"
#include "HostCommandLine.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

namespace {

// Builds the eight bytes before a payload: the code, then the length, both big-endian. Written by
// hand so that a test can announce a length that does not fit what follows, which encode would not
// produce. Both halves are filled, so no uninitialized byte remains.
QByteArray header(quint32 code, quint32 length)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian<quint32>(code, bytes.data());
    qToBigEndian<quint32>(length, bytes.data() + 4);
    return bytes;
}

} // namespace

class TestHostCommandLine : public QObject {
    Q_OBJECT
private slots:
    void scansLinkFileAndAutostart_data();
    void scansLinkFileAndAutostart();
    void convertsArgvToStrictUtf8();
    void handOffPrefersFileThenLinkThenBringForward();
    void encodesCodesBigEndianFirstCharacterFirst();
    void decodesWholeAndPartialMessages();
    void rejectsMalformedMessages_data();
    void rejectsMalformedMessages();
};

void TestHostCommandLine::scansLinkFileAndAutostart_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("autostart");

    QTest::newRow("nothing") << QList<QByteArray>{} << QByteArray() << QByteArray() << false;
    // Links and files follow opposite rules: a later link replaces an earlier one, while the first
    // file is kept.
    QTest::newRow("two links: the later wins") << QList<QByteArray>{"kestrano://chat/1", "kestrano://chat/2"}
                                               << QByteArray("kestrano://chat/2") << QByteArray() << false;
    QTest::newRow("two files: the earlier wins")
        << QList<QByteArray>{"a.mp4", "b.mp4"} << QByteArray() << QByteArray("a.mp4") << false;
    QTest::newRow("prefix alone is a link")
        << QList<QByteArray>{"kestrano:"} << QByteArray("kestrano:") << QByteArray() << false;
    // The prefix is compared with case, and what is neither a link nor an option counts as a file.
    QTest::newRow("capitalised prefix is a file")
        << QList<QByteArray>{"Kestrano://x"} << QByteArray() << QByteArray("Kestrano://x") << false;
    QTest::newRow("options are neither; autostart as a whole word")
        << QList<QByteArray>{"--autostart", "-v", "movie.mkv"} << QByteArray() << QByteArray("movie.mkv")
        << true;
    QTest::newRow("autostart inside an option")
        << QList<QByteArray>{"--autostart=1"} << QByteArray() << QByteArray() << false;
    QTest::newRow("autostart inside a file's name")
        << QList<QByteArray>{"x--autostart.mp4"} << QByteArray() << QByteArray("x--autostart.mp4") << false;
    // Everything after "--share" belongs to the share, so the text is taken neither as a file nor
    // as the flag.
    QTest::newRow("autostart inside a shared text")
        << QList<QByteArray>{"--share", "--text", "say --autostart"} << QByteArray() << QByteArray() << false;
    QTest::newRow("autostart as a shared item")
        << QList<QByteArray>{"--share", "--autostart"} << QByteArray() << QByteArray() << false;
    // The flag still counts when it stands before "--share"; "a.txt" is part of the share and not
    // the file.
    QTest::newRow("autostart before the share")
        << QList<QByteArray>{"--autostart", "--share", "a.txt"} << QByteArray() << QByteArray() << true;
    QTest::newRow("autostart in capitals")
        << QList<QByteArray>{"--AUTOSTART"} << QByteArray() << QByteArray() << false;
    // "--auto" is skipped as an option, which leaves "start" to be taken for a file.
    QTest::newRow("autostart split by a blank")
        << QList<QByteArray>{"--auto", "start"} << QByteArray() << QByteArray("start") << false;
    QTest::newRow("empty argument skipped")
        << QList<QByteArray>{"", "clip.mp4"} << QByteArray() << QByteArray("clip.mp4") << false;
    QTest::newRow("file and link together") << QList<QByteArray>{"kestrano://a", "v.mp4", "kestrano://b"}
                                            << QByteArray("kestrano://b") << QByteArray("v.mp4") << false;
    QTest::newRow("UTF-8 kept byte for byte")
        << QList<QByteArray>{"фильм.mp4", "kestrano://@ünï"} << QByteArray("kestrano://@ünï")
        << QByteArray("фильм.mp4") << false;
}

void TestHostCommandLine::scansLinkFileAndAutostart()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, file);
    QFETCH(bool, autostart);
    const HostCommandLine commandLine(arguments);
    QCOMPARE(commandLine.link(), link);
    QCOMPARE(commandLine.file(), file);
    QCOMPARE(commandLine.autostart(), autostart);
    // Scanning must leave the list as it was given, with empty entries and options included.
    QCOMPARE(commandLine.arguments(), arguments);
}

void TestHostCommandLine::convertsArgvToStrictUtf8()
{
    // Ten units over the limit, one byte each, so the cut falls cleanly between characters.
    const QByteArray longAscii(HostCommandLine::kMaxArgumentUnits + 10, 'a');
    // The 32767th unit is the first half of a surrogate pair: the cut text
    // cannot be encoded, so it becomes empty.
    QByteArray cutPair(HostCommandLine::kMaxArgumentUnits - 1, 'a');
    // These four bytes are one character that takes two UTF-16 units. With 32766 letters before it
    // the text has 32768 units, one more than the limit, and the cut falls inside the pair.
    cutPair += "\xF0\x9F\x98\x80";
    // "bad-\xC3" ends in a lead byte whose continuation is missing, which strict decoding must
    // reject.
    const char *argv[] = {"kestrano",          "ok-é", "bad-\xC3", longAscii.constData(),
                          cutPair.constData(), nullptr};
    // The count includes the program's name, which is dropped: five entries give four arguments.
    const HostCommandLine commandLine = HostCommandLine::fromArgv(5, argv);

    QCOMPARE(commandLine.arguments().size(), 4);
    QCOMPARE(commandLine.arguments().at(0), QByteArray("ok-é"));
    QCOMPARE(commandLine.arguments().at(1), QByteArray()); // invalid UTF-8 stays as an empty entry
    QCOMPARE(commandLine.arguments().at(2), longAscii.left(HostCommandLine::kMaxArgumentUnits));
    QCOMPARE(commandLine.arguments().at(3), QByteArray());
    QCOMPARE(commandLine.file(), QByteArray("ok-é"));
    QCOMPARE(HostCommandLine::toUtf8(nullptr), QByteArray());
}

void TestHostCommandLine::handOffPrefersFileThenLinkThenBringForward()
{
    // The file wins although the link comes first. Its relative path is made absolute here,
    // because the running instance may have another current folder.
    const HandOffMessage file = HostCommandLine({"kestrano://x", "sub/clip.mp4"}).handOff();
    QCOMPARE(file.code(), HandOffMessage::kFileCode);
    QCOMPARE(file.text(), QDir::current().absoluteFilePath(QStringLiteral("sub/clip.mp4")));

    const HandOffMessage absolute = HostCommandLine({"/data/clip.mp4"}).handOff();
    QCOMPARE(absolute.payload(), QByteArray("/data/clip.mp4"));

    const HandOffMessage link = HostCommandLine({"--autostart", "kestrano://chat/7"}).handOff();
    QCOMPARE(link.code(), HandOffMessage::kLinkCode);
    QCOMPARE(link.payload(), QByteArray("kestrano://chat/7"));

    // With neither a file nor a link there is still something to send: a request to come forward,
    // with no payload.
    const HandOffMessage forward = HostCommandLine({"--autostart", ""}).handOff();
    QCOMPARE(forward.code(), HandOffMessage::kBringForwardCode);
    QVERIFY(forward.payload().isEmpty());

    // A share wins, with this start's folder; what follows "--share" is
    // neither the file nor the link.
    const HostCommandLine shared(
        {"kestrano://chat/7", "--share", "rel/ф.png", "kestrano://x", "--text", "hi"});
    QVERIFY(shared.share());
    QCOMPARE(shared.link(), QByteArray("kestrano://chat/7"));
    QVERIFY(shared.file().isEmpty());
    const HandOffMessage share = shared.handOff();
    QCOMPARE(share.code(), HandOffMessage::kShareCode);
    const QJsonObject payload = QJsonDocument::fromJson(share.payload()).object();
    // Relative names in a share are sent unchanged, so the folder has to travel with them for the
    // receiver to find the files.
    QCOMPARE(payload.value("cwd").toString(), QDir::currentPath());
    QCOMPARE(payload.value("args").toArray(),
             (QJsonArray{QString::fromUtf8("rel/ф.png"), "kestrano://x", "--text", "hi"}));
    HandOffMessage decoded;
    QString error;
    QCOMPARE(HandOffMessage::decode(share.encode(), &decoded, &error), HandOffMessage::Decoded::Complete);
    QCOMPARE(decoded.payload(), share.payload());
    // A share may name many files, up to its own bound.
    const QByteArray many(HandOffMessage::kMaxPayload * 4, 'a');
    QCOMPARE(
        HandOffMessage::decode(HandOffMessage(HandOffMessage::kShareCode, many).encode(), &decoded, &error),
        HandOffMessage::Decoded::Complete);
}

void TestHostCommandLine::encodesCodesBigEndianFirstCharacterFirst()
{
    QCOMPARE(HandOffMessage::kLinkCode, 0x4B534C4Bu);
    QCOMPARE(HandOffMessage::kFileCode, 0x4B535644u);
    const QByteArray bytes = HandOffMessage(HandOffMessage::kLinkCode, "kestrano:x").encode();
    // The code's highest byte goes first, so it reads "KSLK" on the wire. "kestrano:x" has 10
    // bytes, hence the length 0x0A. The explicit size 4 keeps the zero bytes, which would
    // otherwise end the literal at once.
    QCOMPARE(bytes, QByteArray("KSLK") + QByteArray("\0\0\0\x0A", 4) + "kestrano:x");
}

void TestHostCommandLine::decodesWholeAndPartialMessages()
{
    const QByteArray bytes = HandOffMessage(HandOffMessage::kFileCode, "/tmp/ф.mp4").encode();
    HandOffMessage message;
    QString error;
    // Tries every proper prefix, from no bytes to all but the last. The message has 8 + 11 = 19
    // bytes, and a cut after 14 splits the two bytes of "ф". Even then the answer must be "need
    // more", so the encoding may be judged only once the payload is whole.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        QCOMPARE(HandOffMessage::decode(bytes.left(cut), &message, &error),
                 HandOffMessage::Decoded::NeedMore);
    QCOMPARE(HandOffMessage::decode(bytes, &message, &error), HandOffMessage::Decoded::Complete);
    QCOMPARE(message.code(), HandOffMessage::kFileCode);
    QCOMPARE(message.text(), QStringLiteral("/tmp/ф.mp4"));

    // A header with length zero is a complete message for this code, so the decoder must not wait
    // for a payload.
    QCOMPARE(HandOffMessage::decode(HandOffMessage().encode(), &message, &error),
             HandOffMessage::Decoded::Complete);
    QCOMPARE(message.code(), HandOffMessage::kBringForwardCode);
}

void TestHostCommandLine::rejectsMalformedMessages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("unknown code") << header(handOffCode("KSXX"), 1) + "x";
    // Only the header is given. The announced length alone must be enough to refuse the message,
    // or the reader would go on waiting for bytes it should never accept.
    QTest::newRow("length over the bound")
        << header(HandOffMessage::kLinkCode, HandOffMessage::kMaxPayload + 1);
    QTest::newRow("share over its bound")
        << header(HandOffMessage::kShareCode, HandOffMessage::kMaxSharePayload + 1);
    QTest::newRow("empty share") << header(HandOffMessage::kShareCode, 0);
    // Adding the 8 header bytes to this length in 32 bits would wrap round to 7 and look like a
    // short message, so the bound has to be checked without such a sum.
    QTest::newRow("huge length") << header(HandOffMessage::kLinkCode, 0xFFFFFFFFu);
    QTest::newRow("bring-forward with payload") << header(HandOffMessage::kBringForwardCode, 1) + "x";
    QTest::newRow("empty link") << header(HandOffMessage::kLinkCode, 0);
    // 0xC3 announces a second byte of the same character, but 0x28 cannot be one.
    QTest::newRow("not UTF-8") << header(HandOffMessage::kFileCode, 2) + "\xC3\x28";
    // One byte is announced and two follow. A connection carries a single message, so the extra
    // byte is an error and not the start of another.
    QTest::newRow("trailing bytes") << header(HandOffMessage::kLinkCode, 1) + "xy";
}

void TestHostCommandLine::rejectsMalformedMessages()
{
    QFETCH(QByteArray, bytes);
    // Filled beforehand, to show that a failed decode leaves the caller's message alone and
    // reports only through the result and the error text.
    HandOffMessage message(HandOffMessage::kLinkCode, "untouched");
    QString error;
    QCOMPARE(HandOffMessage::decode(bytes, &message, &error), HandOffMessage::Decoded::Malformed);
    QVERIFY(!error.isEmpty());
    QCOMPARE(message.payload(), QByteArray("untouched"));
}

// Needs no display, since only core classes are used.
QTEST_GUILESS_MAIN(TestHostCommandLine)
#include "tst_host_command_line.moc"
