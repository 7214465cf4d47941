/*
 * Plays a story's video through the platform media engine, or through whatever a replacement
 * factory makes. Frames arrive from the player by signal, are kept for frame(), shown in the
 * preview widget and announced with frameChanged(). initialise() sets the source and waits for it
 * to open, so the duration is to be read after it.
 */
#include "features/stories/StoryVideo.h"

#include "core/MediaEngine.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <stdexcept>

namespace {

StoryVideo::Factory &factory()
{
    // Made on first use, and shared by make() and setFactory().
    static StoryVideo::Factory made;
    return made;
}

// Paints the newest frame, fitted whole.
class FrameView : public QWidget {
public:
    using QWidget::QWidget;
    void show(const QImage &frame)
    {
        m_frame = frame;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_frame.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize size = m_frame.size().scaled(this->size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                    m_frame);
    }

private:
    QImage m_frame;
};

// The platform's player drawing into a sink.
class PlatformVideo : public StoryVideo {
public:
    PlatformVideo(const QUrl &url, QWidget *parent) : StoryVideo(parent), m_url(url)
    {
        // The view belongs to the given parent and not to this object, so either may go first. The
        // QPointer turns null if the parent deletes it, and the destructor deletes it otherwise.
        m_view = new FrameView(parent);
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_player = MediaEngine::get().newPlayer(MediaPlayer::Sound | MediaPlayer::Pictures, this);
        connect(m_player, &MediaPlayer::videoFrameChanged, this, [this](const QImage &image) {
            // A null frame clears the picture but keeps the last size, so the aspect ratio stays
            // known.
            if (!image.isNull())
                m_size = image.size();
            m_frame = image;
            if (m_view)
                m_view->show(image);
            emit frameChanged();
        });
    }
    ~PlatformVideo() override { delete m_view.data(); }

    QWidget *widget() const override { return m_view; }
    QImage frame() const override { return m_frame; }
    QCoro::Task<> initialise() override
    {
        m_player->setSource(m_url);
        while (m_player->mediaStatus() == MediaPlayer::LoadingMedia ||
               m_player->mediaStatus() == MediaPlayer::NoMedia) {
            // Looked at before each wait, since an error need not be followed by another status
            // change and the wait would then not end.
            if (m_player->error() != MediaPlayer::NoError)
                break;
            co_await qCoro(m_player, &MediaPlayer::mediaStatusChanged);
        }
        if (m_player->error() != MediaPlayer::NoError || m_player->mediaStatus() == MediaPlayer::InvalidMedia)
            throw std::runtime_error("video could not be opened");
    }
    qint64 durationMs() const override { return m_player->duration(); }
    double aspectRatio() const override
    {
        // Divides as double: 1080 by 1920 gives 0.5625, where whole numbers would give 0.
        return m_size.isEmpty() ? 0 : double(m_size.width()) / m_size.height();
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void restart() override { m_player->setPosition(0); }
    void setLooping(bool looping) override { m_player->setLoops(looping ? MediaPlayer::Infinite : 1); }
    double volume() const override { return m_player->volume(); }
    void setVolume(double volume) override { m_player->setVolume(float(volume)); }

private:
    QUrl m_url;
    QPointer<FrameView> m_view;
    MediaPlayer *m_player = nullptr;
    QSize m_size;
    QImage m_frame;
};

} // namespace

StoryVideo *StoryVideo::make(const QUrl &url, QWidget *parent)
{
    if (factory())
        return factory()(url, parent);
    return new PlatformVideo(url, parent);
}

void StoryVideo::setFactory(Factory made)
{
    // Affects videos made from now on; existing ones stay as they are.
    factory() = std::move(made);
}
