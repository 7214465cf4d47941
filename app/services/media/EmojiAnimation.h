#pragma once

#include "services/media/BubbleMediaLoops.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <memory>
#include <optional>

class FrameSource;
class QThreadPool;

// The animated picture of one emoji, played a fixed number of rounds while
// more than half of its box is on screen. The picture (animated WebP) comes
// once through the sealed image cache and is kept for restarts; frames are
// read off the UI thread at the box's size in device pixels. Without a frame
// the emoji is drawn as its font glyph. Every start and every clear counts a
// new run, so whatever an older run still awaits gives up.
class EmojiAnimation : public QObject, public BubbleMediaLoops::Painted {
    Q_OBJECT
public:
    static constexpr int kZeroFrameMs = 40;
    static constexpr int kMinSide = 16;
    static constexpr int kMaxSide = 512;

    struct Inputs {
        QString emoji;
        qreal size = 0; // side of the square box, logical pixels
        bool animate = false;
        int loops = 1;
        bool once = false; // after one whole run, never again in this view
        bool operator==(const Inputs &) const = default;
    };

    EmojiAnimation(const Inputs &inputs, qreal devicePixelRatio, QThreadPool *decoders);
    ~EmojiAnimation() override;

    // The address of the emoji's animation, or none when animate is off or
    // the emoji has none.
    static std::optional<QString> animationUrl(const Inputs &inputs);
    // The side the frames are decoded at.
    static int decodeSide(qreal size, qreal devicePixelRatio);

    // A changed emoji forgets the fetched picture; inputs without an
    // animation clear what plays.
    void setInputs(const Inputs &inputs);
    void setDevicePixelRatio(qreal ratio) { m_devicePixelRatio = ratio; }
    // More than half on screen starts a run, less stops it.
    void setVisibleFraction(double fraction);
    void unseen() override { setVisibleFraction(0); }

    // The frame on screen; null draws the glyph.
    const QImage &frame() const { return m_frame; }
    bool isFinished() const { return m_finished; }
    bool isVisible() const { return m_visible; }
    bool hasBytes() const { return !m_bytes.isEmpty(); }
    // How long the frame on screen stays.
    int frameInterval() const { return m_timer.interval(); }
    int generation() const { return m_generation; }

signals:
    void changed();

private:
    QCoro::Task<> start();
    QCoro::Task<> showNext(qint64 remaining, int run);
    void clear();

    Inputs m_inputs;
    qreal m_devicePixelRatio;
    QThreadPool *m_decoders;
    QByteArray m_bytes;
    QString m_bytesUrl; // what the bytes are the picture of
    std::shared_ptr<FrameSource> m_source;
    QImage m_frame;
    QTimer m_timer;
    qint64 m_remaining = 0; // frames left when the timer fires
    bool m_visible = false;
    bool m_finished = false;
    int m_generation = 0;
};
