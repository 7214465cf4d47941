// The strip of the audio that plays now and its small views: what it shows
// for a voice note and a track (with and without their lengths and
// performer), its buttons driving the shared playback, the speed chip
// cycling 1x, 1.5x, 2x, and the waveform's played bars, drawn in both themes.
#include "ScreenShot.h"
#include "TestUtil.h"
#include "records/JsonValue.h"
#include "services/media/AudioPlayback.h"
#include "widgets/media/AudioMiniPlayer.h"
#include "widgets/media/AudioSpeedButton.h"
#include "widgets/media/VoiceWaveform.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// The sound device stand-in: it "plays" by reporting what it is told to.
class QuietPlayer : public AudioPlayer {
public:
    // Zero means the device reports no length, which leaves the playback with only the length the
    // media itself declares.
    std::chrono::milliseconds length{0};
    std::chrono::milliseconds at{0};
    double rate = 1.0;

    void setSource(const QUrl &) override {}
    void play() override
    {
        // A zero length is held back rather than sent as a duration, so the rows that report 0 can
        // check the fallback to duration_seconds.
        if (length.count() > 0)
            emit durationChanged(length);
        // The position is sent once and no clock moves it, so progress stays exact: 10 s of 40 s
        // is 0.25 however slow the machine is.
        emit positionChanged(at);
    }
    void pause() override {}
    void stop() override {}
    void setPosition(std::chrono::milliseconds position) override { emit positionChanged(position); }
    void setPlaybackRate(double value) override { rate = value; }
};

// Builds a ready audio file from defaults. Fields given by the test are inserted last and replace
// defaults with the same key, while the id stays "m1" unless a test overrides it.
Media mediaOf(const QJsonObject &fields)
{
    QJsonObject json{{"id", "m1"},        {"mime_type", "audio/ogg"}, {"file_size", 4000},
                     {"status", "ready"}, {"url", "/files/m1?s=1"},   {"created_at", "2026-03-01T10:00:00Z"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        json.insert(it.key(), it.value());
    return Media::fromJson(JsonValue::fromQt(json));
}

// The share of the waveform's columns drawn in the full colour.
int strongColumns(const QList<int> &bars, double played)
{
    QImage image(288, 20, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so without the fill leftover dark ones could be
    // counted.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        VoiceWaveform::paint(&painter, QRectF(0, 0, 288, 20), bars, played, Qt::black);
    }
    int strong = 0;
    // Looks along row 10, the middle of the 20-pixel height. Black has grey 0 and white 255, so
    // the limit of 60 counts the full colour and leaves out the faint bars and soft edges.
    for (int x = 0; x < image.width(); ++x)
        strong += qGray(image.pixel(x, 10)) < 60 ? 1 : 0;
    return strong;
}

} // namespace

class TestAudioStrip : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and data row, so a dark render that fails and returns early does not
    // leave its theme to the next one.
    void init() { AppTheme::instance().apply(Brightness::Light); }

    void showsWhatPlays_data();
    void showsWhatPlays();
    void buttonsDriveThePlayback();
    void waveformMarksThePlayedBars();
    void renderStrip_data();
    void renderStrip();

private:
    // Not owned: it points at the player made last and dangles once the playback that owns that
    // player is gone.
    QuietPlayer *m_player = nullptr;
    // The factory reads m_length and m_at when it runs and copies them into the player. Set both
    // before playing; a later change does not reach a player that already exists.
    std::unique_ptr<AudioPlayback> playback()
    {
        return std::make_unique<AudioPlayback>(
            nullptr, [] { return QStringLiteral("http://127.0.0.1:9"); },
            [this] {
                auto player = std::make_unique<QuietPlayer>();
                player->length = m_length;
                player->at = m_at;
                m_player = player.get();
                return player;
            });
    }
    std::chrono::milliseconds m_length{0};
    std::chrono::milliseconds m_at{0};
};

void TestAudioStrip::showsWhatPlays_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("reportedMs");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<double>("progress");
    const QJsonObject voice{{"audio_kind", "voice"}};
    // With no length from either side there is nothing to divide by, so progress is 0 and no time
    // shows, although the position is 10 s.
    QTest::newRow("voice without any length") << voice << 0 << "Voice message"
                                              << "" << 0.0;
    QTest::newRow("voice with its own length")
        << QJsonObject{{"audio_kind", "voice"}, {"duration_seconds", 40}} << 0 << "Voice message"
        << "0:10 / 0:40" << 0.25;
    // The file says 40 s and the player 20 s; 10 s of 20 s gives 0.5, where the file's length
    // would give 0.25.
    QTest::newRow("voice, the player's length wins")
        << QJsonObject{{"audio_kind", "voice"}, {"duration_seconds", 40}} << 20000 << "Voice message"
        << "0:10 / 0:20" << 0.5;
    QTest::newRow("music without performer")
        << QJsonObject{{"audio_kind", "music"}, {"audio_title", "Clair de lune"}} << 300000 << "Clair de lune"
        << "" << 10.0 / 300;
    // A title of spaces counts as missing, so the file name stands in. Just the last suffix is
    // dropped, which keeps the dot in "no. 1".
    QTest::newRow("music with performer") << QJsonObject{{"audio_kind", "music"},
                                                         {"audio_title", "  "},
                                                         {"file_name", "gymnopédie no. 1.mp3"},
                                                         {"audio_performer", "Erik Satie"}}
                                          << 300000 << "gymnopédie no. 1"
                                          << "Erik Satie" << 10.0 / 300;
}

void TestAudioStrip::showsWhatPlays()
{
    QFETCH(QJsonObject, fields);
    QFETCH(int, reportedMs);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(double, progress);
    m_length = std::chrono::milliseconds(reportedMs);
    m_at = 10s;
    // Declared before the window, so it is destroyed after it: the strip, a child of the window,
    // goes while its playback still lives.
    const std::unique_ptr<AudioPlayback> shared = playback();
    QWidget window;
    AudioMiniPlayer &strip = *new AudioMiniPlayer(shared.get(), &window);
    // A child of a hidden window is never visible, so the check below would prove nothing before
    // this call.
    window.show();
    // Nothing is current: nothing shows.
    QVERIFY(!strip.isVisible());
    runSync(shared->play(mediaOf(fields), QStringLiteral("c1")));
    QVERIFY(strip.isVisible());
    QCOMPARE(strip.height(), 46);
    QCOMPARE(strip.title(), title);
    QCOMPARE(strip.subtitle(), subtitle);
    QCOMPARE(strip.progress(), progress);
    shared->stop();
    QVERIFY(!strip.isVisible());
}

void TestAudioStrip::buttonsDriveThePlayback()
{
    m_length = 30s;
    const std::unique_ptr<AudioPlayback> shared = playback();
    QWidget window;
    auto *strip = new AudioMiniPlayer(shared.get(), &window);
    window.resize(420, 60);
    window.show();
    runSync(shared->play(mediaOf({{"audio_kind", "voice"}}), QStringLiteral("c1")));
    auto *toggle = strip->findChild<QToolButton *>("audio-mini-player-toggle");
    auto *stop = strip->findChild<QToolButton *>("audio-mini-player-close");
    auto *speed = strip->findChild<AudioSpeedButton *>("audio-speed");
    QVERIFY(toggle && stop && speed);
    QCOMPARE(toggle->toolTip(), "Pause");
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(!shared->playing());
    QCOMPARE(toggle->toolTip(), "Play");
    QCOMPARE(toggle->accessibleName(), "Play");
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(shared->playing());
    // Resuming keeps the same file current.
    QVERIFY(shared->isCurrent("m1"));

    // The chip reads each speed and sets it on the player.
    for (const auto &[label, rate] : {std::pair{"1.5x", 1.5}, {"2x", 2.0}, {"1x", 1.0}, {"1.5x", 1.5}}) {
        // Playback starts at 1x, so the first click gives 1.5x; the fourth shows that the cycle
        // wraps round.
        QTest::mouseClick(speed, Qt::LeftButton);
        QCOMPARE(speed->text(), QString::fromLatin1(label));
        QCOMPARE(speed->accessibleName(), "Playback speed " + QString::fromLatin1(label));
        QCOMPARE(m_player->rate, rate);
    }

    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!shared->current());
    QVERIFY(!strip->isVisible());
}

void TestAudioStrip::waveformMarksThePlayedBars()
{
    // Equal bars make the count depend on the played share alone, not on which bars reach the
    // sampled row.
    const QList<int> bars(48, 31);
    QCOMPARE(strongColumns(bars, 0.0), 0);
    // Shares outside 0 to 1 are clamped: -0.5 draws like 0, and 7.0 below like 1.
    QCOMPARE(strongColumns(bars, -0.5), 0);
    const int all = strongColumns(bars, 1.0);
    QVERIFY(all >= 48);
    QCOMPARE(strongColumns(bars, 7.0), all);
    const int half = strongColumns(bars, 0.5);
    // The split may fall inside a bar or a gap, so the half may be off by up to 3 columns: for 192
    // in all, 93 to 99 pass.
    QVERIFY(half > all / 2 - 4 && half < all / 2 + 4);
    // Silent bars still show as dots; none at all draws nothing.
    QVERIFY(strongColumns(QList<int>(48, 0), 1.0) > 0);
    QCOMPARE(strongColumns({}, 1.0), 0);

    VoiceWaveform view(bars, 3.0, Qt::black, 24);
    QCOMPARE(view.played(), 1.0);
    QCOMPARE(view.height(), 24);
}

void TestAudioStrip::renderStrip_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAudioStrip::renderStrip()
{
    QFETCH(bool, dark);
    // Must come before the widgets are built, since colors().accent is read once when the waveform
    // is made.
    AppTheme::instance().apply(dark ? Brightness::Dark : Brightness::Light);
    m_length = 315s;
    m_at = 92s;
    const std::unique_ptr<AudioPlayback> music = playback();
    // A second playback lets both strips show at once, each with its own current file.
    const std::unique_ptr<AudioPlayback> voice = playback();
    QWidget window;
    window.setAutoFillBackground(true);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new AudioMiniPlayer(music.get(), &window));
    column->addWidget(new AudioMiniPlayer(voice.get(), &window));
    auto *bars = new VoiceWaveform({3,  8,  14, 22, 31, 26, 18, 9,  4,  2,  6,  12, 20, 28, 30, 24,
                                    16, 10, 5,  3,  7,  15, 25, 29, 21, 13, 6,  2,  1,  4,  11, 19,
                                    27, 31, 23, 14, 8,  3,  2,  5,  9,  17, 24, 18, 10, 4,  2,  1},
                                   0.4, colors().accent, 28, &window);
    column->addWidget(bars);
    // Takes the spare height, so the two strips and the waveform keep their own heights at the
    // top.
    column->addStretch(1);
    window.resize(360, 170);
    window.show();
    runSync(music->play(mediaOf({{"audio_kind", "music"},
                                 {"audio_title", "Clair de lune (Suite bergamasque, L. 75) — 3rd movement"},
                                 {"audio_performer", "Claude Debussy · Orchestre de la Suisse Romande"}}),
                        QStringLiteral("c1")));
    // The second player reports no length, so the voice note uses its own 14 s, at position 4 s.
    m_length = 0s;
    m_at = 4s;
    runSync(voice->play(mediaOf({{"audio_kind", "voice"}, {"duration_seconds", 14}}), QStringLiteral("c1")));
    voice->pause();
    QVERIFY(saveScreenShot(&window, QStringLiteral("audio-strip-") + (dark ? "dark" : "light")));
    // Both players stand one above the other, and the waveform shows the
    // played part in the accent and the rest faint.
    const QList<AudioMiniPlayer *> players = window.findChildren<AudioMiniPlayer *>();
    QCOMPARE(players.size(), 2);
    QVERIFY(players.at(0)->isVisible() &&
            players.at(1)->geometry().top() >= players.at(0)->geometry().bottom());
    const QImage shot = window.grab().toImage();
    const QRect waveform = bars->geometry();
    // Two fifths in whole numbers matches the played share of 0.4: a width of 360 puts the split
    // at 144.
    const int split = waveform.left() + waveform.width() * 2 / 5;
    // At 360 pixels 48 bars take 7.5 each, so leaving 8 pixels on either side of the split keeps
    // the bar that straddles it out of both counts.
    QVERIFY(pixelsOfColour(shot, QRect(waveform.topLeft(), QPoint(split - 8, waveform.bottom())),
                           colors().accent) > 20);
    QCOMPARE(pixelsOfColour(shot, QRect(QPoint(split + 8, waveform.top()), waveform.bottomRight()),
                            colors().accent),
             0);
    AppTheme::instance().apply(Brightness::Light);
}

QTEST_MAIN(TestAudioStrip)
#include "tst_audio_strip.moc"
