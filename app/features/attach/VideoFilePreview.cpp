/*
 * Opens a local video and draws its current picture, a play mark or a failure text in one widget.
 * The player's signals drive it: the first loaded status sets m_ready, an error or invalid media
 * sets m_failed, and a new frame goes into m_frame before the repaint. Clicks and keys both end in
 * toggle(), which acts only once the file is ready and has not failed.
 */
#include "features/attach/VideoFilePreview.h"

#include "core/MediaEngine.h"
#include "features/viewers/ViewerGlyphs.h"
#include "features/viewers/ViewerSpinner.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

VideoFilePreview::VideoFilePreview(const QString &file, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"video-file-preview"_s);
    setAccessibleName(u"Play"_s);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(96, 72);
    // Made before the file check, because fail() hides the spinner without testing for null.
    m_spinner = new ViewerSpinner(36, Qt::white, this);
    // A missing file or a folder ends here with m_player still null, which is why fail(), toggle()
    // and isPlaying() test it.
    if (!QFileInfo(file).isFile()) {
        fail();
        return;
    }
    m_player = MediaEngine::get().newPlayer(MediaPlayer::Sound | MediaPlayer::Pictures, this);
    m_player->setLoops(1);
    connect(m_player, &MediaPlayer::videoFrameChanged, this, [this](const QImage &frame) {
        // An empty frame leaves the last picture in place instead of blanking the preview.
        if (!frame.isNull()) {
            m_frame = frame;
            emit frameChanged();
        }
        update();
    });
    connect(m_player, &MediaPlayer::mediaStatusChanged, this, &VideoFilePreview::statusChanged);
    connect(m_player, &MediaPlayer::playbackStateChanged, this, [this] { update(); });
    connect(m_player, &MediaPlayer::errorOccurred, this, &VideoFilePreview::fail);
    // Set after the connections, so that a status or error raised while opening reaches its
    // handler.
    m_player->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
}

VideoFilePreview::~VideoFilePreview()
{
    if (m_player)
        m_player->stop();
}

void VideoFilePreview::statusChanged()
{
    switch (m_player->mediaStatus()) {
    case MediaPlayer::InvalidMedia:
        fail();
        return;
    case MediaPlayer::LoadedMedia:
    case MediaPlayer::BufferingMedia:
    case MediaPlayer::BufferedMedia:
    case MediaPlayer::StalledMedia:
        // exchange() returns the old value, so only the first of these statuses hides the spinner;
        // Loaded followed by Buffered does the work once.
        if (!std::exchange(m_ready, true)) {
            m_spinner->hide();
            update();
        }
        return;
    case MediaPlayer::EndOfMedia:
        // Played through: the next click starts it again from the beginning.
        m_player->setPosition(0);
        update();
        return;
    default:
        return;
    }
}

void VideoFilePreview::fail()
{
    m_failed = true;
    m_spinner->hide();
    setCursor(Qt::ArrowCursor);
    setAccessibleName(failedText());
    if (m_player)
        m_player->stop();
    update();
}

bool VideoFilePreview::isPlaying() const
{
    return m_player && m_player->playbackState() == MediaPlayer::PlayingState;
}

void VideoFilePreview::toggle()
{
    // A click made while the file is still opening is dropped, not kept for later.
    if (!m_player || m_failed || !m_ready)
        return;
    if (isPlaying())
        m_player->pause();
    else
        m_player->play();
}

void VideoFilePreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_failed) {
        painter.setPen(QColor(0xbd, 0xbd, 0xbd));
        painter.setFont(AppTheme::font(14));
        painter.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, failedText());
        return;
    }
    if (!m_ready)
        return;
    if (!m_frame.isNull()) {
        // A 1920 by 1080 picture in a 400 by 400 widget becomes 400 by 225, centred with 87.5
        // pixels free above and below.
        const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), QSizeF(fitted));
        target.moveCenter(QRectF(rect()).center());
        painter.drawImage(target, m_frame);
    }
    if (!isPlaying()) {
        const QPointF centre = QRectF(rect()).center();
        ViewerGlyphs::paint(&painter, QRectF(centre - QPointF(28, 28), QSizeF(56, 56)),
                            ViewerGlyphs::Glyph::PlayCircle, Qt::white);
    }
}

void VideoFilePreview::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the widget, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
    QWidget::mouseReleaseEvent(event);
}

void VideoFilePreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        toggle();
        // Not passed to the base class, which would let the key travel on to the parent, where
        // Enter could press a dialog's default button.
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoFilePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}
