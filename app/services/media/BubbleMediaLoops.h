#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtGui/QImage>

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
    bool holds(const QString &key) const { return m_loops.contains(key); }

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
    void sweep();
    Loop &start(const QString &key, const QString &file);

    QHash<QString, std::shared_ptr<Loop>> m_loops;
    QElapsedTimer m_clock;
    qint64 m_lastSweep = 0;
    QTimer m_sweep;
};
