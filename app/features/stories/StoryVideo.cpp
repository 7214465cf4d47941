#include "features/stories/StoryVideo.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtMultimedia/QAudioOutput>
#include <QtMultimedia/QMediaPlayer>
#include <QtMultimedia/QVideoFrame>
#include <QtMultimedia/QVideoSink>
#include <QtWidgets/QWidget>

#include <stdexcept>

namespace {

StoryVideo::Factory &factory()
{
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
        m_view = new FrameView(parent);
        m_view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(this);
        m_sink = new QVideoSink(this);
        m_player->setAudioOutput(m_audio);
        m_player->setVideoSink(m_sink);
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            const QImage image = frame.toImage();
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
        while (m_player->mediaStatus() == QMediaPlayer::LoadingMedia ||
               m_player->mediaStatus() == QMediaPlayer::NoMedia) {
            if (m_player->error() != QMediaPlayer::NoError)
                break;
            co_await qCoro(m_player, &QMediaPlayer::mediaStatusChanged);
        }
        if (m_player->error() != QMediaPlayer::NoError ||
            m_player->mediaStatus() == QMediaPlayer::InvalidMedia)
            throw std::runtime_error("video could not be opened");
    }
    qint64 durationMs() const override { return m_player->duration(); }
    double aspectRatio() const override
    {
        return m_size.isEmpty() ? 0 : double(m_size.width()) / m_size.height();
    }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void restart() override { m_player->setPosition(0); }
    void setLooping(bool looping) override { m_player->setLoops(looping ? QMediaPlayer::Infinite : 1); }
    double volume() const override { return m_audio->volume(); }
    void setVolume(double volume) override { m_audio->setVolume(float(volume)); }

private:
    QUrl m_url;
    QPointer<FrameView> m_view;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
    QVideoSink *m_sink = nullptr;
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
    factory() = std::move(made);
}
