#pragma once

#include "core/config/AppSettings.h"
#include "records/Media.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/CachedImage.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaIndex.h"
#include "services/media/PaintedAreas.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <exception>
#include <memory>
#include <optional>

class BubbleAnimations;
class QPainter;

// What the thread's painted contents need of the media store: the download
// state of a file, its picture at the size it is drawn, network pictures
// (thumbnails, link previews, map tiles), voice waveforms, and the download,
// cancel and open actions. Pictures are decoded off the UI thread, only when
// a row asks for them while it is painted, into a bounded cache; changed()
// asks the view to paint again.
class BubbleMedia : public QObject {
    Q_OBJECT
public:
    enum class Transfer { Unavailable, Remote, Downloading, Local, Failed };
    struct State {
        Transfer transfer = Transfer::Unavailable;
        MediaIndex::Progress progress;
        // Received over total, none while the total is unknown (the ring
        // spins instead of standing still at its smallest arc).
        std::optional<double> fraction() const;
    };
    // Whether a finished download is also listed in the account's downloads
    // (files the user asked for are; pictures shown in place are not).
    enum class Listing { Unlisted, InDownloads };
    struct Picture {
        QImage image;
        bool sharp = false; // the file itself, not its blurred thumbnail
    };

    BubbleMedia(MediaIndex *index, AudioPlayback *playback, AppSettings *settings, QObject *parent = nullptr);
    ~BubbleMedia() override;

    MediaIndex *index() const { return m_index; }
    AudioPlayback *playback() const { return m_playback; }
    AppSettings *settings() const { return m_settings; }
    // The account's list of downloaded files, which document downloads join.
    void setDownloads(DownloadsStore *downloads) { m_downloads = downloads; }

    State stateOf(const Media &media) const;
    // A file on its way to another application (its row shows a spinner,
    // and a second tap does not open it again).
    bool isOpening(const QString &mediaId) const { return m_opening.contains(mediaId); }
    void setOpening(const QString &mediaId, bool opening);
    // The key its spinner is noted under (notePainted): each turn repaints it.
    static QString openingKey(const QString &mediaId);
    static constexpr int kOpeningTurnMs = 40;
    // The picture of a photo or video's poster at a pixel size: the decoded
    // file when it is local, else the thumbnail decoded tiny (drawn enlarged
    // it is the blurred stand-in). Starts what is missing. Drawn by `painter`
    // in `box`, an animated thumbnail plays there by the thread's motion
    // rules (a spoiler's cover stays still).
    Picture pictureOf(const Media &media, QSize pixels, const QPainter *painter = nullptr,
                      const QRectF &box = {});
    // The local file of a photo did not decode (until it is downloaded again).
    bool undecodable(const Media &media) const { return m_undecodable.contains(media.id); }
    // A file of this device (an own upload's preview) decoded to cover a
    // pixel size: a null image while it is decoded, none when it cannot be.
    std::optional<QImage> localPicture(const QString &path, QSize pixels);
    // A network picture at a pixel width (link previews, thumbnails). Drawn
    // by `painter` in `box`, an animated one plays there while the thread
    // allows motion; without a painter it is the first frame.
    QImage remoteImage(const QString &url, int pixelWidth, const QPainter *painter = nullptr,
                       const QRectF &box = {}, CachedImage::RefreshUrl refresh = {});
    // Pictures move unless motion is reduced or power saving is on.
    bool motionAllowed() const;
    // The map tile (zoom, column, row) from the map views' tile cache: a
    // null image until it has loaded.
    QImage mapTile(int zoom, int x, int y);
    std::optional<QList<int>> waveformOf(const Media &media) const;
    // The frame of a GIF video muted in its bubble: null until the file is
    // here and it has played. Starts, resumes or pauses the loop as
    // gifWantsPlay says; a loop not asked for again while painting pauses.
    // It plays only while more than half of it shows (`visible`, 0..1).
    QImage loopFrame(const Media &media, QSize pixels, double visible = 1.0);
    static constexpr double kGifVisibleShare = 0.5;
    // Whether a GIF video is to play: the user's last tap on it while the
    // thread is open, else whether the device plays GIFs by itself.
    bool gifWantsPlay(const Media &media) const;
    // A tap on a GIF: plays or pauses a GIF image, or a GIF video whatever
    // the autoplay setting and power saving say.
    void toggleGif(const Media &media);
    // The muted preview of an ordinary video, asked while its row is painted
    // with the share of it on screen: it plays from the local file while
    // "Autoplay videos" and the automatic downloads allow a video of its size.
    BubbleMediaLoops::Preview videoPreview(const Media &media, QSize pixels, double visible);
    // A round video's player state, asked while its row is painted.
    BubbleMediaLoops::Clip roundClip(const Media &media, QSize pixels);
    // A tap on a round video: pauses or plays its clip, else opens it from
    // the local copy or the server's address (once more with a fresh one).
    void toggleRound(const Media &media);
    BubbleMediaLoops &loops();
    // GIF images and animated emoji, played while their rows are painted.
    BubbleAnimations &animations();
    // Whether a send failed on the server's "storage_full" refusal, and the
    // sentence of its figures (used of limit) for the user.
    static bool isStorageFull(const std::exception_ptr &failure);
    static QString storageFullText(const std::exception_ptr &failure);
    // A live location painted now asks for a repaint 30 s on, so its age and
    // the time left move on; painted after its end it asks for none.
    static constexpr int kLiveRefreshMs = 30000;
    void keepLiveLocationFresh();
    bool liveRefreshPending() const { return m_liveRefresh.isActive(); }
    // The armed wait (tests).
    QTimer *liveRefreshTimer() { return &m_liveRefresh; }
    // The refresh itself: every row is painted again.
    void refreshLiveLocations();
    // Spoiler media stay covered until tapped, for as long as the thread is open.
    bool isRevealed(const QString &mediaId) const { return m_revealed.contains(mediaId); }
    void reveal(const QString &mediaId);

    // While the user drags along the seek area of the audio that plays: the
    // share of it under the pointer, drawn in place of the position.
    std::optional<double> seekDrag(const QString &mediaId) const;
    void setSeekDrag(const QString &mediaId, std::optional<double> fraction);

    // A file its owner removed: whether the user's request for it stands, as
    // last answered here (a change of the media's own flags, status or
    // whether requests are open drops that), and whether a change runs.
    bool requestedByMe(const Media &media) const;
    bool requestBusy(const QString &mediaId) const { return m_requestsBusy.contains(mediaId); }
    void setRequestBusy(const QString &mediaId, bool busy);
    void setRequestedByMe(const Media &media, bool requested);

    // Starts the download unless one runs; a failure other than a cancel
    // marks the media failed until the next start.
    void download(const Media &media, const std::optional<QString> &chatId,
                  Listing listing = Listing::Unlisted);
    void cancel(const QString &mediaId);
    // Starts the automatic download a kind of content allows ("photos",
    // "files", "gif") once per request: rows painted again while it is asked
    // for do not ask twice, and once it was answered the index's own state
    // (the file, a download running or stopped) decides.
    void autoDownload(const Media &media, const std::optional<QString> &chatId, const QString &kind);
    // The plain local file of a media, when it is on this device.
    QCoro::Task<std::optional<QString>> localFile(Media media);

    // A moving picture was drawn in `box`: a video of a media (its GIF loop,
    // preview or round clip, under the media's id) or an animation (under
    // its key in BubbleAnimations). Its next frame repaints that box alone.
    void notePainted(const QString &key, const QPainter *painter, const QRectF &box);
    // The picture under `key` has a new frame: areaChanged for each place it
    // was drawn in since, else changed().
    void frameChanged(const QString &key);

signals:
    // Anything drawn may have changed: the views repaint all of it.
    void changed();
    // Only this part of a view shows something that changed.
    void areaChanged(const QPaintDevice *device, const QRect &area);

private:
    // Whether a download started.
    bool startDownload(const Media &media, const std::optional<QString> &chatId, Listing listing);
    QCoro::Task<> runDownload(Media media, std::optional<QString> chatId, Listing listing);
    QCoro::Task<> openRound(Media media);
    // The plain local file a video plays from; none while it is looked up.
    std::optional<QString> playableFile(const Media &media);
    QCoro::Task<> decode(Media media, QSize pixels, QString key);
    // Decodes the file off the UI thread into the cache under `key`; a file
    // that does not decode is remembered under `failKey`.
    QCoro::Task<> decodeFile(QString path, QSize pixels, QString key, QString failKey);

    QPointer<MediaIndex> m_index;
    QPointer<AudioPlayback> m_playback;
    QPointer<AppSettings> m_settings;
    QPointer<DownloadsStore> m_downloads;
    QCache<QString, QImage> m_pictures;
    QSet<QString> m_decoding;
    QSet<QString> m_undecodable;
    QSet<QString> m_failed;
    QSet<QString> m_opening;
    QTimer m_openingTurn;
    QSet<QString> m_autoRequested;
    QSet<QString> m_revealed;
    QTimer m_liveRefresh;
    QHash<QString, bool> m_gifChoices; // media id → play (true) or pause, as last tapped
    std::optional<std::pair<QString, double>> m_seekDrag;
    struct RequestAnswer {
        bool requested = false;
        // What the media said when the answer came.
        QString status;
        bool requestsOpen = false;
        bool requestedByMe = false;
    };
    QHash<QString, RequestAnswer> m_requestAnswers;
    QSet<QString> m_requestsBusy;
    std::unique_ptr<BubbleMediaLoops> m_loops;
    QHash<QString, QString> m_loopFiles; // media id → its plain local file ("" while it is looked up)
    QThreadPool m_decoders;
    std::unique_ptr<BubbleAnimations> m_animations;
    PaintedAreas m_painted;
};
