// The words and pictures of the secret screens that must come out the same
// on every device: timer texts, the key's grid and hex, and what a bubble's
// media and countdown show, and the busy rings that turn.
#include "features/secret/SecretBubbleDelegate.h"
#include "features/secret/SecretFingerprint.h"
#include "features/secret/SecretVoicePlayer.h"
#include "models/SecretMessageListModel.h"
#include "services/media/AudioPlayback.h"
#include "services/secret/SecretChatTexts.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/SpinnerTicker.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QStyleOptionViewItem>

namespace {

// The sound device stand-in: it counts what it is told.
class SilentVoice : public AudioPlayer {
public:
    // The counters are static because the player is built inside the factory, so the test never
    // holds the object it wants to ask. They last for the whole process, and voiceNotes compares
    // them with absolute numbers counted from zero.
    inline static QList<QUrl> sources;
    inline static int plays = 0;
    inline static int pauses = 0;
    void setSource(const QUrl &source) override { sources.append(source); }
    void play() override
    {
        ++plays;
        // Reports a length from inside play(), so the player under test knows the duration without
        // an event loop or a real decoder. voiceNotes reads the same 4000 ms back through
        // stateOf().
        emit durationChanged(std::chrono::milliseconds(4000));
    }
    void pause() override { ++pauses; }
    void stop() override {}
    // Echoes the requested position at once, as if the device had already moved there.
    void setPosition(std::chrono::milliseconds position) override { emit positionChanged(position); }
    void setPlaybackRate(double) override {}
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// test whose name it extends. That test then runs once per row.
class TestSecretTexts : public QObject {
    Q_OBJECT
private slots:
    void timerTexts_data();
    void timerTexts();
    void keyPicture();
    void tileHeights();
    void voiceSamples();
    void countdown();
    void pillAndMetaRoom();
    void fileLines();
    void voiceNotes();
    void busyRingsTurn_data();
    void busyRingsTurn();
};

void TestSecretTexts::timerTexts_data()
{
    // The column names must match the QFETCH names in timerTexts, and the values must be streamed
    // in this same order and with these types.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shortForm");
    // The rows sit on both sides of each unit change. The largest whole unit wins and the rest is
    // dropped: 90 seconds is "1 minute", and 86399 is "23 hours" because 86399 / 3600 is just
    // under 24. One of a unit takes the singular.
    const struct {
        qint64 seconds;
        const char *label;
        const char *shortForm;
    } rows[] = {{0, "0 seconds", "0s"},      {1, "1 second", "1s"},    {30, "30 seconds", "30s"},
                {59, "59 seconds", "59s"},   {60, "1 minute", "1m"},   {90, "1 minute", "1m"},
                {3599, "59 minutes", "59m"}, {3600, "1 hour", "1h"},   {86399, "23 hours", "23h"},
                {86400, "1 day", "1d"},      {604799, "6 days", "6d"}, {604800, "1 week", "1w"},
                {1209600, "2 weeks", "2w"}};
    for (const auto &row : rows)
        QTest::newRow(row.label) << row.seconds << QString::fromUtf8(row.label)
                                 << QString::fromUtf8(row.shortForm);
}

void TestSecretTexts::timerTexts()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, label);
    QFETCH(QString, shortForm);
    QCOMPARE(SecretChatTexts::ttlLabel(seconds), label);
    QCOMPARE(SecretChatTexts::ttlShort(seconds), shortForm);
    // The choice text differs from the label only at zero, where it reads "Off" instead of "0
    // seconds".
    QCOMPARE(SecretChatTexts::ttlChoice(seconds), seconds == 0 ? QStringLiteral("Off") : label);
}

void TestSecretTexts::keyPicture()
{
    // Each byte gives four cells of two bits, highest bits first. 0x1B is 00 01 10 11, so 0, 1, 2,
    // 3, and 0xE4 is 11 10 01 00, so 3, 2, 1, 0.
    QByteArray key(32, '\0');
    key[0] = char(0x1B);
    key[1] = char(0xE4);
    const QList<int> cells = SecretFingerprint::cells(key);
    // A 32-byte key fills only 32 * 4 = 128 cells. The other 16 start again from the first byte,
    // which is why cells 128 to 143 must equal cells 0 to 15.
    QCOMPARE(cells.size(), 144);
    const QList<int> first = {0, 1, 2, 3, 3, 2, 1, 0};
    QCOMPARE(cells.mid(0, 8), first);
    QCOMPARE(cells.mid(128, 8), first);
    QCOMPARE(cells.mid(128, 16), cells.mid(0, 16));

    QByteArray bytes;
    // Steps of 8 give 32 different bytes, from 1 up to 249, so a swapped or lost byte changes the
    // text.
    for (int i = 0; i < 32; ++i)
        bytes.append(char(i * 8 + 1));
    // These four bytes pin the format: leading zeros are kept, letters are lower case, and a space
    // follows every two bytes.
    bytes[0] = 0x00;
    bytes[1] = 0x01;
    bytes[2] = char(0xAB);
    bytes[3] = char(0xCD);
    const QStringList lines = SecretFingerprint::hexLines(bytes);
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("0001 abcd ")), qPrintable(lines.at(0)));
    // Four groups of four digits and three spaces make 19 characters. Four such lines carry 64
    // digits, which is all 32 bytes.
    for (const QString &line : lines)
        QCOMPARE(line.size(), 19);
    // Every digit of the key appears once, in order.
    QCOMPARE(lines.join(QString()).remove(QLatin1Char(' ')), QString::fromLatin1(bytes.toHex()));
    // The last byte's pair sits in the last cell of the first pass.
    QCOMPARE(SecretFingerprint::cells(bytes).at(127), int(quint8(bytes.at(31)) & 3));
}

void TestSecretTexts::tileHeights()
{
    // A missing or zero side gives no usable ratio, so the height falls back to 180.
    QCOMPARE(SecretBubbleDelegate::tileHeight({}), 180);
    QCOMPARE(SecretBubbleDelegate::tileHeight({{"w", 640}}), 180);
    QCOMPARE(SecretBubbleDelegate::tileHeight({{"w", 0}, {"h", 480}}), 180);
    // A real 640 by 480 picture also comes to 180. The next two cases show the limits: a very tall
    // picture stops at 320 and a very wide one at 120.
    QCOMPARE(SecretBubbleDelegate::tileHeight({{"w", 640}, {"h", 480}}), 180);
    QCOMPARE(SecretBubbleDelegate::tileHeight({{"w", 100}, {"h", 1000}}), 320);
    QCOMPARE(SecretBubbleDelegate::tileHeight({{"w", 1000}, {"h", 100}}), 120);
}

void TestSecretTexts::voiceSamples()
{
    // Covers each kind of entry: 40 is cut to 31, -3 is raised to 0, 5.6 rounds to 6, the string
    // and the null are skipped, and 31 is kept as the top of the range.
    QJsonArray waveform{40, -3, 5.6, "loud", QJsonValue(), 31};
    for (int i = 0; i < 120; ++i)
        waveform.append(7);
    const QList<int> samples = SecretBubbleDelegate::voiceSamples({{"waveform", waveform}});
    // Four usable entries and 120 sevens make 124 samples, of which the first 100 are kept.
    QCOMPARE(samples.size(), 100);
    QCOMPARE(samples.mid(0, 5), (QList<int>{31, 0, 6, 31, 7}));
    // A waveform that is not an array yields no samples rather than an error.
    QVERIFY(SecretBubbleDelegate::voiceSamples({{"waveform", "not a list"}}).isEmpty());
}

void TestSecretTexts::countdown()
{
    SecretBubbleDelegate delegate;
    qint64 now = 1'000'000;
    // The clock reads now by reference, so adding to now moves the delegate's time without
    // waiting. The variable must be alive whenever the delegate asks for the time.
    delegate.setClock([&now] { return now; });
    SecretMessage message = SecretMessage::create("m1", "c1", true, now, "text");
    // With neither a timer nor an expiry time there is no countdown at all, which is different
    // from the blank text below.
    QVERIFY(!delegate.countdown(message));
    // A timer that has not started shows the icon alone.
    message.set("ttl", 30);
    QCOMPARE(delegate.countdown(message), QStringLiteral(" "));
    message.set("expires_at", now + 12'001);
    // Time left is rounded up to whole seconds: 12001 ms shows 13, and a second later 11001 ms
    // shows 12.
    QCOMPARE(delegate.countdown(message), QStringLiteral(" 13s "));
    now += 1000;
    QCOMPARE(delegate.countdown(message), QStringLiteral(" 12s "));
    now += 60'000;
    // The expiry is now well in the past, and the text stays at zero instead of going negative.
    QCOMPARE(delegate.countdown(message), QStringLiteral(" 0s "));
    // An expiry time counts down even with the timer off.
    message.set("ttl", 0);
    message.set("expires_at", now + 3'600'000);
    QCOMPARE(delegate.countdown(message), QStringLiteral(" 1h "));
}

void TestSecretTexts::pillAndMetaRoom()
{
    SecretBubbleDelegate delegate;
    qint64 now = 2'000'000;
    delegate.setClock([&now] { return now; });
    delegate.setPeerName("Ada");
    // A service line is the app's pill: 8 and 4 inside, 4 above and below.
    SecretMessage service = SecretMessage::create("pill", "c1", false, now, "ttl");
    service.set("ttl", 30);
    const SecretBubbleDelegate::Geometry pill = delegate.geometry(service, 400);
    QVERIFY(pill.service);
    QCOMPARE(pill.bubble.top(), 4.0);
    // The row's height includes the gap below the pill, so neighbouring rows need no spacing of
    // their own.
    QCOMPARE(pill.height, pill.bubble.bottom() + 4);
    QCOMPARE(pill.body.left() - pill.bubble.left(), 8.0);
    QCOMPARE(pill.bubble.right() - pill.body.right(), 8.0);
    QCOMPARE(pill.body.top() - pill.bubble.top(), 4.0);
    QCOMPARE(pill.bubble.bottom() - pill.body.bottom(), 4.0);
    // The pill is centred in the 400 wide row.
    QCOMPARE(pill.bubble.center().x(), 200.0);

    // A countdown that has not started is the icon and a blank; a running
    // one keeps room for its widest text.
    const QFontMetricsF meta(AppTheme::font(12));
    const auto metaWidth = [&](const char *id, qint64 ttl, std::optional<qint64> expiresAt) {
        SecretMessage message = SecretMessage::create(id, "c1", true, now, "text");
        message.set("body", "Hi");
        message.set("ttl", ttl);
        if (expiresAt)
            message.set("expires_at", *expiresAt);
        return delegate.geometry(message, 400).meta.width();
    };
    // Subtracting the width of a message without a timer cancels whatever else the meta line holds
    // and leaves only the countdown's share.
    const qreal plain = metaWidth("plain", 0, std::nullopt);
    QCOMPARE(metaWidth("waiting", 30, std::nullopt) - plain, 12 + meta.horizontalAdvance(" "));
    // The text here would be " 30s ", yet the room must fit " 88m ", so the bubble does not change
    // width as the digits change.
    QVERIFY(metaWidth("running", 30, now + 30'000) - plain >= 12 + meta.horizontalAdvance(" 88m "));
}

void TestSecretTexts::fileLines()
{
    // Builds a message from its direction and media alone, since those two decide the wording. The
    // direction matters for "failed", which speaks of sending or of downloading.
    auto line = [](bool out, QJsonObject media) {
        SecretMessage message = SecretMessage::create("m1", "c1", out, 1, "media");
        message.set("media", media);
        return SecretBubbleDelegate::fileLine(message);
    };
    QCOMPARE(line(false, {{"state", "too_large"}}), QStringLiteral("Too large to receive."));
    QCOMPARE(line(true, {{"state", "direct"}}), QStringLiteral("Sends directly when they're online"));
    QCOMPARE(line(false, {{"state", "waiting"}}), QStringLiteral("Waiting for them to come online"));
    QCOMPARE(line(false, {{"state", "loading"}, {"direct", true}}), QStringLiteral("Receiving directly…"));
    QCOMPARE(line(true, {{"state", "failed"}}), QStringLiteral("Couldn't send. Tap to try again."));
    QCOMPARE(line(false, {{"state", "failed"}}), QStringLiteral("Couldn't download. Tap to try again."));
    // Sizes count 1024 bytes to the KB, so 2048 is "2 KB".
    QCOMPARE(line(false, {{"state", "offered"}, {"size", 2048}}), QStringLiteral("2 KB · Tap to download"));
    // The lack of space replaces the size, even though one is given.
    QCOMPARE(line(false, {{"state", "no_space"}, {"size", 2048}}), QStringLiteral("Not enough free space"));
    QCOMPARE(line(false, {{"state", "ready"}}), QString());
    // Only the presence of a text is checked once a ready file has a size, not its wording.
    QVERIFY(!line(false, {{"state", "ready"}, {"size", 2048}}).isEmpty());

    // A direct transfer that has not finished shows the file row, also for a photo.
    SecretMessage photo = SecretMessage::create("m2", "c1", false, 1, "media");
    photo.set("media", QJsonObject{{"mime", "image/jpeg"}, {"state", "waiting"}, {"direct", true}});
    QCOMPARE(SecretBubbleDelegate::mediaView(photo), SecretBubbleDelegate::MediaView::File);
    // The direct flag is still set here. It is the ready state that turns the file row into a
    // photo.
    photo.set("media", QJsonObject{{"mime", "image/jpeg"}, {"state", "ready"}, {"direct", true}});
    QCOMPARE(SecretBubbleDelegate::mediaView(photo), SecretBubbleDelegate::MediaView::Photo);
    // The state outranks the type: audio that is too large is a file row and not a voice row.
    photo.set("media", QJsonObject{{"mime", "audio/ogg"}, {"state", "too_large"}});
    QCOMPARE(SecretBubbleDelegate::mediaView(photo), SecretBubbleDelegate::MediaView::File);
    // A photo waiting to be asked for is a file row that says how to get it.
    photo.set("media", QJsonObject{{"mime", "image/png"}, {"state", "offered"}});
    QCOMPARE(SecretBubbleDelegate::mediaView(photo), SecretBubbleDelegate::MediaView::File);
    photo.set("media", QJsonObject{{"mime", "image/png"}, {"state", "no_space"}});
    QCOMPARE(SecretBubbleDelegate::mediaView(photo), SecretBubbleDelegate::MediaView::File);
}

void TestSecretTexts::voiceNotes()
{
    // The player only takes files that read as a sound container.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto note = [&](const QString &name) {
        const QString path = folder.filePath(name);
        QFile file(path);
        // The length 6 is needed because the literal holds a zero byte and would otherwise end
        // after "OggS". With the 40 zeros that makes 46 bytes. Failure is returned as an empty
        // path, as QVERIFY cannot return from a lambda that yields a string.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray("OggS\0\x02", 6) + QByteArray(40, '\0')) != 46)
            return QString();
        return path;
    };
    const QString first = note("n1-0.ogg");
    const QString second = note("n2-1.ogg");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    SecretVoicePlayer::setFactory([] { return std::make_unique<SilentVoice>(); });
    SecretVoicePlayer voice;
    voice.play("n1", first);
    QCOMPARE(SilentVoice::plays, 1);
    QCOMPARE(SilentVoice::sources.last(), QUrl::fromLocalFile(first));
    QVERIFY(voice.stateOf("n1").playing);
    QCOMPARE(voice.stateOf("n1").duration, std::chrono::milliseconds(4000));
    QVERIFY(!voice.stateOf("n2").playing);
    // A second tap pauses, a third resumes.
    voice.toggle();
    QVERIFY(!voice.stateOf("n1").playing);
    QCOMPARE(SilentVoice::pauses, 1);
    voice.toggle();
    // Resuming is a second play() on the device, so the count goes from 1 to 2.
    QCOMPARE(SilentVoice::plays, 2);
    // Another note replaces the first, which forgets its state.
    voice.play("n2", second);
    QCOMPARE(voice.file(), second);
    QVERIFY(!voice.stateOf("n1").playing);
    QVERIFY(voice.stateOf("n2").playing);
    SecretVoicePlayer::setFactory({});
}

void TestSecretTexts::busyRingsTurn_data()
{
    // The mime type alone picks which of the three layouts is drawn. The file name is the same in
    // every row.
    QTest::addColumn<QString>("mime");
    QTest::newRow("photo tile") << "image/jpeg";
    QTest::newRow("voice row") << "audio/ogg";
    QTest::newRow("file row") << "application/pdf";
}

// A busy tile, voice row or file row shows a ring that turns over time, and
// stands still while animations are left out.
void TestSecretTexts::busyRingsTurn()
{
    QFETCH(QString, mime);
    SecretMessage message = SecretMessage::create("m1", "c1", true, 1, "media");
    message.set("media", QJsonObject{{"mime", mime}, {"state", "uploading"}, {"name", "notes.pdf"}});
    QStandardItemModel model;
    auto *item = new QStandardItem;
    // The delegate gets its message from the index through this role, so a plain item model can
    // stand in for the real list.
    item->setData(QVariant::fromValue(message), SecretMessageListModel::MessageRole);
    model.appendRow(item);
    SecretBubbleDelegate delegate;
    const auto drawn = [&] {
        QImage picture(420, 360, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels. Without the fill, two pictures could differ where
        // nothing was painted.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.rect = picture.rect();
        delegate.paint(&painter, option, model.index(0, 0));
        return picture;
    };
    const QImage first = drawn();
    // Repaints again and again while events run, until a picture differs from the first or the
    // time limit passes.
    QTRY_VERIFY(drawn() != first);

    SkeletonList::setAnimationsDisabled(true);
    // The switch is shared by the whole process. The guard turns animations back on even when a
    // check below returns early, so the next row can see its ring turn.
    const auto restore = qScopeGuard([] { SkeletonList::setAnimationsDisabled(false); });
    // Taken after the switch, so it shows the resting ring and not the angle the ring had reached.
    const QImage still = drawn();
    QElapsedTimer waited;
    waited.start();
    // Long enough for a turning ring to have moved several degrees.
    QVERIFY(QTest::qWaitFor([&] { return waited.elapsed() > 120; }));
    QCOMPARE(drawn(), still);
    QCOMPARE(SpinnerTicker::instance().angle(), SpinnerTicker::kStillAngle);
}

// Supplies main() with the application object that fonts and painting need. The moc include after
// it is required because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSecretTexts)
#include "tst_secret_texts.moc"
