/*
 * Runs the page that records a round video clip and hands it to the coroutine waiting in record().
 * The constructor opens a camera preview; a long press runs start(), which closes the preview and
 * lets a MediaRecorder take over, and the release or the time limit runs finish(). A kept clip
 * leaves through end(), which emits done and schedules the page for deletion, while a cancelled or
 * failed one brings the preview back. A valid m_startedAt means recording, m_busy means the file
 * is being finished, and handlers compare m_recorder with their own recorder to ignore a stale
 * one.
 */
#include "features/recorder/RoundVideoRecorderScreen.h"

#include "AppScope.h"
#include "core/Log.h"
#include "features/recorder/PressGesture.h"
#include "features/viewers/ViewerBar.h"
#include "services/calls/CallEngine.h"
#include "services/media/FilesInUse.h"
#include "services/media/PrivateTempFile.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QFileInfo>
#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace RoundVideoRecorderScreenLocal {

const QString kNoCamera = QStringLiteral("Can't open the camera. Check that Kestrano may use it.");
const QString kNoMicrophone = QStringLiteral("Recording needs the microphone.");
const QString kNotStarted = QStringLiteral("Couldn't start recording.");
const QString kNotSaved = QStringLiteral("Couldn't save the video. Try again.");
constexpr int kSide = 384;
constexpr int kIdleButton = 72;
constexpr int kRecordingButton = 84;
constexpr int kResizeMs = 150;
constexpr int kOpeningSpinner = 36;

// Whole seconds are cut, not rounded, and padded to two digits: 5900 ms gives "0:05" and 75400 ms
// gives "1:15".
QString clockOf(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace RoundVideoRecorderScreenLocal

RoundVideoRecorderScreen::RoundVideoRecorderScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("round-video-recorder"));
    // paintEvent() fills the whole rectangle with black, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 32);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    // The viewers' white-on-dark button: the style's own focus panel would be
    // a white square on this black page.
    m_close = ViewerBar::whiteButton(this, Icons::icon(QStringLiteral("close"), Qt::white),
                                     QStringLiteral("Close"), QStringLiteral("round-close"));
    connect(m_close, &QToolButton::clicked, this, &RoundVideoRecorderScreen::close);
    m_title = new QLabel(QStringLiteral("Video message"), this);
    m_title->setObjectName(QStringLiteral("round-title"));
    m_title->setFont(AppTheme::font(17, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    bar->addWidget(m_close);
    bar->addSpacing(8);
    bar->addWidget(m_title, 1);
    column->addLayout(bar);
    column->addStretch(1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("round-status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(AppTheme::font(14));
    m_status->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    // The circle sits above the status line and follows it.
    m_status->installEventFilter(this);
    column->addWidget(m_status);
    column->addSpacing(16);
    m_record = new QToolButton(this);
    m_record->setObjectName(QStringLiteral("round-record"));
    m_record->setAccessibleName(QStringLiteral("Hold to record a video message"));
    m_record->setIconSize(QSize(32, 32));
    column->addWidget(m_record, 0, Qt::AlignHCenter);
    m_recordSize = new QVariantAnimation(this);
    m_recordSize->setDuration(RoundVideoRecorderScreenLocal::kResizeMs);
    m_recordSize->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_recordSize, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &side) { resizeRecord(side.toInt()); });
    // Sets the idle size directly, so the first refresh() finds the button already at its target
    // and starts no animation.
    resizeRecord(RoundVideoRecorderScreenLocal::kIdleButton);
    m_opening = new ProgressIndicator(this);
    m_opening->setObjectName(QStringLiteral("round-opening"));
    m_opening->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    m_opening->setColor(Qt::white);
    m_opening->setFixedSize(RoundVideoRecorderScreenLocal::kOpeningSpinner,
                            RoundVideoRecorderScreenLocal::kOpeningSpinner);
    m_errorText = new QLabel(this);
    m_errorText->setObjectName(QStringLiteral("round-error"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setFont(AppTheme::font(14));
    m_errorText->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));
    m_errorText->hide();
    m_press = new PressGesture(m_record);
    connect(m_press, &PressGesture::began, this, &RoundVideoRecorderScreen::pressBegan);
    connect(m_press, &PressGesture::moved, this, &RoundVideoRecorderScreen::pressMoved);
    connect(m_press, &PressGesture::ended, this, &RoundVideoRecorderScreen::pressEnded);
    m_ticker.setInterval(100);
    // Each tick moves the clock and the progress arc. At kLongestMs the recording ends just as a
    // release would end it, so a clip still armed for cancelling is thrown away. The real release
    // that follows finds the page busy or no longer recording and does nothing.
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        if (m_startedAt.msecsTo(QDateTime::currentDateTimeUtc()) >= kLongestMs)
            finish();
        else
            refresh();
    });
    refresh();
    openCamera();
}

RoundVideoRecorderScreen::~RoundVideoRecorderScreen()
{
    m_ticker.stop();
    if (recording() || m_busy)
        discard();
    closeCamera();
}

// Rounds to the nearest second but never below one: 1499 ms gives 1, 1500 ms gives 2, and 400 ms
// would round to 0 and is raised to 1.
int RoundVideoRecorderScreen::secondsOf(qint64 elapsedMs)
{
    return std::max(1, int(std::lround(double(elapsedMs) / 1000.0)));
}

QCoro::Task<std::optional<RecordedRound>> RoundVideoRecorderScreen::record(QWidget *host)
{
    QWidget *window = host->window();
    // The page is a child of the window and is not deleted here: end() calls deleteLater() on it
    // before it emits done.
    auto *page = new RoundVideoRecorderScreen(window);
    page->setGeometry(window->rect());
    page->show();
    page->raise();
    page->setFocus();
    const std::optional<RecordedRound> clip = co_await qCoro(page, &RoundVideoRecorderScreen::done);
    co_return clip;
}

void RoundVideoRecorderScreen::openCamera()
{
    // The preview: the default camera alone, as the recording asks for it.
    try {
        m_stream = CallEngine::get().userMedia(QJsonObject{
            {QStringLiteral("audio"), false},
            {QStringLiteral("video"),
             QJsonObject{{QStringLiteral("width"), QJsonObject{{QStringLiteral("ideal"), 640}}},
                         {QStringLiteral("height"), QJsonObject{{QStringLiteral("ideal"), 480}}}}}});
    } catch (const std::exception &error) {
        logLine(QStringLiteral("round video"), QStringLiteral("camera not opened"),
                QString::fromUtf8(error.what()));
        m_stream.reset();
        fail(RoundVideoRecorderScreenLocal::kNoCamera);
        return;
    }
    for (const std::shared_ptr<MediaTrack> &track : m_stream->tracksOf(MediaKind::Video)) {
        connect(track.get(), &MediaTrack::image, this, &RoundVideoRecorderScreen::showFrame);
        // A track that ends matters only while the preview is in use. During a recording the
        // recorder's own signals report a lost device.
        connect(track.get(), &MediaTrack::ended, this, [this] {
            if (!recording() && !m_busy && !m_ended)
                fail(RoundVideoRecorderScreenLocal::kNoCamera);
        });
        track->setImagesWanted(true);
    }
    refresh();
}

void RoundVideoRecorderScreen::closeCamera()
{
    if (!m_stream)
        return;
    // Disconnected before the release, so that closing the preview on purpose cannot reach the
    // ended handler and be shown as a camera failure.
    for (const std::shared_ptr<MediaTrack> &track : m_stream->tracks())
        track->disconnect(this);
    m_stream->release();
    m_stream.reset();
}

void RoundVideoRecorderScreen::pressBegan()
{
    // A press counts only with an open preview, so holding the button after the camera failed to
    // open does nothing.
    if (!m_stream || recording() || m_busy)
        return;
    start();
}

void RoundVideoRecorderScreen::pressMoved(QPoint offset)
{
    if (!recording() || m_busy)
        return;
    // Arms strictly beyond kCancelSlide: an offset of -100 does not arm, -101 does. Sliding back
    // to the right disarms again. Moves come often, so the page is refreshed only when the state
    // flips.
    const bool armed = offset.x() < -kCancelSlide;
    if (armed != m_armed) {
        m_armed = armed;
        refresh();
    }
}

void RoundVideoRecorderScreen::pressEnded()
{
    if (recording() && !m_busy)
        finish();
}

// Starts a recording in an order that keeps failures cheap: the microphone check and the file
// reservation come before the preview is given up, so if either fails the camera picture simply
// goes on.
void RoundVideoRecorderScreen::start()
{
    // Without a microphone nothing starts, and the camera stays open.
    if (!CallEngine::get().microphoneAvailable()) {
        fail(RoundVideoRecorderScreenLocal::kNoMicrophone);
        return;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    try {
        const auto reserved = PrivateTempFile::reserve(
            QStringLiteral("round_%1.mp4").arg(now.toMSecsSinceEpoch()), QStringLiteral("round"));
        m_folder = reserved.folder;
        m_path = reserved.file;
        m_fileInUse = FilesInUse::hold(m_path);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("round video"), QStringLiteral("no folder"), QString::fromUtf8(error.what()));
        fail(RoundVideoRecorderScreenLocal::kNotStarted);
        return;
    }
    // The recording takes the camera over from the preview and shows its own.
    closeCamera();
    RecordingSettings settings;
    settings.kind = RecordingSettings::Kind::RoundVideo;
    settings.path = m_path;
    settings.side = RoundVideoRecorderScreenLocal::kSide;
    MediaRecorder *recorder = CallEngine::get().newRecorder(settings, this);
    m_recorder = recorder;
    connect(recorder, &MediaRecorder::frame, this, &RoundVideoRecorderScreen::showFrame);
    // An empty error means the recorder opened well. On a real error discard() comes first: it
    // ends the recording state and aborts the recorder before openCamera() asks for the camera
    // again.
    connect(recorder, &MediaRecorder::opened, this, [this, recorder](const QString &error) {
        if (error.isEmpty() || m_recorder != recorder)
            return;
        logLine(QStringLiteral("round video"), QStringLiteral("recording not started"), error);
        discard();
        fail(RoundVideoRecorderScreenLocal::kNotStarted);
        openCamera();
    });
    // Connected before the handler that finish() adds, so it runs first and, seeing m_busy still
    // set, leaves a requested stop to that one.
    connect(recorder, &MediaRecorder::finished, this, [this, recorder](const QString &error) {
        // A device lost mid-way (a finish of our own is taken in finish()):
        // nothing half-written stays.
        if (m_recorder != recorder || m_busy)
            return;
        logLine(QStringLiteral("round video"), QStringLiteral("recording lost"), error);
        discard();
        fail(RoundVideoRecorderScreenLocal::kNotStarted);
        openCamera();
    });
    // From here recording() is true, although the recorder has not yet reported that it opened.
    // The clip's length is measured from this moment.
    m_startedAt = QDateTime::currentDateTimeUtc();
    m_armed = false;
    recorder->start();
    m_ticker.start();
    refresh();
}

void RoundVideoRecorderScreen::finish()
{
    if (!recording() || m_busy)
        return;
    // Taken before the recorder is stopped, so the time needed to complete the file does not count
    // towards the clip's length.
    const qint64 elapsed = m_startedAt.msecsTo(QDateTime::currentDateTimeUtc());
    m_ticker.stop();
    // An armed release is dropped whatever its length. An unarmed one is dropped at 799 ms and
    // kept from 800 ms on.
    if (!shouldSend(m_armed, elapsed)) {
        discard();
        m_armed = false;
        openCamera();
        refresh();
        return;
    }
    // Blocks further presses, moves and a second finish() until the recorder reports back.
    // m_startedAt stays valid meanwhile, so recording() is still true.
    m_busy = true;
    refresh();
    MediaRecorder *recorder = m_recorder;
    // The handler works on copies because it clears m_path and m_folder before it uses the paths.
    const QString path = m_path;
    const QString folder = m_folder;
    connect(recorder, &MediaRecorder::finished, this,
            [this, recorder, path, folder, elapsed](const QString &error) {
                if (m_recorder != recorder)
                    return;
                // Held until whoever takes the clip has queued it.
                const FilesInUse::Lease handedOn = std::move(m_fileInUse);
                // The page's recording state is emptied before the result is looked at. Otherwise
                // end() would still see a recording and call discard(), which deletes the folder
                // of the clip being handed over.
                m_recorder = nullptr;
                recorder->deleteLater();
                m_startedAt = QDateTime();
                m_busy = false;
                m_path.clear();
                m_folder.clear();
                // QFileInfo reports size 0 for a missing file too, so this catches both an empty
                // clip and one that was never written.
                if (!error.isEmpty() || QFileInfo(path).size() == 0) {
                    logLine(QStringLiteral("round video"), QStringLiteral("clip not saved"), error);
                    PrivateTempFile::remove(folder);
                    fail(RoundVideoRecorderScreenLocal::kNotSaved);
                    openCamera();
                    return;
                }
                end(RecordedRound{path, folder, secondsOf(elapsed)});
            });
    recorder->stop();
}

// Drops the current recording together with its folder and returns the members to idle, without
// touching the camera or the display; callers reopen the preview or refresh as needed.
void RoundVideoRecorderScreen::discard()
{
    m_ticker.stop();
    if (MediaRecorder *recorder = m_recorder) {
        // The pointer is cleared and the connections are cut before abort(), so nothing the
        // recorder emits while aborting comes back into this page. Deletion is deferred because
        // this can run inside one of the recorder's own signals.
        m_recorder = nullptr;
        recorder->disconnect(this);
        recorder->abort();
        recorder->deleteLater();
    }
    PrivateTempFile::remove(m_folder);
    m_folder.clear();
    m_path.clear();
    m_fileInUse.reset();
    m_startedAt = QDateTime();
    m_busy = false;
}

void RoundVideoRecorderScreen::close()
{
    end(std::nullopt);
}

void RoundVideoRecorderScreen::end(const std::optional<RecordedRound> &clip)
{
    // Lets only the first call through, so done is emitted once even if the page is closed again
    // before its deferred deletion.
    if (std::exchange(m_ended, true))
        return;
    m_ticker.stop();
    // Closing in the middle of a recording or a save throws the clip away. After a finished clip
    // both flags are already clear and its file is left alone.
    if (recording() || m_busy)
        discard();
    closeCamera();
    hide();
    deleteLater();
    emit done(clip);
}

void RoundVideoRecorderScreen::fail(const QString &text)
{
    // The first error stays until the page closes.
    if (!m_error)
        m_error = text;
    refresh();
}

QString RoundVideoRecorderScreen::statusText() const
{
    // Asked first because recording() stays true while the clip is being finished.
    if (m_busy)
        return QStringLiteral("Sending…");
    if (m_armed)
        return QStringLiteral("Release to cancel");
    if (!recording())
        return QStringLiteral("Hold to record, release to send");
    return QStringLiteral("‹ Slide left to cancel");
}

void RoundVideoRecorderScreen::refresh()
{
    m_title->setText(recording() ? RoundVideoRecorderScreenLocal::clockOf(
                                       m_startedAt.msecsTo(QDateTime::currentDateTimeUtc()))
                                 : QStringLiteral("Video message"));
    m_status->setText(statusText());
    const int side = recording() ? RoundVideoRecorderScreenLocal::kRecordingButton
                                 : RoundVideoRecorderScreenLocal::kIdleButton;
    // Compares with the size the button is heading for, not its width of the moment. While it
    // grows from 72 to 84 over 150 ms, the tick at 100 ms finds it in between; comparing the width
    // would restart the animation.
    const int endSide = m_recordSize->state() == QAbstractAnimation::Running
                            ? m_recordSize->endValue().toInt()
                            : m_record->width();
    if (endSide != side) {
        m_recordSize->stop();
        if (ScreenConfig::reduceMotion(AppScope::serviceOf(this, &AppScope::settings))) {
            resizeRecord(side);
        } else {
            // Starts from the present width, so a change of direction half way does not make the
            // button jump.
            m_recordSize->setStartValue(m_record->width());
            m_recordSize->setEndValue(side);
            m_recordSize->start();
        }
    }
    // Painted even when the size stays, since arming or disarming changes only the colour.
    paintRecord(m_record->width());
    m_record->setIcon(
        Icons::icon(recording() ? QStringLiteral("stop") : QStringLiteral("video"), Qt::white, 32));
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    placeOverlays();
    update();
}

void RoundVideoRecorderScreen::resizeRecord(int side)
{
    m_record->setFixedSize(side, side);
    paintRecord(side);
}

void RoundVideoRecorderScreen::paintRecord(int side)
{
    const QColor fill = m_armed ? colors().danger : colors().accent;
    // A radius of half the side keeps the button round at every step of the animation: 72 gives
    // 36, 84 gives 42.
    m_record->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }")
            .arg(fill.name())
            .arg(side / 2));
}

void RoundVideoRecorderScreen::showFrame(const QImage &frame)
{
    // Only the first picture changes the layout, as it hides the spinner. Preview and recorder
    // both deliver here and m_frame is not cleared between them, so the last preview picture stays
    // until the recorder sends its own.
    const bool first = m_frame.isNull();
    m_frame = frame;
    if (first)
        placeOverlays();
    update(circle());
}

void RoundVideoRecorderScreen::placeOverlays()
{
    // The event filter on m_status is installed before the spinner is created, so a move reported
    // that early has nothing to place.
    if (!m_opening)
        return;
    const QRect round = circle();
    m_errorText->setGeometry(round.adjusted(32, 0, -32, 0));
    m_opening->move(round.center() - QPoint(m_opening->width() / 2, m_opening->height() / 2));
    // The spinner turns only while the camera opens.
    m_opening->setVisible(!m_error && m_frame.isNull());
}

QRect RoundVideoRecorderScreen::circle() const
{
    // The diameter leaves 24 pixels on each side and stays between 40 and 320: a width of 300
    // gives 252, a width of 400 gives 320.
    const int d = std::max(40, std::min(width() - 48, 320));
    const int top = 56;
    const int bottom = m_status->geometry().top() - 12;
    // Centres the circle between the top margin and the status line. With the status at 500 and a
    // diameter of 320, bottom is 488 and y is 56 + 56 = 112. With too little room it stays at 56
    // and does not move up into the title bar.
    const int y = top + std::max(0, (bottom - top - d) / 2);
    return QRect((width() - d) / 2, y, d, d);
}

bool RoundVideoRecorderScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event still goes on to the label.
    if (watched == m_status && event->type() == QEvent::Move)
        placeOverlays();
    return QWidget::eventFilter(watched, event);
}

void RoundVideoRecorderScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
    update();
}

void RoundVideoRecorderScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);
    const QRect round = circle();
    if (recording()) {
        const qint64 elapsed = m_startedAt.msecsTo(QDateTime::currentDateTimeUtc());
        const double progress = std::clamp(double(elapsed) / kLongestMs, 0.0, 1.0);
        painter.setPen(QPen(colors().accent, 4, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, with negative spans running clockwise, so
        // the arc starts at twelve o'clock. After 15 seconds progress is 0.25 and the span is
        // -1440, a quarter turn. It is drawn before the clip path is set because it lies outside
        // the circle.
        painter.drawArc(round.adjusted(-6, -6, 6, 6), 90 * 16, -int(progress * 360 * 16));
    }
    QPainterPath clip;
    clip.addEllipse(QRectF(round));
    painter.setClipPath(clip);
    if (m_error || m_frame.isNull()) {
        // The faint ground under the error text or the opening spinner.
        painter.fillRect(round, QColor(255, 255, 255, 20));
        return;
    }
    // The picture covers the circle, mirrored as a mirror shows one's face.
    const int side = std::min(m_frame.width(), m_frame.height());
    // Cuts the centred square, so the picture is not stretched: a 640 by 480 frame gives side 480,
    // taken from x 80 and y 0.
    const QImage square =
        m_frame.copy((m_frame.width() - side) / 2, (m_frame.height() - side) / 2, side, side)
            .mirrored(true, false);
    painter.drawImage(QRectF(round), square);
}
