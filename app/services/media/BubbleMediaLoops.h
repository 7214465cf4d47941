#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <functional>
#include <memory>

class QMediaPlayer;
class QVideoSink;

// The GIF videos that play muted in a loop inside the thread's bubbles. A
// loop starts when its row is painted and pauses once its row has not been
// painted for a moment (scrolled away, the window hidden or covered), so
// only what is on screen decodes; a loop not seen for a while is dropped
// with its decoder. Frames are kept at the size they are drawn at.
class BubbleMediaLoops : public QObject {
    Q_OBJECT
public:
    explicit BubbleMediaLoops(QObject *parent = nullptr);
    ~BubbleMediaLoops() override;

    // The current frame of the loop of a local file, drawn `pixels` large
    // (null until the first frame); starts or resumes the loop. Called while
    // the row is painted.
    QImage frame(const QString &key, const QString &file, QSize pixels);
    bool isPlaying(const QString &key) const;
    bool holds(const QString &key) const { return m_loops.contains(key) || m_painted.contains(key); }

    // Other animations drawn in rows (GIF images, animated emoji) share the
    // loops' sweep: seen while their row paints, told when it no longer does
    // (the same rule that pauses a loop), dropped when not seen for a while
    // or when more of them are kept than the budget allows.
    class Painted {
    public:
        virtual ~Painted() = default;
        virtual void unseen() = 0;
    };
    // The animation under the key, made when missing; marks it seen.
    std::shared_ptr<Painted> painted(const QString &key,
                                     const std::function<std::shared_ptr<Painted>()> &make);
    // The animation under the key when there is one; does not mark it seen.
    std::shared_ptr<Painted> findPainted(const QString &key) const { return m_painted.value(key).animation; }

signals:
    // A new frame is ready to be painted.
    void changed();

private:
    struct Loop {
        std::unique_ptr<QMediaPlayer> player;
        std::unique_ptr<QVideoSink> sink;
        QImage frame;
        QSize pixels;
        qint64 seenAt = 0;  // ms on m_clock
        bool asked = false; // a repaint was asked for it and has not painted it yet
    };
    struct PaintedEntry {
        std::shared_ptr<Painted> animation;
        qint64 seenAt = 0;
        bool asked = false;
    };
    void sweep();
    Loop &start(const QString &key, const QString &file);
    void arm();

    QHash<QString, std::shared_ptr<Loop>> m_loops;
    QHash<QString, PaintedEntry> m_painted;
    QElapsedTimer m_clock;
    qint64 m_lastSweep = 0;
    QTimer m_sweep;
};
