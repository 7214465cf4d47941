#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <chrono>

#include <functional>

class BubbleMediaLoops;
class QImageReader;
class QPainter;
class QRectF;
class QThreadPool;
namespace CachedImageState {
struct Waiter;
}
#include <optional>

// Network images (avatars, thumbnails) fetched once and kept sealed on disk
// under "image-cache" in the app-support folder, one file per host and path.
// Pictures are decoded off the UI thread at the width they are shown at and
// kept in a small memory cache as their first frame; an animated one plays
// where a view draws it through frame(), its frames read one at a time.
// Addresses are signed: no request carries the account's token.
class CachedImage : public QObject {
    Q_OBJECT
public:
    static CachedImage &instance();

    // The largest picture fetched; a longer answer is cut off and fails.
    static constexpr qint64 kMaxBytes = 40LL * 1024 * 1024;
    // No decoded side is longer: a picture is fitted into a box this tall
    // (and this wide when it is read at its own width).
    static constexpr int kMaxSide = 8192;
    // A picture that failed is asked for again after this wait, doubled with
    // each failure in a row up to the longest; one that failed for want of
    // any answer is asked for again as soon as another picture gets one.
    static constexpr std::chrono::milliseconds kFirstRetryDelay{15000};
    static constexpr std::chrono::milliseconds kLongestRetryDelay{600000};

    // SHA-1 (lower-case hex) of host + path; the whole text when it has no host.
    static QString keyFor(const QString &url);
    static QString folder();

    // Fetches a fresh address when the stored one was refused (401, 403, 410).
    using RefreshUrl = std::function<QCoro::Task<std::optional<QString>>()>;

    // The image's bytes: the sealed copy when it is there and not empty, else
    // downloaded (and kept). Raises CachedImageError on failure.
    static QCoro::Task<QByteArray> bytes(QString url, RefreshUrl refresh = {});
    // The decoded first frame, scaled down to the pixel width (0: as stored).
    static QCoro::Task<QImage> load(QString url, int pixelWidth = 0, RefreshUrl refresh = {});
    // Picture bytes from elsewhere decoded as load() does, off the UI thread;
    // null when they are no picture or longer than kMaxBytes.
    static QCoro::Task<QImage> decoded(QByteArray bytes, int pixelWidth);

    // The picture when it is in memory; otherwise starts one load (none
    // while a failure's wait runs) and announces it through loaded(). A
    // refused address is replaced through `refresh` when one is given.
    QImage peek(const QString &url, int pixelWidth, RefreshUrl refresh = {});
    // The picture to draw now in `box` (the painter's coordinates), loaded
    // as peek() loads it. An animated picture plays while `animate` (the
    // view's motion rules: reduced motion, power saving, a small avatar or a
    // tile preview leave it still) and more than half of `box` is on the
    // painted device, and while the window is visible; a new frame repaints
    // the widget it was drawn on. One no longer drawn pauses within half a
    // second and lets its frames go after a while. Otherwise its first frame.
    QImage frame(const QString &url, int pixelWidth, const QPainter *painter, const QRectF &box, bool animate,
                 RefreshUrl refresh = {});
    // The picture at that width is in memory and has more than one frame.
    bool isAnimated(const QString &url, int pixelWidth) const;
    // Its animation advances now (a view draws it with motion allowed).
    bool isPlaying(const QString &url, int pixelWidth) const;
    // A load of the picture at that width failed and its wait still runs.
    bool failed(const QString &url, int pixelWidth) const;
    // Calls done with the picture unless the context is gone first.
    void request(const QString &url, int pixelWidth, QObject *context, std::function<void(QImage)> done);

    // Deletes least recently used files until the folder holds at most the
    // limit (80 MiB). Never fails.
    static QCoro::Task<> prune(qint64 limit = 80LL * 1024 * 1024);
    // Deletes the whole folder (sign-out). Never fails.
    static QCoro::Task<> clear();

    // The size a picture of `stored` size is decoded at so that it fits in
    // `box`, keeping its shape: itself when it fits, empty when either is.
    static QSize fittedSize(QSize stored, QSize box);
    // Sets a reader up to decode at the pixel width (0: as stored), fitted
    // into that width by kMaxSide.
    static void prepareReader(QImageReader &reader, int pixelWidth);

    // The threads pictures are decoded on (two), for frames read elsewhere.
    static QThreadPool &decoders();

    // Replaces kFirstRetryDelay (tests).
    static void setFirstRetryDelay(std::chrono::milliseconds delay);

signals:
    // A picture loaded, or one that failed may be asked for again: views
    // repaint and peek.
    void loaded(const QString &url);

private:
    CachedImage();
    static QString memoryKey(const QString &url, int pixelWidth);
    QCoro::Task<> fetch(QString url, int pixelWidth, RefreshUrl refresh = {});
    static void deliver(const QList<CachedImageState::Waiter> &waiters, const QImage &image);
    void failedNow(const QString &key, const QString &url, bool unanswered);
    void scheduleRetry();
    Q_INVOKABLE void announceRetries();

    QTimer m_retry;
    // The animations views draw, dropped by its sweep once no longer drawn.
    BubbleMediaLoops *m_animations;
};

// A failed image download: the HTTP status (0 without an answer) and the text
// "HTTP request failed, statusCode: <code>, <url>".
class CachedImageError : public std::exception {
public:
    CachedImageError(int status, QString url);
    int status() const { return m_status; }
    const char *what() const noexcept override { return m_text.constData(); }

private:
    int m_status;
    QByteArray m_text;
};
