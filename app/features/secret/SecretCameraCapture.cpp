/*
 * Lays a camera page over the window, takes one photo or records one video, and hands the file and
 * caption back through a coroutine. setStage() keeps the controls in step as the page goes from
 * Opening to Live, then through Recording and Saving for a video, to Review. Frames come from
 * m_stream for the preview and from m_recorder while recording; both land in m_frame, which
 * paintEvent() draws. m_folder and m_file belong to the page until send() clears them. Sending,
 * closing and failing meet in end(), which cleans up and emits done once.
 */
#include "features/secret/SecretCameraCapture.h"

#include "core/Log.h"
#include "services/calls/CallEngine.h"
#include "services/media/PrivateTempFile.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace SecretCameraCaptureLocal {

const QString kArea = QStringLiteral("secret capture");
// The side of a recorded video, in pixels.
constexpr int kVideoSide = 480;

// A name nobody can guess, in a folder nobody else may read.
QString randomName(const QString &prefix, const QString &suffix)
{
    // A fresh random UUID goes into the name on each call, so a retake does not reuse the earlier
    // name.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
}

// Formats milliseconds as minutes and two-digit seconds, dropping the part of a second: 65,900 ms
// gives 65 whole seconds and reads 1:05. Minutes are not folded into hours.
QString clockOf(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace SecretCameraCaptureLocal

using namespace SecretCameraCaptureLocal;

// Builds the controls for both modes without touching the camera; capture() calls openCamera()
// once the page is shown.
SecretCameraCapture::SecretCameraCapture(Mode mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("secret-capture"));
    // With this attribute Qt no longer clears the background, so paintEvent() has to fill the
    // entire page itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 24);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    auto *closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("secret-capture-close"));
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    closeButton->setAutoRaise(true);
    closeButton->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    closeButton->setIconSize(QSize(24, 24));
    closeButton->setIcon(Icons::icon(QStringLiteral("close"), Qt::white));
    connect(closeButton, &QToolButton::clicked, this, &SecretCameraCapture::close);
    m_title =
        new QLabel(mode == Mode::Photo ? QStringLiteral("Take photo") : QStringLiteral("Record video"), this);
    m_title->setFont(AppTheme::font(17, QFont::DemiBold));
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    auto *lock = new QLabel(this);
    lock->setPixmap(Icons::pixmap(QStringLiteral("lock"), 16, Qt::white, devicePixelRatioF()));
    lock->setAccessibleName(QStringLiteral("Secret chat"));
    bar->addWidget(closeButton);
    bar->addSpacing(8);
    bar->addWidget(lock);
    bar->addWidget(m_title, 1);
    column->addLayout(bar);
    column->addStretch(1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("secret-capture-status"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFont(AppTheme::font(14));
    m_status->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 200);"));
    column->addWidget(m_status);
    column->addSpacing(12);

    m_shutter = new QToolButton(this);
    m_shutter->setObjectName(QStringLiteral("secret-capture-shutter"));
    m_shutter->setFixedSize(72, 72);
    m_shutter->setIconSize(QSize(32, 32));
    connect(m_shutter, &QToolButton::clicked, this, &SecretCameraCapture::shoot);
    column->addWidget(m_shutter, 0, Qt::AlignHCenter);

    // Under review: the caption and the two ways on.
    m_review = new QWidget(this);
    auto *review = new QHBoxLayout(m_review);
    review->setContentsMargins(16, 0, 16, 0);
    review->setSpacing(8);
    m_retake = new QPushButton(QStringLiteral("Retake"), m_review);
    m_retake->setObjectName(QStringLiteral("secret-capture-retake"));
    m_retake->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px "
                                           "solid rgba(255, 255, 255, 120); border-radius: 8px; "
                                           "padding: 8px 14px; }"));
    connect(m_retake, &QPushButton::clicked, this, &SecretCameraCapture::retake);
    m_caption = new QLineEdit(m_review);
    m_caption->setObjectName(QStringLiteral("secret-capture-caption"));
    m_caption->setPlaceholderText(QStringLiteral("Add a caption…"));
    m_caption->setAccessibleName(QStringLiteral("Caption"));
    m_caption->setMaxLength(1024);
    m_caption->setFont(AppTheme::font(15));
    m_caption->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgba(255, 255, 255, 36); "
                                            "border: none; border-radius: 8px; padding: 8px 10px; }"));
    connect(m_caption, &QLineEdit::returnPressed, this, &SecretCameraCapture::send);
    m_send = new QPushButton(QStringLiteral("Send"), m_review);
    m_send->setObjectName(QStringLiteral("secret-capture-send"));
    m_send->setStyleSheet(DialogStyle::primaryButton());
    m_send->setMinimumHeight(38);
    connect(m_send, &QPushButton::clicked, this, &SecretCameraCapture::send);
    review->addWidget(m_retake);
    review->addWidget(m_caption, 1);
    review->addWidget(m_send);
    column->addWidget(m_review);

    m_ticker.setInterval(200);
    // Runs five times a second while recording. A tick either stops at 600,000 ms or calls
    // setStage() with the unchanged stage, which refreshes the clock in the status. Time is
    // measured from m_startedAt rather than by counting ticks, so late ticks do not add up to a
    // longer video.
    connect(&m_ticker, &QTimer::timeout, this, [this] {
        if (m_startedAt.msecsTo(QDateTime::currentDateTimeUtc()) >= kLongestVideoMs)
            stopVideo();
        else
            setStage(m_stage);
    });
    setStage(Stage::Opening);
}

// Covers a page destroyed before end() ran. After end() the folder, recorder and stream are
// already let go, so the cleanup here does nothing and m_ended keeps done from going out twice.
SecretCameraCapture::~SecretCameraCapture()
{
    m_ticker.stop();
    dropFile();
    closeCamera();
    // Gone with its window: whoever waits learns that nothing was taken.
    if (!std::exchange(m_ended, true))
        emit done(Outcome{});
}

// The page is a child of the window and not of host, so it can outlive the screen that asked; the
// caller has to check after the wait whether it still exists. The folder of a returned capture is
// the caller's to remove.
QCoro::Task<SecretCameraCapture::Outcome> SecretCameraCapture::capture(QWidget *host, Mode mode)
{
    QWidget *window = host->window();
    auto *page = new SecretCameraCapture(mode, window);
    page->setGeometry(window->rect());
    page->show();
    page->raise();
    page->setFocus();
    // A camera that fails at once ends the page before anyone could wait.
    auto early = std::make_shared<std::optional<Outcome>>();
    // openCamera() can run fail(), and with it end() and done, before it returns. A co_await begun
    // after that would wait for a signal already sent, so the outcome is noted here, in a value
    // the lambda and the coroutine share.
    const QMetaObject::Connection noted = connect(page, &SecretCameraCapture::done, page,
                                                  [early](const Outcome &outcome) { *early = outcome; });
    page->openCamera();
    if (*early)
        co_return **early;
    disconnect(noted);
    const Outcome outcome = co_await qCoro(page, &SecretCameraCapture::done);
    co_return outcome;
}

QString SecretCameraCapture::statusText() const
{
    return m_status->text();
}

// Makes the status line, shutter and review row match the stage. Review and Failed leave the
// status empty, which hides its label. While opening and saving, the shutter stays visible but
// disabled.
void SecretCameraCapture::setStage(Stage stage)
{
    m_stage = stage;
    const bool video = m_mode == Mode::Video;
    QString status;
    switch (stage) {
    case Stage::Opening:
        status = QStringLiteral("Opening the camera…");
        break;
    case Stage::Live:
        status =
            video ? QStringLiteral("Press to start recording") : QStringLiteral("Press to take the photo");
        break;
    case Stage::Recording:
        status = QStringLiteral("Recording ") + clockOf(m_startedAt.msecsTo(QDateTime::currentDateTimeUtc()));
        break;
    case Stage::Saving:
        status = QStringLiteral("Saving…");
        break;
    case Stage::Review:
    case Stage::Failed:
        break;
    }
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    const bool shooting = stage == Stage::Live || stage == Stage::Recording;
    m_shutter->setVisible(shooting || stage == Stage::Opening || stage == Stage::Saving);
    m_shutter->setEnabled(shooting);
    const QString icon = !video                      ? QStringLiteral("photo")
                         : stage == Stage::Recording ? QStringLiteral("stop")
                                                     : QStringLiteral("video");
    m_shutter->setIcon(Icons::icon(icon, video ? Qt::white : QColor(Qt::black)));
    const QString fill = video ? QStringLiteral("#e53935") : QStringLiteral("white");
    m_shutter->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: 4px solid rgba(255, 255, 255, 150); "
                       "border-radius: 36px; } QToolButton:disabled { background: rgba(255, 255, 255, 60); }")
            .arg(fill));
    const QString what = !video                      ? QStringLiteral("Take photo")
                         : stage == Stage::Recording ? QStringLiteral("Stop recording")
                                                     : QStringLiteral("Start recording");
    m_shutter->setAccessibleName(what);
    m_shutter->setToolTip(what);
    m_review->setVisible(stage == Stage::Review);
    update();
}

// Asks for video without sound, with 1280 by 720 as an ideal and not a demand. The stage turns
// Live on the first frame rather than when the stream opens, so takePhoto() has a picture to save.
// An error or a stream without a video track ends the page through fail().
void SecretCameraCapture::openCamera()
{
    try {
        m_stream = CallEngine::get().userMedia(QJsonObject{
            {QStringLiteral("audio"), false},
            {QStringLiteral("video"),
             QJsonObject{{QStringLiteral("width"), QJsonObject{{QStringLiteral("ideal"), 1280}}},
                         {QStringLiteral("height"), QJsonObject{{QStringLiteral("ideal"), 720}}}}}});
    } catch (const std::exception &error) {
        m_stream.reset();
        fail(QString::fromUtf8(error.what()));
        return;
    }
    const QList<std::shared_ptr<MediaTrack>> tracks = m_stream->tracksOf(MediaKind::Video);
    if (tracks.isEmpty()) {
        fail(QStringLiteral("no video track"));
        return;
    }
    for (const std::shared_ptr<MediaTrack> &track : tracks) {
        connect(track.get(), &MediaTrack::image, this, [this](const QImage &frame) {
            // In photo mode the camera keeps running under the review. Its frames are dropped
            // then, because m_frame holds the still that the user is judging.
            if (m_stage != Stage::Opening && m_stage != Stage::Live)
                return;
            m_frame = frame;
            if (m_stage == Stage::Opening)
                setStage(Stage::Live);
            else
                update(pictureRect());
        });
        connect(track.get(), &MediaTrack::ended, this, [this] {
            // A photo under review is already in its file, so losing the camera at that point does
            // not end the page.
            if (m_stage == Stage::Opening || m_stage == Stage::Live)
                fail(QStringLiteral("the camera stopped"));
        });
        // Images are asked for after the handlers are connected, so the first frame finds its
        // receiver.
        track->setImagesWanted(true);
    }
}

// The tracks are disconnected before the release, so an ended signal it may cause cannot reach
// fail(). Without a stream this does nothing.
void SecretCameraCapture::closeCamera()
{
    if (!m_stream)
        return;
    for (const std::shared_ptr<MediaTrack> &track : m_stream->tracks())
        track->disconnect(this);
    m_stream->release();
    m_stream.reset();
}

void SecretCameraCapture::shoot()
{
    if (m_mode == Mode::Photo && m_stage == Stage::Live)
        takePhoto();
    else if (m_mode == Mode::Video && m_stage == Stage::Live)
        startVideo();
    else if (m_mode == Mode::Video && m_stage == Stage::Recording)
        stopVideo();
}

// Encodes the last preview frame in memory at JPEG quality 92, then writes it to a private folder.
// m_frame is left as it is, so the review shows the very picture that was encoded.
void SecretCameraCapture::takePhoto()
{
    if (m_frame.isNull())
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!m_frame.save(&buffer, "JPEG", 92)) {
        fail(QStringLiteral("the photo could not be encoded"));
        return;
    }
    try {
        const PrivateTempFile::Written written = PrivateTempFile::write(
            bytes, randomName(QStringLiteral("photo_"), QStringLiteral(".jpg")), QStringLiteral("capture"));
        m_folder = written.folder;
        m_file = written.file;
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()));
        return;
    }
    // The camera stays open under the review, ready for a retake.
    setStage(Stage::Review);
}

// Reserves the file while the preview still runs, then frees the camera and starts the recorder.
// m_recorder is set before start(), because the finished handler compares against it, and
// m_startedAt before setStage(), whose status text subtracts it.
void SecretCameraCapture::startVideo()
{
    try {
        const PrivateTempFile::Written reserved = PrivateTempFile::reserve(
            randomName(QStringLiteral("video_"), QStringLiteral(".mp4")), QStringLiteral("capture"));
        m_folder = reserved.folder;
        m_file = reserved.file;
    } catch (const std::exception &error) {
        fail(QString::fromUtf8(error.what()));
        return;
    }
    // The recording takes the camera over from the preview and shows its own.
    closeCamera();
    RecordingSettings settings;
    settings.kind = RecordingSettings::Kind::RoundVideo;
    settings.path = m_file;
    settings.side = kVideoSide;
    MediaRecorder *recorder = CallEngine::get().newRecorder(settings, this);
    m_recorder = recorder;
    connect(recorder, &MediaRecorder::frame, this, [this](const QImage &frame) {
        // The last frame the recorder delivers stays in m_frame and serves as the still under
        // review; the video itself is not played on this page.
        m_frame = frame;
        update(pictureRect());
    });
    connect(recorder, &MediaRecorder::opened, this, [this](const QString &error) {
        if (!error.isEmpty())
            fail(error);
    });
    connect(recorder, &MediaRecorder::finished, this, [this, recorder](const QString &error) {
        // A recorder that dropFile() has given up no longer matches, so its late signal cannot
        // move the page to Review. An empty file counts as a failure even when no error is
        // reported.
        if (m_recorder != recorder)
            return;
        m_recorder = nullptr;
        recorder->deleteLater();
        m_ticker.stop();
        if (!error.isEmpty() || QFileInfo(m_file).size() == 0) {
            fail(error.isEmpty() ? QStringLiteral("the video is empty") : error);
            return;
        }
        setStage(Stage::Review);
    });
    m_startedAt = QDateTime::currentDateTimeUtc();
    recorder->start();
    m_ticker.start();
    setStage(Stage::Recording);
}

// Asks the recorder to finish and waits in Saving; its finished signal brings the move to Review.
// The stage check turns a second call into nothing when the time limit and a press fall close
// together.
void SecretCameraCapture::stopVideo()
{
    if (m_stage != Stage::Recording || !m_recorder)
        return;
    m_ticker.stop();
    setStage(Stage::Saving);
    m_recorder->stop();
}

// Aborts a running recorder before removing the folder it writes to. m_recorder is cleared and its
// signals cut first, so abort() cannot report back to the page. Repeated calls find nothing left
// to do.
void SecretCameraCapture::dropFile()
{
    if (MediaRecorder *recorder = m_recorder) {
        m_recorder = nullptr;
        recorder->disconnect(this);
        recorder->abort();
        recorder->deleteLater();
    }
    if (!m_folder.isEmpty())
        PrivateTempFile::remove(m_folder);
    m_folder.clear();
    m_file.clear();
}

// Goes back in one of two ways. A photo still has its stream and returns straight to Live; a video
// gave its stream up when recording began, so the old frame is cleared and the camera opened anew.
void SecretCameraCapture::retake()
{
    if (m_stage != Stage::Review)
        return;
    dropFile();
    m_caption->clear();
    if (m_stream) {
        setStage(Stage::Live);
        return;
    }
    m_frame = QImage();
    setStage(Stage::Opening);
    openCamera();
}

// Copies the paths into the capture and clears the members before end(), whose dropFile() would
// otherwise delete the folder just handed over. The empty m_file also stops a second press. A
// caption of blanks becomes no caption.
void SecretCameraCapture::send()
{
    if (m_stage != Stage::Review || m_file.isEmpty())
        return;
    const QString caption = m_caption->text().trimmed();
    SecretCapture capture{m_file, m_folder, m_mode == Mode::Video,
                          caption.isEmpty() ? std::nullopt : std::optional<QString>(caption)};
    // The folder is the sender's from here on.
    m_folder.clear();
    m_file.clear();
    end(Outcome{capture, false});
}

void SecretCameraCapture::close()
{
    end(Outcome{});
}

void SecretCameraCapture::fail(const QString &why)
{
    logLine(kArea, QStringLiteral("camera failed"), why);
    m_stage = Stage::Failed;
    end(Outcome{std::nullopt, true});
}

// m_ended is set first, so a nested or later call returns at once. deleteLater() leaves the page
// alive until control is back in the event loop, which is why done can still be emitted after it.
void SecretCameraCapture::end(const Outcome &outcome)
{
    if (std::exchange(m_ended, true))
        return;
    m_ticker.stop();
    dropFile();
    closeCamera();
    hide();
    deleteLater();
    emit done(outcome);
}

// Fits the frame into the space between the bar and the lower controls, keeping its shape. On a
// 400 by 800 page the area is 368 by 556, so a 1280 by 720 frame is drawn at 368 by 207, centred.
// Without a frame the whole area is returned.
QRect SecretCameraCapture::pictureRect() const
{
    const QRect area = rect().adjusted(16, 64, -16, -180);
    if (m_frame.isNull() || area.isEmpty())
        return area;
    QSize size = m_frame.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    QRect picture(QPoint(), size);
    picture.moveCenter(area.center());
    return picture;
}

void SecretCameraCapture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x10, 0x10, 0x12));
    if (m_frame.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), m_frame);
}
