/*
 * Plays a video through an engine player made anew for each opening, with controls, gestures and
 * keys on top of the picture. open() makes the controller, waits for it to load, applies a start
 * or saved position and begins playback; a failed opening goes to failed(), which may fetch a
 * fresh address once before the error box appears. Engine signals return through changed(), which
 * passes progress to the writer and calls refreshControls, where the visible state is worked out
 * again from the members. m_controller marks the current opening: after its waits, open() compares
 * its own controller with it and stops if another has taken over.
 */
#include "features/viewers/KestranoPlayer.h"

#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/MediaEngine.h"
#include "features/viewers/PaintedMark.h"
#include "features/viewers/PlayerSeekBar.h"
#include "features/viewers/PlayerTexts.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/chats/ChatsStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/OneShot.h"
#include "services/media/PlayerChannel.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/WidgetFade.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace std::chrono_literals;
using ViewerGlyphs::Glyph;

namespace KestranoPlayerParts {

const QColor kWhite(255, 255, 255);
// Two minutes in microseconds: the furthest a drag across the whole width can seek. Videos shorter
// than this use their own duration instead, see dragSeek.
constexpr qint64 kDragSpanUs = 120'000'000;

// The button carries no text, so the tip is also its accessible name. Code that changes the
// tooltip later has to change the accessible name with it, as refreshControls does.
QToolButton *glyphButton(QWidget *parent, Glyph glyph, const QString &tip, const QString &name, int size = 24)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(ViewerGlyphs::icon(glyph, kWhite, size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 4px; }"));
    return button;
}

// The speed and quality lists: entries tall enough to hit over a moving picture.
void makeTall(QMenu &menu)
{
    menu.setStyleSheet(QStringLiteral("QMenu::item { height: 48px; padding: 0 24px 0 36px; }"));
}

// alpha runs from 0 to 255; the 179 used for the time labels is about 70 % opaque.
QLabel *whiteLabel(QWidget *parent, int pixelSize, int alpha = 255, int weight = QFont::Normal)
{
    auto *label = new QLabel(parent);
    label->setFont(AppTheme::font(pixelSize, weight));
    // The app's style sheet colours labels for the theme; over video they stay white.
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,%1); background: transparent;").arg(alpha));
    return label;
}

// A shade from black at 54 % on one edge to transparent on the other.
class ShadeBar : public QWidget {
public:
    ShadeBar(QWidget *parent, bool fromTop) : QWidget(parent), m_fromTop(fromTop) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The gradient runs down the full height, with stop 0 at the top and stop 1 at the bottom,
        // so m_fromTop only swaps which stop is dark. The top bar passes true and the bottom bar
        // false, which puts the dark edge at the rim of the picture.
        QLinearGradient shade(0, 0, 0, height());
        shade.setColorAt(m_fromTop ? 0 : 1, QColor(0, 0, 0, 138));
        shade.setColorAt(m_fromTop ? 1 : 0, QColor(0, 0, 0, 0));
        painter.fillRect(rect(), shade);
    }

private:
    bool m_fromTop;
};

// A dark rounded pill for the resume notice.
class Pill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 190));
        // A corner radius of half the height turns both ends into half circles, whatever size the
        // layout gives the pill.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    }
};

// Tells whether the engine has got the source open. Stalled and ended media count too, because
// they were loaded before they got there. Any other status, InvalidMedia among them, gives false;
// open() tests InvalidMedia separately, to end its wait as a failure.
bool statusReady(MediaPlayer::MediaStatus status)
{
    switch (status) {
    case MediaPlayer::LoadedMedia:
    case MediaPlayer::BufferingMedia:
    case MediaPlayer::BufferedMedia:
    case MediaPlayer::StalledMedia:
    case MediaPlayer::EndOfMedia:
        return true;
    default:
        return false;
    }
}

} // namespace KestranoPlayerParts

using namespace KestranoPlayerParts;

namespace KestranoPlayerParts {
// The client of the scope the player will live in (none outside the app).
ApiService *scopeApi(QWidget *parent)
{
    // The parent is asked because this runs in the player's initialiser list, before the player
    // itself is fully built.
    AppScope *scope = AppScope::of(parent);
    return scope ? scope->api() : nullptr;
}
} // namespace KestranoPlayerParts

KestranoPlayer::KestranoPlayer(Options options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_source(m_options.source),
      m_sync(m_options.resumeKey, m_options.mediaId, scopeApi(parent)),
      m_writer([this](us position, us duration) { return m_sync.save(position, duration); })
{
    setObjectName(QStringLiteral("kestrano-player"));
    setAccessibleName(tr("Video player"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // paintEvent fills the whole rectangle with black before anything else, so Qt need not clear
    // the background first. Painting that left part of the widget untouched would show stale
    // pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_qualities = {VideoQuality{QStringLiteral("Original"), m_source}};
    AppScope *scope = AppScope::of(parent);
    // A video that opens stops the voice message or music that plays.
    if (scope && scope->store())
        scope->store()->audio().pause();
    // Unless the user keeps videos playing in the background, the video
    // pauses while the app is hidden and goes on when it returns.
    m_background = ViewerSupport::preferences(scope ? scope->settings() : nullptr).videoInBackground;
    // m_pausedAway is set only when the video was really playing as the app went away, so a video
    // the user had paused stays paused on return. The controller may have been dropped in the
    // meantime, hence the isReady test before playing again.
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, [this](AppLifecycle::State state) {
        if (m_background)
            return;
        const bool away = state == AppLifecycle::State::Hidden || state == AppLifecycle::State::Paused;
        if (away && isPlaying()) {
            m_pausedAway = true;
            pause();
        } else if (state == AppLifecycle::State::Resumed && m_pausedAway) {
            m_pausedAway = false;
            if (isReady())
                m_controller->play();
        }
    });

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    // The test is made when the timer fires, not when it starts: a video paused in between keeps
    // its controls on screen.
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        if (isPlaying()) {
            m_controlsVisible = false;
            refreshControls();
        }
    });
    m_rippleTimer = new QTimer(this);
    m_rippleTimer->setSingleShot(true);
    // Clearing the side also ends the running count, so the next double tap starts at 10 seconds
    // again.
    connect(m_rippleTimer, &QTimer::timeout, this, [this] {
        m_ripple = Ripple::None;
        syncOverlays();
    });
    m_resumeTimer = new QTimer(this);
    m_resumeTimer->setSingleShot(true);
    connect(m_resumeTimer, &QTimer::timeout, this, [this] {
        m_resumedAt.reset();
        refreshControls();
    });
    m_tapTimer = new QTimer(this);
    m_tapTimer->setSingleShot(true);
    m_tapTimer->setInterval(QApplication::doubleClickInterval());
    // Reached when no double click followed the tap in time. Hiding stops the hide timer, which
    // has nothing left to do; showing goes through showControls, which starts it again.
    connect(m_tapTimer, &QTimer::timeout, this, [this] {
        if (m_controlsVisible) {
            m_hideTimer->stop();
            m_controlsVisible = false;
            refreshControls();
        } else {
            showControls();
        }
    });

    buildControls();

    // The newest player answers the picture-in-picture notice; its claim goes
    // with it (see the destructor), so no call reaches a dead player.
    PlayerChannel::claim(this, [this](bool on) {
        m_pip = on;
        refreshControls();
    });

    // QCoro tasks start running at once, so open() makes the controller and calls refreshControls
    // before this constructor returns. The timers, widgets and fades must therefore exist by this
    // line, and the first stateChanged is sent before the creator of the player can connect to it.
    runDetached(whileAlive(this, open(std::nullopt)), QStringLiteral("player"), QStringLiteral("open"));
}

KestranoPlayer::~KestranoPlayer()
{
    // The last position is read from the controller, so it has to be flushed before dropController
    // clears it. A player that never became ready has no position worth passing on.
    if (isReady())
        m_writer.flush(position(), duration());
    m_hideTimer->stop();
    m_rippleTimer->stop();
    m_resumeTimer->stop();
    // Full screen is undone only if this player asked for it and the window is still in it; a
    // window made full screen by other means stays as it is.
    if (m_madeFullScreen && m_watchedWindow && m_watchedWindow->isFullScreen())
        m_watchedWindow->setWindowState(m_watchedWindow->windowState() & ~Qt::WindowFullScreen);
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    PlayerChannel::release(this);
    // dropController clears m_controller and merely schedules the deletion. The extra pointer
    // allows the engine player to be deleted right here, which also cancels the scheduled one. It
    // is null when there is no controller, and deleting null does nothing.
    QPointer<MediaPlayer> last = m_controller;
    dropController();
    delete last.data();
    // Openings still waiting on the engine wake up, after the player is
    // gone, and find it gone.
    for (const std::weak_ptr<OneShot> &weak : std::as_const(m_gates)) {
        // The call is queued on the gate itself, so a gate freed before its turn simply receives
        // nothing.
        if (std::shared_ptr<OneShot> waiting = weak.lock())
            QMetaObject::invokeMethod(waiting.get(), &OneShot::fire, Qt::QueuedConnection);
    }
}

// Makes a one-shot signal for a coroutine to wait on and remembers it for the destructor. The list
// holds weak pointers, so a gate lives only as long as the code sharing it; expired entries are
// swept out here, which keeps the list from growing with each reopening.
std::shared_ptr<OneShot> KestranoPlayer::gate()
{
    auto made = std::make_shared<OneShot>();
    m_gates.removeIf([](const std::weak_ptr<OneShot> &weak) { return weak.expired(); });
    m_gates.append(made);
    return made;
}

// --- controls ---------------------------------------------------------------------------

void KestranoPlayer::buildControls()
{
    // Below the controls: the layer that takes taps and drags, then what is
    // drawn over the picture while it applies.
    m_gestures = new QWidget(this);
    m_gestures->setObjectName(QStringLiteral("player-gestures"));
    // The layer lies over the player and receives the mouse first; eventFilter passes its events
    // to the player's own handlers. Their coordinates fit without conversion because syncOverlays
    // gives the layer the player's full rectangle.
    m_gestures->installEventFilter(this);
    m_buffering = new PaintedMark(
        QStringLiteral("player-buffering"), tr("Loading"),
        [this](QPainter &painter, const QRectF &box) {
            ViewerGlyphs::paintSpinner(&painter, box.center(), 18, kWhite, m_buffering);
        },
        this);
    m_buffering->resize(48, 48);
    m_rippleMark = new PaintedMark(
        {}, {}, [this](QPainter &painter, const QRectF &box) { paintRipple(painter, box); }, this);
    m_centreLabel = new PaintedMark(
        QStringLiteral("player-centre-label"), {},
        [this](QPainter &painter, const QRectF &box) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 138));
            painter.drawRoundedRect(box, 8, 8);
            painter.setPen(kWhite);
            painter.setFont(AppTheme::font(16));
            painter.drawText(box, Qt::AlignCenter, dragLabel());
        },
        this);

    m_topBar = new ShadeBar(this, true);
    m_topBar->setObjectName(QStringLiteral("player-top-bar"));
    auto *top = new QHBoxLayout(m_topBar);
    top->setContentsMargins(8, 4, 8, 16);
    auto *close = new QToolButton(m_topBar);
    close->setObjectName(QStringLiteral("player-close"));
    close->setIcon(Icons::icon(QStringLiteral("close"), kWhite));
    close->setIconSize(QSize(24, 24));
    close->setToolTip(tr("Close"));
    close->setAccessibleName(tr("Close"));
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"));
    connect(close, &QToolButton::clicked, this, &KestranoPlayer::closeRequested);
    top->addWidget(close);
    auto *title = whiteLabel(m_topBar, 16, 255, QFont::DemiBold);
    title->setObjectName(QStringLiteral("player-title"));
    // The title is cut to 480 pixels once, here; it is not measured again when the window is
    // resized.
    title->setText(QFontMetrics(title->font()).elidedText(m_options.title, Qt::ElideRight, 480));
    top->addWidget(title, 1);
    // Taking the bar as parent also hands it the ownership of these widgets. They sit in the order
    // given and share the bar's visibility, so an embedded player, whose top bar stays hidden,
    // does not show them.
    for (QWidget *action : std::as_const(m_options.actions)) {
        action->setParent(m_topBar);
        top->addWidget(action);
    }

    m_bottomBar = new ShadeBar(this, false);
    m_bottomBar->setObjectName(QStringLiteral("player-bottom-bar"));
    auto *column = new QVBoxLayout(m_bottomBar);
    column->setContentsMargins(12, 24, 12, 6);
    column->setSpacing(0);
    auto *seekRow = new QHBoxLayout;
    m_positionText = whiteLabel(m_bottomBar, 12, 179);
    m_positionText->setObjectName(QStringLiteral("player-position"));
    m_durationText = whiteLabel(m_bottomBar, 12, 179);
    m_durationText->setObjectName(QStringLiteral("player-duration"));
    for (QLabel *time : {m_positionText, m_durationText}) {
        // Space for five characters is reserved from the start, so the seek bar between the labels
        // does not shift as the digits change in times of that width.
        time->setMinimumWidth(time->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 4);
        time->setAlignment(Qt::AlignCenter);
    }
    m_seekBar = new PlayerSeekBar(m_bottomBar);
    m_seekBar->setObjectName(QStringLiteral("player-seek"));
    m_seekBar->setAccessibleName(tr("Seek"));
    // A focused slider would take the arrow keys for itself; without focus they reach
    // keyPressEvent.
    m_seekBar->setFocusPolicy(Qt::NoFocus);
    connect(m_seekBar, &QSlider::sliderPressed, this, [this] { m_seekBarHeld = true; });
    // While the handle is held, refreshControls leaves its value alone and no seek is sent. The
    // flag is cleared before seekTo, so that the refresh inside it can move the handle again.
    connect(m_seekBar, &QSlider::sliderReleased, this, [this] {
        m_seekBarHeld = false;
        seekTo(std::chrono::milliseconds(m_seekBar->value()));
    });
    seekRow->addWidget(m_positionText);
    seekRow->addWidget(m_seekBar, 1);
    seekRow->addWidget(m_durationText);
    column->addLayout(seekRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    m_playButton = glyphButton(m_bottomBar, Glyph::Play, tr("Play"), QStringLiteral("player-play"));
    connect(m_playButton, &QToolButton::clicked, this, &KestranoPlayer::togglePlay);
    m_muteButton = glyphButton(m_bottomBar, Glyph::Speaker, tr("Mute"), QStringLiteral("player-mute"));
    connect(m_muteButton, &QToolButton::clicked, this, &KestranoPlayer::toggleMute);
    m_speedButton = new QToolButton(m_bottomBar);
    m_speedButton->setObjectName(QStringLiteral("speed-menu"));
    m_speedButton->setToolTip(tr("Speed"));
    m_speedButton->setAccessibleName(tr("Speed"));
    m_speedButton->setFont(AppTheme::font(14, QFont::DemiBold));
    m_speedButton->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; color: white; padding: 4px 8px; }"));
    connect(m_speedButton, &QToolButton::clicked, this, [this] {
        // Stopping the timer keeps the controls up under the open menu, since exec() runs its own
        // event loop in which the timer would still fire.
        m_hideTimer->stop();
        QMenu menu(this);
        makeTall(menu);
        for (double step : PlayerTexts::speedSteps()) {
            QAction *entry = menu.addAction(PlayerTexts::speedLabel(step));
            entry->setCheckable(true);
            entry->setChecked(step == m_speed);
            connect(entry, &QAction::triggered, this, [this, step] { setSpeed(step); });
        }
        // The menu opens upwards: its own height is taken off the button's top edge, as the button
        // sits at the bottom of the picture.
        menu.exec(m_speedButton->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
    });
    auto *quality = glyphButton(m_bottomBar, Glyph::Quality, tr("Quality"), QStringLiteral("quality-menu"));
    connect(quality, &QToolButton::clicked, this, [this, quality] {
        m_hideTimer->stop();
        QMenu menu(this);
        makeTall(menu);
        for (const VideoQuality &entry : std::as_const(m_qualities)) {
            QAction *item = menu.addAction(entry.label);
            item->setCheckable(true);
            item->setChecked(entry.source.location == m_source.location);
            // The source is captured by value, because the action must not depend on the loop's
            // reference. Picking the current entry does nothing. Another one reopens at the
            // present position, or, when no video is ready, with no start, which makes open() look
            // up the saved position.
            connect(item, &QAction::triggered, this, [this, source = entry.source] {
                if (source.location == m_source.location)
                    return;
                m_source = source;
                reopen(isReady() ? std::optional<us>(position()) : std::nullopt);
            });
        }
        menu.exec(quality->mapToGlobal(QPoint(0, -menu.sizeHint().height())));
    });
    m_fullButton =
        glyphButton(m_bottomBar, Glyph::FullScreen, tr("Full screen"), QStringLiteral("player-full-screen"));
    connect(m_fullButton, &QToolButton::clicked, this, &KestranoPlayer::toggleFullScreen);
    // An embedded player has no full screen of its own; toggleFullScreen returns early for it as
    // well, which covers the F key.
    m_fullButton->setVisible(!m_options.embedded);
    buttons->addWidget(m_playButton);
    buttons->addWidget(m_muteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_speedButton);
    buttons->addWidget(quality);
    buttons->addWidget(m_fullButton);
    column->addLayout(buttons);

    m_centrePlay = glyphButton(this, Glyph::PlayCircle, tr("Play"), QStringLiteral("player-centre-play"), 64);
    connect(m_centrePlay, &QToolButton::clicked, this, &KestranoPlayer::togglePlay);

    m_errorBox = new QWidget(this);
    m_errorBox->setObjectName(QStringLiteral("player-error"));
    auto *errorColumn = new QVBoxLayout(m_errorBox);
    errorColumn->setAlignment(Qt::AlignCenter);
    auto *errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(Icons::pixmap(QStringLiteral("error-outline"), 40, kWhite, devicePixelRatioF()));
    errorIcon->setAlignment(Qt::AlignCenter);
    m_errorText = whiteLabel(m_errorBox, 15);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    // A wrapping label could be squeezed into a very narrow column, so it gets a minimum of 48
    // characters' width, up to 360 pixels. With an "x" of 7 pixels that is 336; with one of 8 it
    // would be 384 and is cut to 360.
    m_errorText->setMinimumWidth(
        std::min(360, m_errorText->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48));
    auto makeTextButton = [this](const QString &text, const QString &name) {
        auto *button = new QToolButton(m_errorBox);
        button->setObjectName(name);
        button->setText(text);
        button->setAccessibleName(text);
        button->setFont(AppTheme::font(14, QFont::DemiBold));
        button->setStyleSheet(QStringLiteral(
            "QToolButton { color: white; border: 1px solid rgba(255,255,255,120); border-radius: 16px; "
            "padding: 6px 16px; background: transparent; }"));
        return button;
    };
    auto *retryButton = makeTextButton(tr("Retry"), QStringLiteral("player-retry"));
    connect(retryButton, &QToolButton::clicked, this, &KestranoPlayer::retry);
    m_outsideButton = makeTextButton(tr("Open in another app"), QStringLiteral("player-open-outside"));
    // runOutside calls the function without testing it, so hiding the button is what keeps an
    // empty one from being called.
    m_outsideButton->setVisible(static_cast<bool>(m_options.openOutside));
    connect(m_outsideButton, &QToolButton::clicked, this, [this] {
        runDetached(whileAlive(this, runOutside()), QStringLiteral("player"), QStringLiteral("open outside"));
    });
    errorColumn->addWidget(errorIcon);
    errorColumn->addWidget(m_errorText);
    errorColumn->addWidget(retryButton, 0, Qt::AlignHCenter);
    errorColumn->addWidget(m_outsideButton, 0, Qt::AlignHCenter);

    m_resumeChip = new Pill(this);
    m_resumeChip->setObjectName(QStringLiteral("resume-chip"));
    auto *chipRow = new QHBoxLayout(m_resumeChip);
    chipRow->setContentsMargins(14, 4, 6, 4);
    m_resumeText = whiteLabel(m_resumeChip, 13);
    auto *startOver = new QToolButton(m_resumeChip);
    startOver->setObjectName(QStringLiteral("resume-start-over"));
    startOver->setText(tr("Start over"));
    startOver->setAccessibleName(tr("Start over"));
    startOver->setFont(AppTheme::font(13, QFont::DemiBold));
    startOver->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; background: transparent; padding: 4px 8px; }")
            .arg(colors().accent.lighter(140).name()));
    // The notice is cleared first, so the refresh inside seekTo already hides it. seekTo also
    // passes position zero to the writer, in place of the position that was resumed.
    connect(startOver, &QToolButton::clicked, this, [this] {
        m_resumeTimer->stop();
        m_resumedAt.reset();
        seekTo(0us);
        refreshControls();
    });
    chipRow->addWidget(m_resumeText);
    chipRow->addWidget(startOver);

    // The controls fade in and out; the resume notice and the error do not.
    m_topFade = new WidgetFade(m_topBar, kControlsFadeMs);
    m_bottomFade = new WidgetFade(m_bottomBar, kControlsFadeMs);
    m_centreFade = new WidgetFade(m_centrePlay, kControlsFadeMs);
    // The fades are driven from refreshControls, so the first call has to wait until all three
    // exist.
    refreshControls();
}

// Places the controls by hand, since they overlap the picture instead of sharing a layout with it.
// The bars take the height they ask for. The resume notice ends 96 pixels above the lower edge, to
// stay clear of the bottom bar: in a player 600 high, a notice 32 high starts at 472.
void KestranoPlayer::layoutControls()
{
    const int w = width();
    const int h = height();
    m_topBar->setGeometry(0, 0, w, m_topBar->sizeHint().height());
    const int bottom = m_bottomBar->sizeHint().height();
    m_bottomBar->setGeometry(0, h - bottom, w, bottom);
    m_centrePlay->adjustSize();
    m_centrePlay->move((w - m_centrePlay->width()) / 2, (h - m_centrePlay->height()) / 2);
    m_errorBox->setGeometry(rect().adjusted(24, 0, -24, 0));
    m_resumeChip->adjustSize();
    m_resumeChip->move(12, h - 96 - m_resumeChip->height());
    syncOverlays();
}

// Gives the target and total time on one line and the distance moved below it. A drag from 60 s to
// 45 s shows a minus sign and 15 s; the sign is written apart, so playerTime gets a non-negative
// amount. The text is empty when no drag is on, and syncOverlays hides the label by that.
QString KestranoPlayer::dragLabel() const
{
    if (!m_dragTarget || !m_dragStart)
        return {};
    const us delta = *m_dragTarget - *m_dragStart;
    return PlayerTexts::playerTime(*m_dragTarget) + QStringLiteral(" / ") +
           PlayerTexts::playerTime(duration()) + QLatin1Char('\n') +
           (delta.count() < 0 ? QString(QChar(0x2212)) : QStringLiteral("+")) +
           PlayerTexts::playerTime(us(std::abs(delta.count())));
}

// Shows the sum of the quick taps on one side, such as "+20 s" after the second. A side other than
// Forward reads as minus, so the text means something only while a ripple is showing.
QString KestranoPlayer::rippleLabel() const
{
    return (m_ripple == Ripple::Forward ? QStringLiteral("+") : QString(QChar(0x2212))) +
           QString::number(m_rippleSeconds) + QStringLiteral(" s");
}

void KestranoPlayer::paintRipple(QPainter &painter, const QRectF &box) const
{
    // The panel's inner side is rounded by its own width.
    const bool forward = m_ripple == Ripple::Forward;
    const qreal w = box.width();
    QPainterPath panel;
    // The rounded shape is twice as wide as the box and sticks out past the outer edge; clipping
    // leaves that edge straight. For a forward box 200 wide, the shape covers 0 to 400 and the
    // part from 0 to 200 is painted.
    panel.addRoundedRect(forward ? box.adjusted(0, 0, w, 0) : box.adjusted(-w, 0, 0, 0), w, w);
    QPainterPath clip;
    clip.addRect(box);
    painter.fillPath(panel.intersected(clip), QColor(255, 255, 255, 31));
    const QRectF iconBox(box.center().x() - 16, box.center().y() - 28, 32, 32);
    ViewerGlyphs::paint(&painter, iconBox, forward ? Glyph::FastForward : Glyph::Rewind, kWhite);
    painter.setPen(kWhite);
    painter.setFont(AppTheme::font(14, QFont::DemiBold));
    painter.drawText(QRectF(box.left(), iconBox.bottom() + 4, box.width(), 24), Qt::AlignHCenter,
                     rippleLabel());
}

// Updates what is drawn over the picture without touching the bars. layoutControls ends with it,
// while drags, ripples and media status changes call it directly and so send no stateChanged.
void KestranoPlayer::syncOverlays()
{
    if (!m_gestures)
        return;
    const int w = width();
    const int h = height();
    const bool ready = isReady();
    m_gestures->setGeometry(rect());
    m_gestures->setVisible(ready && !m_error && !m_pip);
    // ready comes first in the test because m_controller can be null while it is false.
    const bool buffering = ready && (m_controller->mediaStatus() == MediaPlayer::BufferingMedia ||
                                     m_controller->mediaStatus() == MediaPlayer::StalledMedia);
    m_buffering->move((w - m_buffering->width()) / 2, (h - m_buffering->height()) / 2);
    m_buffering->setVisible(buffering && !m_error);
    // The ripple stands at the side tapped, 35 % of the width.
    const int panel = int(w * 0.35);
    // In a player 1000 pixels wide the panel is 350 wide and starts at 650 for forward, at 0 for
    // back.
    m_rippleMark->setGeometry(m_ripple == Ripple::Forward ? w - panel : 0, 0, panel, h);
    m_rippleMark->setObjectName(m_ripple == Ripple::Forward ? QStringLiteral("ripple-forward")
                                                            : QStringLiteral("ripple-back"));
    m_rippleMark->setAccessibleName(m_ripple == Ripple::None ? QString() : rippleLabel());
    m_rippleMark->setVisible(m_ripple != Ripple::None);
    m_rippleMark->update();
    // The centre label: centred across and placed at −0.4 between the middle
    // (0) and the top edge (−1), measured over the room the label leaves.
    const QString label = dragLabel();
    m_centreLabel->setAccessibleName(label);
    if (!label.isEmpty()) {
        const QRect text =
            QFontMetrics(AppTheme::font(16)).boundingRect(QRect(0, 0, 400, 100), Qt::AlignCenter, label);
        QRect pill(0, 0, text.width() + 32, text.height() + 20);
        // With a height of 600 and a pill 60 high, 540 pixels are free; half of that, 270, times
        // 0.6 puts the top at 162.
        pill.moveTo((w - pill.width()) / 2, qRound((h - pill.height()) / 2.0 * (1 - 0.4)));
        m_centreLabel->setGeometry(pill);
        m_centreLabel->update();
    }
    m_centreLabel->setVisible(!label.isEmpty());
}

void KestranoPlayer::refreshControls()
{
    const bool ready = isReady();
    const bool failedNow = m_error.has_value();
    // Until the video is ready, and after an error, the controls count as shown whatever the hide
    // timer did. The bottom bar and centre button also need a ready video without error, so during
    // loading only the top bar can appear and its close button stays within reach.
    // Picture-in-picture hides them all.
    const bool shown = (m_controlsVisible || !ready || failedNow) && !m_pip;
    m_topFade->setShown(shown && !m_options.embedded && !m_fullScreen);
    m_bottomFade->setShown(shown && ready && !failedNow);
    m_centreFade->setShown(shown && ready && !failedNow && !isPlaying());
    m_errorBox->setVisible(failedNow);
    if (failedNow)
        m_errorText->setText(*m_error);
    m_resumeChip->setVisible(m_resumedAt.has_value() && !m_pip);
    if (m_resumedAt)
        m_resumeText->setText(tr("Resumed at ") + PlayerTexts::playerTime(*m_resumedAt) +
                              QStringLiteral(" ·"));

    const bool playing = isPlaying();
    m_playButton->setIcon(ViewerGlyphs::icon(playing ? Glyph::Pause : Glyph::Play, kWhite));
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    m_playButton->setAccessibleName(m_playButton->toolTip());
    const bool muted = m_volume == 0;
    m_muteButton->setIcon(ViewerGlyphs::icon(muted ? Glyph::SpeakerOff : Glyph::Speaker, kWhite));
    m_muteButton->setToolTip(muted ? tr("Unmute") : tr("Mute"));
    m_muteButton->setAccessibleName(m_muteButton->toolTip());
    m_speedButton->setText(PlayerTexts::speedLabel(m_speed));
    m_fullButton->setIcon(
        ViewerGlyphs::icon(m_fullScreen ? Glyph::ExitFullScreen : Glyph::FullScreen, kWhite));
    m_fullButton->setToolTip(m_fullScreen ? tr("Exit full screen") : tr("Full screen"));
    m_fullButton->setAccessibleName(m_fullButton->toolTip());
    if (ready) {
        const qint64 total = std::chrono::duration_cast<std::chrono::milliseconds>(duration()).count();
        // The range is set before the value, because a slider clamps its value to the range it has
        // at that moment. Both are milliseconds cut to what an int can hold.
        m_seekBar->setRange(0, int(std::min<qint64>(total, INT_MAX)));
        m_seekBar->setBuffered(int(std::min<qint64>(m_controller->bufferedPosition(), INT_MAX)));
        if (!m_seekBarHeld)
            m_seekBar->setValue(
                int(std::chrono::duration_cast<std::chrono::milliseconds>(position()).count()));
        m_positionText->setText(PlayerTexts::playerTime(position()));
        m_durationText->setText(PlayerTexts::playerTime(duration()));
    }
    layoutControls();
    update();
    // This is sent on every refresh, position updates included, even if nothing else changed. A
    // listener that calls back into something that refreshes, such as setVolume, would recurse.
    emit stateChanged();
}

// --- opening ----------------------------------------------------------------------------

MediaPlayer *KestranoPlayer::makeController()
{
    auto *controller = MediaEngine::get().newPlayer(MediaPlayer::Sound | MediaPlayer::Pictures, this);
    // The handlers compare the controller they were made for with the current one, so a late
    // signal from a replaced engine player changes nothing.
    connect(controller, &MediaPlayer::videoFrameChanged, this, [this, controller](const QImage &frame) {
        if (controller != m_controller)
            return;
        m_frame = frame;
        update();
    });
    connect(controller, &MediaPlayer::playbackStateChanged, this, [this, controller] {
        if (controller == m_controller)
            changed();
    });
    for (auto moved : {&MediaPlayer::positionChanged, &MediaPlayer::bufferedPositionChanged})
        connect(controller, moved, this, [this, controller] {
            if (controller == m_controller)
                changed();
        });
    connect(controller, &MediaPlayer::errorOccurred, this, [this, controller] {
        // An error during opening is left to the gate in open(), which leads to failed(). Only
        // after m_initialised is set does it count as a break in playback, reported by changed().
        if (controller == m_controller && m_initialised)
            changed();
    });
    connect(controller, &MediaPlayer::mediaStatusChanged, this, [this, controller] {
        if (controller == m_controller)
            syncOverlays();
    });
    return controller;
}

void KestranoPlayer::dropController()
{
    if (!m_controller)
        return;
    // m_controller is cleared before the old player is touched, so code run by stop() already
    // finds this player not ready. deleteLater lets a signal of the old player that is still being
    // delivered finish first.
    MediaPlayer *old = m_controller;
    m_controller = nullptr;
    m_initialised = false;
    // Neither the engine nor its pictures may call back once dropped.
    old->disconnect(this);
    old->stop();
    old->deleteLater();
}

// Runs one opening from a new controller to playback. A given start is used as it is and skips the
// lookup of the saved position; without one, m_sync is asked. While it waits, the player can be
// destroyed or reopened, so after its waits it goes on only if self is alive and its controller is
// still the current one.
QCoro::Task<> KestranoPlayer::open(std::optional<us> start)
{
    QPointer<KestranoPlayer> self(this);
    MediaPlayer *controller = makeController();
    m_controller = controller;
    m_initialised = false;
    m_error.reset();
    m_frame = QImage();
    m_opened = true;
    refreshControls();

    // The resume lookup runs while the engine opens the video.
    auto lookupDone = gate();
    // The result lives in shared memory because the lookup may finish after open() has stopped
    // waiting for it, or has ended.
    auto lookup = std::make_shared<std::optional<us>>();
    if (!start) {
        // The lambda captures nothing and takes all it needs as parameters. Those are copied into
        // the coroutine's frame, whereas captures would die with the lambda object while the
        // coroutine is still suspended.
        auto find = [](QPointer<KestranoPlayer> player, std::shared_ptr<std::optional<us>> into,
                       std::shared_ptr<OneShot> done) -> QCoro::Task<> {
            try {
                if (player)
                    *into = co_await player->m_sync.resumePosition();
            } catch (...) {
                // A failed lookup counts as no saved position. The gate is fired either way, so
                // open() does not sit out the time limit for nothing.
                into->reset();
            }
            done->fire();
        };
        runDetached(find(self, lookup, lookupDone), QStringLiteral("player"), QStringLiteral("resume"));
    }

    auto initialised = gate();
    auto okay = std::make_shared<bool>(false);
    // These connections are made before setSource, so no early status is missed. Only a ready
    // status sets okay; invalid media, an error or the time limit below wakes the wait with okay
    // still false, which open() treats as a failure. The gate is the context object, so the
    // connections end with it.
    connect(controller, &MediaPlayer::mediaStatusChanged, initialised.get(),
            [initialised, okay](MediaPlayer::MediaStatus status) {
                if (status == MediaPlayer::InvalidMedia) {
                    initialised->fire();
                } else if (statusReady(status)) {
                    *okay = true;
                    initialised->fire();
                }
            });
    connect(controller, &MediaPlayer::errorOccurred, initialised.get(),
            [initialised] { initialised->fire(); });
    // Limited sources that give no answer within the time count as failed. For others the wait
    // lasts until the engine reports something.
    if (m_source.limited())
        QTimer::singleShot(kFileOpenLimitMs, initialised.get(), [initialised] { initialised->fire(); });
    controller->setVolume(float(m_volume));
    controller->setSource(m_source.url());
    co_await initialised->wait();
    if (!self || m_controller != controller)
        co_return;
    if (!*okay) {
        co_await failed();
        co_return;
    }
    // From here isReady() is true: keys and buttons act on the controller, and engine errors are
    // handled by changed() instead of the gate.
    m_initialised = true;

    // The lookup gets a limited extra time once the video is open. If it misses that, playback
    // starts from the beginning and a later result is ignored, so the picture never jumps after it
    // has started.
    if (!start && !lookupDone->isFired()) {
        QTimer::singleShot(kResumeWaitMs, lookupDone.get(), [lookupDone] { lookupDone->fire(); });
        co_await lookupDone->wait();
        if (!self || m_controller != controller)
            co_return;
    }
    // A stream may learn its duration only after it opened; resuming needs it.
    if (!start && *lookup && duration().count() <= 0) {
        auto known = gate();
        connect(controller, &MediaPlayer::durationChanged, known.get(), [known](qint64 ms) {
            if (ms > 0)
                known->fire();
        });
        // When the limit passes without a duration, the opening goes on and worthResuming judges
        // with the duration known by then.
        QTimer::singleShot(kResumeWaitMs, known.get(), [known] { known->fire(); });
        co_await known->wait();
        if (!self || m_controller != controller)
            co_return;
    }
    // A start handed in, as after a change of quality, is applied without the resume notice; that
    // belongs to positions found by the lookup.
    if (start) {
        controller->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(*start).count());
    } else if (*lookup && VideoPositions::worthResuming(**lookup, duration())) {
        controller->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(**lookup).count());
        showResumed(**lookup);
    }
    // Speed and volume belong to the player and outlast its controllers, so a new controller has
    // to be given both: the volume before the source is set, the speed here.
    if (m_speed != 1.0)
        controller->setPlaybackRate(m_speed);
    controller->play();
    scheduleHide();
    refreshControls();
}

// Opens whatever m_source holds now, so callers change the source first. Dropping the controller
// is what tells an open() still waiting that it has been replaced.
void KestranoPlayer::reopen(std::optional<us> start)
{
    dropController();
    runDetached(whileAlive(this, open(start)), QStringLiteral("player"), QStringLiteral("reopen"));
}

QCoro::Task<> KestranoPlayer::failed()
{
    QPointer<KestranoPlayer> self(this);
    // A network address that failed may have run out, so it is fetched again once. m_refreshed
    // stays set, which sends a second failure to the error box instead of round in a loop.
    if (m_source.kind == VideoSource::Kind::Network && m_source.refresh && !m_refreshed) {
        m_refreshed = true;
        // The function is copied because m_source can be replaced during the wait, and because the
        // new source needs it again.
        const VideoSource::Refresh refresh = m_source.refresh;
        std::optional<QString> fresh;
        try {
            fresh = co_await refresh();
        } catch (...) {
        }
        if (!self)
            co_return;
        if (fresh) {
            m_source = VideoSource::network(*fresh, refresh);
            reopen(std::nullopt);
            co_return;
        }
    }
    if (!self)
        co_return;
    // Without a controller isReady() is false, so the error box stands alone, without the bottom
    // bar or centre button. A later retry then has no position to return to and relies on the
    // saved one.
    dropController();
    if (!m_options.openOutside) {
        m_error = tr("This video couldn't be played.");
        refreshControls();
        co_return;
    }
    // Another person's file goes to another application only when the
    // user asks: the button offers it.
    m_error = tr("Couldn't play this video here.");
    refreshControls();
}

QCoro::Task<> KestranoPlayer::runOutside()
{
    QPointer<KestranoPlayer> self(this);
    QString answer;
    // Whatever the function answers becomes the text of the error box, whether or not another
    // application opened the video; an exception gets a text of its own. The box, with its retry
    // button, stays up.
    try {
        answer = co_await m_options.openOutside();
    } catch (...) {
        answer = tr("No app on this device can play this video.");
    }
    if (!self)
        co_return;
    m_error = answer;
    refreshControls();
}

void KestranoPlayer::retry()
{
    // The position is read now, before reopen() drops the controller. It is known after playback
    // broke off, when the controller is still there, but not after a failed opening.
    const std::optional<us> at = isReady() ? std::optional<us>(position()) : std::nullopt;
    // Like the lookup in open(), the lambda has no captures that could die during the wait. The
    // task starts at once, so self is alive on its first line and needs testing only after
    // refresh().
    auto run = [](QPointer<KestranoPlayer> self, std::optional<us> at) -> QCoro::Task<> {
        if (self->m_source.kind == VideoSource::Kind::Network && self->m_source.refresh) {
            const VideoSource::Refresh refresh = self->m_source.refresh;
            std::optional<QString> fresh;
            try {
                fresh = co_await refresh();
            } catch (...) {
            }
            if (!self)
                co_return;
            if (fresh)
                self->m_source = VideoSource::network(*fresh, refresh);
        }
        // The fresh address has just been asked for here, so failed() should not ask again if this
        // opening fails too.
        self->m_refreshed = true;
        // Position zero is passed on as no start, so that the saved position is looked up instead
        // of forcing the beginning.
        self->reopen(at && at->count() > 0 ? at : std::nullopt);
    };
    runDetached(run(QPointer<KestranoPlayer>(this), at), QStringLiteral("player"), QStringLiteral("retry"));
}

// Handles state, position, buffer and error signals of the current controller alike, so it runs
// many times a second of playback in some engines' rhythm and must stay cheap.
void KestranoPlayer::changed()
{
    if (!m_controller)
        return;
    // The controller is kept after such an error, so that retry() can still read the position.
    // Testing m_error reports it once instead of on each later signal.
    if (m_initialised && m_controller->error() != MediaPlayer::NoError && !m_error) {
        m_error = tr("Playback stopped. Check your connection.");
        refreshControls();
        return;
    }
    const bool playing = isPlaying();
    // m_wasPlaying tells the moment playback stops from other signals that arrive while paused. At
    // that moment the position is flushed at once and the controls come back, with the hide timer
    // stopped so that they stay.
    if (playing) {
        m_writer.tick(position(), duration());
    } else if (m_wasPlaying) {
        m_writer.flush(position(), duration());
        m_writer.resetClock();
        m_hideTimer->stop();
        m_controlsVisible = true;
    }
    m_wasPlaying = playing;
    refreshControls();
}

// --- operations -------------------------------------------------------------------------

bool KestranoPlayer::isReady() const
{
    // A controller exists while a video is still opening, so its presence alone is not enough;
    // m_initialised is set once the engine has loaded the source.
    return m_controller && m_initialised;
}

bool KestranoPlayer::isPlaying() const
{
    return isReady() && m_controller->playbackState() == MediaPlayer::PlayingState;
}

KestranoPlayer::us KestranoPlayer::position() const
{
    // The engine counts in milliseconds and the player in microseconds. Zero also stands for no
    // controller, so callers that must tell the two apart test isReady() first.
    return m_controller ? us(m_controller->position() * 1000) : 0us;
}

KestranoPlayer::us KestranoPlayer::duration() const
{
    return m_controller ? us(m_controller->duration() * 1000) : 0us;
}

void KestranoPlayer::togglePlay()
{
    if (!isReady())
        return;
    if (isPlaying()) {
        m_controller->pause();
        return;
    }
    // Pressing play at the end starts over; otherwise the engine would be asked to play on from
    // the last position, with nothing left to show.
    if (m_controller->mediaStatus() == MediaPlayer::EndOfMedia || position() >= duration())
        m_controller->setPosition(0);
    m_controller->play();
    scheduleHide();
}

void KestranoPlayer::pause()
{
    if (m_controller)
        m_controller->pause();
}

void KestranoPlayer::seekBy(us amount)
{
    if (isReady())
        seekTo(position() + amount);
}

void KestranoPlayer::seekTo(us target)
{
    if (!isReady())
        return;
    // Targets outside the video are pulled to its ends: ten seconds back from 4 s gives 0. The
    // clamped target goes to the writer, rather than position(), because the engine may not report
    // the new place yet.
    const us clamped = std::clamp(target, 0us, duration());
    m_controller->setPosition(std::chrono::duration_cast<std::chrono::milliseconds>(clamped).count());
    m_writer.flush(clamped, duration());
    refreshControls();
}

void KestranoPlayer::setSpeed(double speed)
{
    // The speed is kept even when there is no controller to take it; open() applies it to the next
    // one.
    m_speed = speed;
    refreshControls();
    if (m_controller)
        m_controller->setPlaybackRate(speed);
}

void KestranoPlayer::setVolume(double volume)
{
    // Steps beyond the ends stop there, so 0.95 plus 0.1 gives 1.0. A value set while no
    // controller exists is used by the next opening.
    m_volume = std::clamp(volume, 0.0, 1.0);
    refreshControls();
    if (m_controller)
        m_controller->setVolume(float(m_volume));
}

void KestranoPlayer::toggleMute()
{
    // Mute is simply a volume of zero, with no flag of its own, so turning the volume down to zero
    // also shows as muted. Unmuting brings back the volume kept at the last mute, or full volume
    // if that was zero.
    if (m_volume != 0) {
        m_volumeBeforeMute = m_volume;
        setVolume(0);
    } else {
        setVolume(m_volumeBeforeMute == 0 ? 1.0 : m_volumeBeforeMute);
    }
}

void KestranoPlayer::toggleFullScreen()
{
    if (m_options.embedded)
        return;
    QWidget *frame = window();
    const bool wanted = !m_fullScreen;
    // Remembered so that the destructor can take the window out of full screen if the player goes
    // away while still in it.
    m_madeFullScreen = wanted;
    // The flag follows what the window really does (see followWindowState);
    // the request only asks for it.
    frame->setWindowState(wanted ? frame->windowState() | Qt::WindowFullScreen
                                 : frame->windowState() & ~Qt::WindowFullScreen);
    followWindowState();
}

void KestranoPlayer::followWindowState()
{
    const bool full = window()->windowState().testFlag(Qt::WindowFullScreen);
    if (full == m_fullScreen)
        return;
    m_fullScreen = full;
    // This also runs when the window left full screen without the player's doing; the destructor
    // then has nothing to undo.
    if (!full)
        m_madeFullScreen = false;
    refreshControls();
}

// Works in two steps: in full screen the first call only leaves it, and the next one asks to be
// closed. An embedded player does neither.
void KestranoPlayer::close()
{
    if (m_fullScreen)
        toggleFullScreen();
    else if (!m_options.embedded)
        emit closeRequested();
}

void KestranoPlayer::showControls()
{
    m_controlsVisible = true;
    refreshControls();
    scheduleHide();
}

void KestranoPlayer::scheduleHide()
{
    // Starting a running timer begins its time again, so each call pushes the hiding back.
    m_hideTimer->start(kHideAfterMs);
}

void KestranoPlayer::showResumed(us position)
{
    m_resumeTimer->stop();
    m_resumedAt = position;
    m_resumeTimer->start(kResumeChipMs);
    refreshControls();
}

void KestranoPlayer::doubleTap(qreal x)
{
    if (!isReady())
        return;
    const bool forward = x > width() / 2.0;
    const Ripple side = forward ? Ripple::Forward : Ripple::Back;
    m_rippleTimer->stop();
    // Another double tap on the same side while the ripple still shows adds to the label: 10, 20,
    // 30. A change of side starts again at 10. The seek itself is 10 seconds per double tap; only
    // the label adds up.
    m_rippleSeconds = m_ripple == side ? m_rippleSeconds + 10 : 10;
    m_ripple = side;
    seekBy(forward ? 10s : -10s);
    m_rippleTimer->start(700);
    syncOverlays();
}

void KestranoPlayer::dragSeek(qreal distance)
{
    if (!isReady() || !m_dragStart || width() <= 0)
        return;
    // Dragging 200 pixels in a player 800 wide moves a ten-minute video by a quarter of 120 s,
    // which is 30 s; a 40-second video moves 10 s. The distance counts from where the drag began,
    // so dragging back returns to the start. The engine is not asked to seek until the release.
    const qint64 span = std::min<qint64>(kDragSpanUs, duration().count());
    const qint64 target = m_dragStart->count() + qint64(double(span) * distance / width());
    m_dragTarget = std::clamp(us(target), 0us, duration());
    syncOverlays();
}

// --- events -----------------------------------------------------------------------------

void KestranoPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The player may be shown in a different window than before, so the filter moves from the old
    // one to the new. The window's present state is read afterwards, since it may already be full
    // screen.
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    followWindowState();
    setFocus(Qt::OtherFocusReason);
}

bool KestranoPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // The gesture layer's taps and drags are the player's own.
    if (watched == m_gestures) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            mousePressEvent(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseMove:
            mouseMoveEvent(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        case QEvent::MouseButtonDblClick:
            mouseDoubleClickEvent(static_cast<QMouseEvent *>(event));
            return true;
        default:
            break;
        }
    }
    // The window's event is only observed here; it is not swallowed and still reaches the window.
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        followWindowState();
    return QWidget::eventFilter(watched, event);
}

void KestranoPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void KestranoPlayer::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // "<" and ">" are characters, typed with or without Shift.
    if (event->text() == QLatin1String("<")) {
        setSpeed(PlayerTexts::stepSpeed(m_speed, -1));
        return;
    }
    if (event->text() == QLatin1String(">")) {
        setSpeed(PlayerTexts::stepSpeed(m_speed, +1));
        return;
    }
    if (mods & Qt::ShiftModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_K:
        togglePlay();
        return;
    case Qt::Key_J:
        seekBy(-10s);
        return;
    case Qt::Key_L:
        seekBy(10s);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // In the gallery the arrow keys, and Escape below, are left to the base class, which
        // ignores the event so that it travels on to the parent widget.
        if (m_options.embedded)
            break;
        seekBy(event->key() == Qt::Key_Left ? -5s : 5s);
        return;
    case Qt::Key_Up:
        setVolume(m_volume + 0.1);
        return;
    case Qt::Key_Down:
        setVolume(m_volume - 0.1);
        return;
    case Qt::Key_F:
        toggleFullScreen();
        return;
    case Qt::Key_M:
        toggleMute();
        return;
    case Qt::Key_Escape:
        if (m_options.embedded)
            break;
        close();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void KestranoPlayer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isReady() || m_error || m_pip)
        return QWidget::mousePressEvent(event);
    // A set m_pressAt marks a press the player accepted; moves and releases without it are not
    // treated as gestures.
    m_pressAt = event->position();
    m_dragging = false;
}

void KestranoPlayer::mouseMoveEvent(QMouseEvent *event)
{
    // An embedded player does not seek by dragging, but the press is kept, so its release still
    // counts as a tap.
    if (!m_pressAt || m_options.embedded)
        return;
    const qreal dx = event->position().x() - m_pressAt->x();
    // Small movements stay a tap. Once past the threshold it remains a drag, even if the pointer
    // comes back, and the position at that moment becomes the fixed start.
    if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
        m_dragging = true;
        m_dragStart = position();
        m_dragDistance = 0;
    }
    if (m_dragging) {
        m_dragDistance = dx;
        dragSeek(m_dragDistance);
    }
}

void KestranoPlayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressAt)
        return QWidget::mouseReleaseEvent(event);
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        // The target is copied because the drag's members are cleared before the seek, which takes
        // the centre label away first.
        const std::optional<us> target = m_dragTarget;
        m_dragDistance = 0;
        m_dragStart.reset();
        m_dragTarget.reset();
        syncOverlays();
        if (target)
            seekTo(*target);
        return;
    }
    // A lone tap waits out the double-click time, so a double tap does not
    // also toggle the controls.
    if (!m_tapTimer->isActive())
        m_tapTimer->start();
}

void KestranoPlayer::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_tapTimer->stop();
    // The release that ends the double click then finds no press and does not start the tap timer
    // again.
    m_pressAt.reset();
    if (!isReady() || m_error || m_pip)
        return;
    doubleTap(event->position().x());
}

void KestranoPlayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_error && isReady() && !m_frame.isNull()) {
        // The frame keeps its shape and is centred over the black: 1920 by 1080 in a player of 800
        // by 600 becomes 800 by 450, with 75 black pixels above and below. open() clears m_frame,
        // so a picture from the previous source does not show.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect box(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(box, m_frame);
    }
    // Before the video is ready: its spinner. Buffering, the ripple and the
    // seek label are drawn by their own widgets above.
    if (!m_error && !isReady())
        ViewerGlyphs::paintSpinner(&painter, QRectF(rect()).center(), 18, kWhite, this);
}
