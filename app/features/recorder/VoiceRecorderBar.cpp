/*
 * Puts the parts of the recording row in one layout and turns its button clicks into calls on a
 * VoiceRecording. The recording holds the state: its changed() signal runs refresh(), which reads
 * the stage, time, levels and drag anew and shows only the parts for that stage. The widgets are
 * made once in the constructor; after that only their visibility, gaps, colours and contents
 * change. Playing the preview is the bar's own affair: the player's position comes back through
 * refresh() into the waveform. A theme change goes through restyle(), which ends in refresh() too.
 */
#include "features/recorder/VoiceRecorderBar.h"

#include "core/Async.h"
#include "core/MediaEngine.h"
#include "core/MediaPlayer.h"
#include "features/recorder/VoiceRecording.h"
#include "services/media/VoiceWaveforms.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/VoiceWaveform.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QUrl>
#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <cmath>

using namespace std::chrono;

namespace VoiceRecorderBarLocal {

// The button shows only an icon, so the tip doubles as the name a screen reader speaks.
QToolButton *barButton(QWidget *parent, const QString &name, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    return button;
}

// Gives a button its symbol and tip unless it shows them already: the bar
// refreshes with every level, and a new icon lays the row out again.
void setSymbol(QToolButton *button, const QString &symbol, const QColor &color, const QString &tip)
{
    // The key holds symbol and colour, alpha included, so a theme change renews the icon too. The
    // tip is not part of it: a new tip must come with a new symbol, as "mic" with "Resume" and
    // "pause" with "Pause".
    const QString shown = symbol + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (button->property("symbol").toString() == shown)
        return;
    button->setProperty("symbol", shown);
    button->setIcon(Icons::icon(symbol, color, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
}

// The recording dot: red while recording, muted while paused.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(10, 10); }
    void setColor(const QColor &color)
    {
        // refresh() sets the colour with every level; only a real change is worth a repaint.
        if (color == m_color)
            return;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(rect());
    }

private:
    QColor m_color;
};

// "‹  Slide to cancel", following the press to the left and fading.
class SlideHint : public QWidget {
public:
    explicit SlideHint(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("voice-slide-hint"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumWidth(60);
    }
    void setDrag(QPoint drag)
    {
        if (drag == m_drag)
            return;
        m_drag = drag;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // With a drag of -60 the text is at opacity 0.5 and sits 30 px to the left: it moves half
        // as far as the press.
        painter.setOpacity(VoiceRecorderBar::hintOpacities(m_drag).first);
        painter.setPen(colors().textMuted);
        painter.setFont(AppTheme::font(14));
        const QString text = QStringLiteral("‹  Slide to cancel");
        painter.drawText(rect().translated(m_drag.x() / 2, 0), Qt::AlignCenter, text);
    }

private:
    QPoint m_drag;
};

} // namespace VoiceRecorderBarLocal

VoiceRecorderBar::VoiceRecorderBar(VoiceRecording *recording, QWidget *parent)
    : QWidget(parent), m_recording(recording)
{
    using VoiceRecorderBarLocal::barButton;
    setObjectName(QStringLiteral("voice-recorder-bar"));
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 12, 0);
    // The layout adds no spacing of its own; the distances come from the gap items that spaceFor()
    // sets for each stage.
    row->setSpacing(0);
    m_delete = barButton(this, QStringLiteral("voice-delete"), QStringLiteral("Delete"));
    // m_recording is a QPointer, so a click does nothing once the recording has been destroyed.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_recording)
            m_recording->cancel();
    });
    m_listen = barButton(this, QStringLiteral("voice-listen"), QStringLiteral("Listen"));
    connect(m_listen, &QToolButton::clicked, this, &VoiceRecorderBar::togglePlay);
    m_dot = new VoiceRecorderBarLocal::Dot(this);
    m_dot->setObjectName(QStringLiteral("voice-dot"));
    m_timer = new QLabel(this);
    m_timer->setObjectName(QStringLiteral("voice-elapsed"));
    m_timer->setFont(AppTheme::font(14));
    // Room for five characters keeps the neighbours still when 9:59 turns into 10:00. The font
    // must be set before this measures it.
    m_timer->setMinimumWidth(m_timer->fontMetrics().horizontalAdvance(QStringLiteral("00:00")));
    m_hint = new VoiceRecorderBarLocal::SlideHint(this);
    m_lock = new QLabel(this);
    m_lock->setObjectName(QStringLiteral("voice-lock-hint"));
    m_lock->setAccessibleName(QStringLiteral("Slide up to lock"));
    m_lock->setFixedSize(18, 18);
    // refresh() casts this effect and sets its opacity without a null check, so it has to be in
    // place before the first refresh.
    m_lock->setGraphicsEffect(new QGraphicsOpacityEffect(m_lock));
    m_levels = new VoiceWaveform({}, 1.0, QColor(), 24, this);
    m_levels->setObjectName(QStringLiteral("voice-levels"));
    m_levels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_wave = new VoiceWaveform({}, 0.0, QColor(), 24, this);
    m_wave->setObjectName(QStringLiteral("voice-waveform"));
    m_wave->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pause = barButton(this, QStringLiteral("voice-pause"), QStringLiteral("Pause"));
    connect(m_pause, &QToolButton::clicked, this, [this] {
        if (m_recording)
            m_recording->togglePause();
    });
    m_stop = barButton(this, QStringLiteral("voice-stop"), QStringLiteral("Stop and listen"));
    // stopToPreview() is a coroutine that waits for the file to be finished, so it runs detached;
    // the bar turns to the preview when changed() arrives.
    connect(m_stop, &QToolButton::clicked, this, [this] {
        if (m_recording)
            runDetached(m_recording->stopToPreview(), QStringLiteral("voice"),
                        QStringLiteral("stop and listen"));
    });
    const auto gap = [row] {
        // The layout owns the spacer once it is added; the pointer is kept only so that spaceFor()
        // can resize it.
        auto *spacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(spacer);
        return spacer;
    };
    // One order serves every stage, because hidden widgets take no room. Of the three stretched
    // parts one shows at a time: the hint while holding, the levels when locked, the waveform in
    // the preview.
    row->addWidget(m_delete);
    row->addWidget(m_listen);
    m_leadGap = gap();
    row->addWidget(m_dot);
    m_dotGap = gap();
    row->addWidget(m_wave, 1);
    m_waveGap = gap();
    row->addWidget(m_timer);
    m_timerGap = gap();
    row->addWidget(m_hint, 1);
    row->addWidget(m_lock);
    row->addWidget(m_levels, 1);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    if (recording)
        connect(recording, &VoiceRecording::changed, this, &VoiceRecorderBar::refresh);
    connect(&AppTheme::instance(), &AppTheme::changed, this, &VoiceRecorderBar::restyle);
    // Last, because it touches the widgets and gaps made above; it also brings the row to the
    // recording's current stage.
    restyle();
}

VoiceRecorderBar::~VoiceRecorderBar() = default;

// Part seconds are cut off, not rounded: 65.9 s gives 65, shown as "1:05". An hour shows as
// "60:00".
QString VoiceRecorderBar::clock(microseconds elapsed)
{
    const qint64 seconds = duration_cast<std::chrono::seconds>(elapsed).count();
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Offsets are negative to the left and upwards. The slide hint falls from 1.0 to 0.5 at x = -60
// and stops at 0.2 from x = -96, so it can still be read up to the cancel distance of 120. The
// lock hint rises from 0.5 to 0.75 at y = -40 and is full at y = -80, where the recording locks.
std::pair<double, double> VoiceRecorderBar::hintOpacities(QPoint drag)
{
    return {std::clamp(1.0 + drag.x() / 120.0, 0.2, 1.0), std::clamp(0.5 - drag.y() / 160.0, 0.5, 1.0)};
}

void VoiceRecorderBar::refresh()
{
    if (!m_recording)
        return;
    using Stage = VoiceRecording::Stage;
    const Stage stage = m_recording->stage();
    // Sending or deleting the note while it plays leaves the preview stage, and the sound must end
    // with it.
    if (stage != Stage::Preview && m_playing)
        stopPreview();
    const bool holding = stage == Stage::Holding;
    const bool locked = stage == Stage::Locked;
    const bool preview = stage == Stage::Preview;
    m_delete->setVisible(locked || preview);
    m_listen->setVisible(preview);
    m_dot->setVisible(holding || locked);
    m_hint->setVisible(holding);
    m_lock->setVisible(holding);
    m_levels->setVisible(locked);
    m_pause->setVisible(locked);
    m_stop->setVisible(locked);
    m_wave->setVisible(preview);
    spaceFor(holding, locked, preview);
    m_timer->setText(clock(m_recording->elapsed()));
    const AppColors &palette = colors();
    // The header knows m_dot and m_hint only as QWidget; this cast and the next rely on the
    // constructor having made them a Dot and a SlideHint.
    static_cast<VoiceRecorderBarLocal::Dot *>(m_dot)->setColor(m_recording->paused() ? palette.textMuted
                                                                                     : palette.danger);
    const QPoint drag = m_recording->dragOffset();
    static_cast<VoiceRecorderBarLocal::SlideHint *>(m_hint)->setDrag(drag);
    static_cast<QGraphicsOpacityEffect *>(m_lock->graphicsEffect())->setOpacity(hintOpacities(drag).second);
    if (locked) {
        const QList<double> &samples = m_recording->samples();
        QList<int> bars;
        // Only the newest 40 levels are drawn: with 100 samples, those from index 60 on. The max
        // keeps the start at 0 while there are fewer than 40. Each sample from 0 to 1 becomes a
        // bar from 0 to 31, so 0.5 gives 16.
        for (qsizetype i = std::max<qsizetype>(0, samples.size() - 40); i < samples.size(); ++i)
            bars.append(int(std::lround(samples[i] * 31)));
        m_levels->setBars(bars);
        const bool paused = m_recording->paused();
        // The button shows what a click will do, not the present state.
        VoiceRecorderBarLocal::setSymbol(m_pause, paused ? QStringLiteral("mic") : QStringLiteral("pause"),
                                         palette.textMuted,
                                         paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    }
    if (preview) {
        m_wave->setBars(VoiceWaveforms::waveformBars(m_recording->samples()));
        const qint64 total = duration_cast<milliseconds>(m_recording->previewDuration()).count();
        // Both values are in milliseconds: 1500 of 6000 fills a quarter. The total comes from the
        // recording's stopwatch, not from the file, so the position may run past it and is
        // clamped; a total of 0 must not be divided by.
        m_wave->setPlayed(total > 0 ? std::clamp(double(m_position) / double(total), 0.0, 1.0) : 0.0);
        VoiceRecorderBarLocal::setSymbol(
            m_listen, m_playing ? QStringLiteral("pause") : QStringLiteral("play"), palette.accent,
            m_playing ? QStringLiteral("Pause") : QStringLiteral("Listen"));
    }
}

// The row's margins count towards these distances: the 12 px before the dot are 6 of left margin
// and 6 of m_leadGap, and the 12 after the preview's timer are the right margin.
void VoiceRecorderBar::spaceFor(bool holding, bool locked, bool preview)
{
    // Holding: 12 px, dot, 8, timer. Recording hands-free: delete, dot, 8,
    // timer, 8, levels. Preview: delete, listen, waveform, 8, timer, 12.
    const auto set = [](QSpacerItem *spacer, int width) {
        spacer->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    };
    set(m_leadGap, holding ? 6 : 0);
    set(m_dotGap, holding || locked ? 8 : 0);
    set(m_waveGap, preview ? 8 : 0);
    set(m_timerGap, locked ? 8 : 0);
    // Resizing a spacer does not tell the layout; without this the old gaps could stay until
    // something else lays the row out.
    layout()->invalidate();
}

// The pause and listen buttons are left out, since their symbols depend on the state; refresh()
// colours them when their stage shows.
void VoiceRecorderBar::restyle()
{
    const AppColors &palette = colors();
    m_delete->setIcon(Icons::icon(QStringLiteral("delete"), palette.danger, 22));
    m_stop->setIcon(Icons::icon(QStringLiteral("stop-circle"), palette.textMuted, 22));
    m_lock->setPixmap(Icons::pixmap(QStringLiteral("lock"), 18, palette.textMuted, devicePixelRatioF()));
    m_timer->setStyleSheet(QStringLiteral("color: %1;").arg(palette.text.name()));
    m_levels->setColor(palette.accent);
    m_wave->setColor(palette.accent);
    refresh();
    update();
}

void VoiceRecorderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors().surface);
    // A radius of 24 is half the fixed height of 48, which makes both ends half circles.
    painter.drawRoundedRect(QRectF(rect()), 24, 24);
}

void VoiceRecorderBar::togglePlay()
{
    if (!m_recording || !m_recording->previewFile())
        return;
    // The player is made at the first listen and then kept, so its signals are connected just
    // once.
    if (!m_player) {
        m_player = MediaEngine::get().newPlayer(MediaPlayer::Sound, this);
        connect(m_player, &MediaPlayer::positionChanged, this, [this](qint64 position) {
            m_position = position;
            refresh();
        });
        connect(m_player, &MediaPlayer::mediaStatusChanged, this, [this](MediaPlayer::MediaStatus status) {
            if (status != MediaPlayer::EndOfMedia)
                return;
            // Back at position 0, the waveform empties, the button offers "Listen" again and the
            // next click sets the source anew.
            m_playing = false;
            m_position = 0;
            refresh();
        });
    }
    if (m_playing) {
        m_player->pause();
    } else {
        const QUrl source = QUrl::fromLocalFile(*m_recording->previewFile());
        if (m_player->mediaStatus() == MediaPlayer::NoMedia || m_position == 0)
            m_player->setSource(source);
        m_player->play();
    }
    m_playing = !m_playing;
    refresh();
}

// Does not call refresh(): its one caller is refresh() itself, which goes on to draw the result.
void VoiceRecorderBar::stopPreview()
{
    if (m_player)
        m_player->stop();
    m_playing = false;
    m_position = 0;
}
