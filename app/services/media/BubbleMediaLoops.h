#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <chrono>
#include <functional>
#include <memory>

// The videos that play inside the thread's bubbles, all decoded only while
// their row is painted and sharing one budget of live decoders (the least
// recently seen goes first):
// - GIF videos loop muted while more than half of them is on screen; at half
//   or less, or once their row has not been painted for a moment, they let
//   their player go (the window hidden only pauses them);
// - ordinary videos play a muted looping preview while at least 60 % of
//   them is on screen, at most two in the whole app, and stop below 20 %,
//   when their row is no longer painted or the app is hidden;
// - round videos play once with sound when tapped, until their row goes.
// Frames are kept at the size they are drawn at.
class BubbleMediaLoops : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPreviews = 2;

    explicit BubbleMediaLoops(QObject *parent = nullptr);
    ~BubbleMediaLoops() override;

    // --- GIF videos ---------------------------------------------------------------------
    // The current frame of the loop of a local file, drawn `pixels` large
    // (null until the first frame); starts or resumes the loop, or pauses it
    // when it is not to play (a loop not started stays so). Called while the
    // row is painted; `shown` is whether more than half of it is on screen:
    // when not, its player goes and it starts from the beginning once shown.
    QImage frame(const QString &key, const QString &file, QSize pixels, bool play = true, bool shown = true);
    bool isPlaying(const QString &key) const;
    // The GIF video could not be played: it shows its failure and takes no tap.
    bool gifFailed(const QString &key) const { return m_failed.contains(key); }
    bool holds(const QString &key) const { return m_loops.contains(key) || m_painted.contains(key); }

    // Other animations drawn in rows (GIF images, animated emoji) share the
    // loops' sweep: seen while their row paints, told when it no longer does
    // (the same rule that pauses a GIF loop), dropped when not seen for a
    // while or when more of them are kept than the budget allows.
    class Painted {
    public:
        virtual ~Painted() = default;
        virtual void unseen() = 0;
        // It was not painted since the last sweep: one repaint of where it
        // was drawn tells whether it is still on screen.
        virtual void repaintAsked() {}
        // It was painted since the last sweep: what those paints showed of it,
        // taken together, may settle now.
        virtual void swept() {}
    };
    // The animation under the key, made when missing; marks it seen.
    std::shared_ptr<Painted> painted(const QString &key,
                                     const std::function<std::shared_ptr<Painted>()> &make);
    // The animation under the key when there is one; does not mark it seen.
    std::shared_ptr<Painted> findPainted(const QString &key) const { return m_painted.value(key).animation; }
    // Lets every painted animation go (the pictures of an account signing out).
    void dropPainted() { m_painted.clear(); }

    // --- previews of ordinary videos ---------------------------------------------------
    struct Preview {
        QImage frame; // null until the preview shows its first frame
        bool starting = false;
        bool running = false;
        bool failed = false; // it could not be played: this view never tries again
    };
    // Called while the row is painted with the share of the video on screen
    // and whether the device may play it by itself now (settings, size, a
    // local file); starts or stops the preview by those.
    Preview preview(const QString &key, const QString &file, QSize pixels, double visible, bool allowed);
    void stopPreview(const QString &key);
    bool previewFailed(const QString &key) const { return m_failed.contains(key); }
    // The previews starting or running in the whole app.
    static int activePreviews();

    // --- round videos --------------------------------------------------------------------
    struct Clip {
        QImage frame; // null until the video shows
        bool loading = false;
        bool failed = false;
        bool ready = false; // initialised: the video shows instead of the thumbnail
        bool playing = false;
        std::chrono::milliseconds position{0};
        std::chrono::milliseconds duration{0};
    };
    // Called while the row is painted: keeps the clip while its row shows.
    Clip clip(const QString &key, QSize pixels);
    bool hasClipPlayer(const QString &key) const;
    bool isClipLoading(const QString &key) const { return m_clipMarks.value(key).loading; }
    // Marks the tap's wait for a player (the spinner), or its failure.
    void markClip(const QString &key, bool loading, bool failed);
    // A player with sound for the source; true once it is ready to play.
    // False when it cannot play it, or when its row went meanwhile.
    QCoro::Task<bool> openClip(QString key, QUrl source);
    void playClip(const QString &key);
    // Pauses a playing clip and plays a paused or finished one.
    void toggleClip(const QString &key);

signals:
    // A new state is ready to be painted.
    void changed();
    // The video under the key has a new frame.
    void frameReady(const QString &key);

private:
    enum class Kind { Gif, Preview, Clip };
    struct Loop;
    using Loops = QHash<QString, std::shared_ptr<Loop>>;
    void sweep();
    Loop &start(const QString &key, const QUrl &source, Kind kind);
    // Its row was painted now, with the video `pixels` large.
    Loop &seen(Loop &loop, QSize pixels);
    // Stops the loop's player and forgets it; gives the next entry.
    Loops::iterator drop(Loops::iterator it);
    void dropPreviews();

    Loops m_loops;
    struct PaintedEntry {
        std::shared_ptr<Painted> animation;
        qint64 seenAt = 0;
        bool asked = false;
    };
    QHash<QString, PaintedEntry> m_painted;
    // Tells the painted animations whose rows were not painted; gives
    // whether a repaint is to be asked.
    bool sweepPainted(qint64 now);
    QSet<QString> m_failed; // GIF loops and previews that could not be played
    struct ClipMark {
        bool loading = false;
        bool failed = false;
        qint64 seenAt = 0;
    };
    QHash<QString, ClipMark> m_clipMarks;
    QElapsedTimer m_clock;
    qint64 m_lastSweep = 0;
    QTimer m_sweep;
};
