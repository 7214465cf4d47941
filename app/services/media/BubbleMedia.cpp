/*
 * Answers what a media bubble needs while it paints: the transfer state, the picture, the playing
 * frame, the waveform. The paint calls do not wait; they return what is ready and start a detached
 * task for what is not, and a later changed() or areaChanged() makes the rows paint again and find
 * the result. Sets and hashes keyed by media id, or by id and size, remember work under way and
 * work that failed, so repeated paints do not start it twice. Tasks that use the object after a
 * wait test a QPointer first, since it may be gone by then.
 */
#include "services/media/BubbleMedia.h"

#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiException.h"
#include "core/storage/EncryptedStore.h"
#include "services/media/AudioPlayback.h"
#include "services/media/BubbleAnimations.h"
#include "services/media/BubbleMediaLoops.h"
#include "services/media/CachedImage.h"
#include "services/media/MapTiles.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaTypes.h"
#include "services/media/VoiceWaveforms.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>

#include <algorithm>

namespace BubbleMediaState {

// The thumbnail is read this narrow: enlarged (and, for a photo, blurred)
// it is the soft stand-in shown until the file itself is here.
constexpr int kThumbWidth = 40;

// Reads a picture scaled to cover the box (never larger than stored).
QImage readCovering(const QString &path, QSize box)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A box 0 wide and 200 high turns a stored 1600×800 into 400×200; the product is taken in 64
    // bits so large pictures do not overflow it.
    const QSize stored = reader.size();
    // No width: the picture's own shape at the box's height.
    if (stored.isValid() && box.width() <= 0 && box.height() > 0 && stored.height() > box.height())
        reader.setScaledSize(
            QSize(std::max(1, int(qint64(stored.width()) * box.height() / stored.height())), box.height()));
    // Covers the box: 4000×3000 for a 400×400 box is read at 533×400, then cropped to 400×400 from
    // x = 66. A picture of 300×200 would have to grow to cover it, so it is read as stored.
    if (stored.isValid() && !box.isEmpty()) {
        const QSize cover = stored.scaled(box, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < stored.width())
            reader.setScaledSize(cover);
    }
    QImage image = reader.read();
    // Cropped to the box here, so painting draws it without scaling.
    if (!image.isNull() && !box.isEmpty() && (image.width() > box.width() || image.height() > box.height())) {
        const QSize crop = image.size().boundedTo(box);
        image = image.copy(
            QRect(QPoint((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2), crop));
    }
    // Raster painting is fastest from this format, and converting here keeps the cost on the
    // decoder thread.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace BubbleMediaState

std::optional<double> BubbleMedia::State::fraction() const
{
    // No known total gives no fraction. The clamp matters when the total is only the media's
    // stated size, which the bytes received may pass.
    if (progress.total < 1)
        return std::nullopt;
    return std::clamp(double(progress.received) / double(progress.total), 0.0, 1.0);
}

BubbleMedia::BubbleMedia(MediaIndex *index, AudioPlayback *playback, AppSettings *settings, QObject *parent)
    : QObject(parent), m_index(index), m_playback(playback), m_settings(settings),
      m_pictures(24 * 1024) // KiB of decoded pictures
{
    m_decoders.setMaxThreadCount(2);
    if (index)
        connect(index, &MediaIndex::changed, this, &BubbleMedia::changed);
    if (playback)
        connect(playback, &AudioPlayback::changed, this, &BubbleMedia::changed);
    connect(&VoiceWaveforms::instance(), &VoiceWaveforms::changed, this, &BubbleMedia::changed);
    connect(&CachedImage::instance(), &CachedImage::loaded, this, &BubbleMedia::changed);
    connect(&MapTiles::instance(), &MapTiles::ready, this, &BubbleMedia::changed);
    m_openingTurn.setInterval(kOpeningTurnMs);
    connect(&m_openingTurn, &QTimer::timeout, this, [this] {
        for (const QString &id : std::as_const(m_opening))
            frameChanged(openingKey(id));
    });
    m_liveRefresh.setSingleShot(true);
    m_liveRefresh.setInterval(kLiveRefreshMs);
    connect(&m_liveRefresh, &QTimer::timeout, this, &BubbleMedia::refreshLiveLocations);
}

BubbleMedia::~BubbleMedia()
{
    // Decodes still queued are dropped and those running are waited for, before the members are
    // destroyed.
    m_decoders.clear();
    m_decoders.waitForDone();
}

// The first match wins: no address, then a running download, then a file on the device, then an
// earlier failure. So a failure mark shows only while there is no file and no new try.
BubbleMedia::State BubbleMedia::stateOf(const Media &media) const
{
    State state;
    if (!media.url)
        return state;
    if (!m_index) {
        state.transfer = Transfer::Remote;
        return state;
    }
    if (const std::optional<MediaIndex::Progress> progress = m_index->progressOf(media.id)) {
        state.transfer = Transfer::Downloading;
        state.progress = *progress;
        // An unknown total is replaced by the media's own size, so fraction() can still answer.
        if (state.progress.total < 1)
            state.progress.total = media.fileSize;
        return state;
    }
    if (m_index->fileFor(media.id))
        state.transfer = Transfer::Local;
    else
        state.transfer = m_failed.contains(media.id) ? Transfer::Failed : Transfer::Remote;
    return state;
}

void BubbleMedia::setOpening(const QString &mediaId, bool opening)
{
    if (opening == m_opening.contains(mediaId))
        return;
    if (opening)
        m_opening.insert(mediaId);
    else
        m_opening.remove(mediaId);
    // The spinner of an opening row turns until the file is handed over.
    if (m_opening.isEmpty())
        m_openingTurn.stop();
    else if (!m_openingTurn.isActive())
        m_openingTurn.start();
    emit changed();
}

QString BubbleMedia::openingKey(const QString &mediaId)
{
    return QStringLiteral("opening:") + mediaId;
}

// Best picture first: the decoded file, marked sharp, else the narrow thumbnail. The file's
// picture is cached per size, under a key like "m1@400x300", so a row drawn at two sizes decodes
// twice. A video never takes the file branch; its still picture is the thumbnail.
BubbleMedia::Picture BubbleMedia::pictureOf(const Media &media, QSize pixels, const QPainter *painter,
                                            const QRectF &box)
{
    Picture picture;
    const bool video = media.mimeType.startsWith(QLatin1String("video/"));
    if (!video && m_index && m_index->fileFor(media.id)) {
        const QString key = media.id + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') +
                            QString::number(pixels.height());
        if (const QImage *image = m_pictures.object(key)) {
            picture.image = *image;
            picture.sharp = true;
            return picture;
        }
        // Paints come here until the decode ends, so the key is marked before the task starts. A
        // failure is kept under the media id alone and blocks all sizes until startDownload()
        // clears it.
        if (!m_decoding.contains(key) && !m_undecodable.contains(media.id)) {
            m_decoding.insert(key);
            runDetached(decode(media, pixels, key), QStringLiteral("bubble media"), QStringLiteral("decode"));
        }
    }
    // A spoiler's cover is blurred from a still picture.
    if (media.spoiler && !isRevealed(media.id))
        painter = nullptr;
    if (m_index) {
        if (const std::optional<MediaIndex::Thumbnail> thumb = m_index->thumbnailOf(media))
            picture.image =
                remoteImage(thumb->url, BubbleMediaState::kThumbWidth, painter, box, thumb->refresh);
    } else if (media.thumbnailUrl) {
        picture.image = remoteImage(*media.thumbnailUrl, BubbleMediaState::kThumbWidth, painter, box);
    }
    return picture;
}

QCoro::Task<> BubbleMedia::decode(Media media, QSize pixels, QString key)
{
    QPointer<BubbleMedia> self(this);
    const std::optional<QString> path = co_await localFile(media);
    if (!self)
        co_return;
    // A missing path goes on as an empty one, so decodeFile() still clears the decoding mark and
    // records the failure.
    co_await decodeFile(path.value_or(QString()), pixels, key, media.id);
}

QCoro::Task<> BubbleMedia::decodeFile(QString path, QSize pixels, QString key, QString failKey)
{
    QPointer<BubbleMedia> self(this);
    QImage image;
    if (!path.isEmpty()) {
        image = co_await QtConcurrent::run(
            &m_decoders, [path, pixels] { return BubbleMediaState::readCovering(path, pixels); });
    }
    if (!self)
        co_return;
    m_decoding.remove(key);
    if (image.isNull()) {
        m_undecodable.insert(failKey);
    } else {
        // The cost is in KiB, as the cache limit of 24 * 1024 is. A 400×300 picture has 480000
        // bytes and costs 468, so about 52 of them fit; the least cost is 1, so tiny pictures
        // count too.
        const qsizetype kib = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
        m_pictures.insert(key, new QImage(std::move(image)), kib);
    }
    emit changed();
}

QCoro::Task<std::optional<QString>> BubbleMedia::localFile(Media media)
{
    if (!m_index)
        co_return std::nullopt;
    // Sealed files get a plain copy; a plain file is its own. The index is
    // held apart from this object, which may go during the wait.
    QPointer<MediaIndex> index = m_index;
    std::optional<QString> path = co_await whileAlive(index.data(), index->reveal(media.id));
    // Without a plain copy, the file's own path will do unless it is sealed, as the readers here
    // could not decode sealed bytes.
    if (!path && index) {
        path = index->fileFor(media.id);
        if (path && EncryptedStore::isSealed(*path))
            path.reset();
    }
    co_return path;
}

// Three answers: nullopt when the file cannot be decoded, a null image while the decode runs, else
// the picture. The "file:" prefix keeps paths apart from media ids in the sets shared with
// pictureOf().
std::optional<QImage> BubbleMedia::localPicture(const QString &path, QSize pixels)
{
    const QString failKey = QStringLiteral("file:") + path;
    if (m_undecodable.contains(failKey))
        return std::nullopt;
    const QString key = failKey + QLatin1Char('@') + QString::number(pixels.width()) + QLatin1Char('x') +
                        QString::number(pixels.height());
    if (const QImage *image = m_pictures.object(key))
        return *image;
    if (!m_decoding.contains(key)) {
        m_decoding.insert(key);
        runDetached(decodeFile(path, pixels, key, failKey), QStringLiteral("bubble media"),
                    QStringLiteral("decode"));
    }
    return QImage();
}

// No painter means a still picture, which is how pictureOf() keeps a covered spoiler from moving.
QImage BubbleMedia::remoteImage(const QString &url, int pixelWidth, const QPainter *painter,
                                const QRectF &box, CachedImage::RefreshUrl refresh)
{
    if (url.isEmpty())
        return {};
    CachedImage &cache = CachedImage::instance();
    if (!painter)
        return cache.peek(url, pixelWidth, std::move(refresh));
    return cache.frame(url, pixelWidth, painter, box, motionAllowed(), std::move(refresh));
}

bool BubbleMedia::motionAllowed() const
{
    return m_settings && !m_settings->reduceAnimations() && !m_settings->powerSaving();
}

QImage BubbleMedia::mapTile(int zoom, int x, int y)
{
    return MapTiles::instance().peek({zoom, x, y});
}

std::optional<QList<int>> BubbleMedia::waveformOf(const Media &media) const
{
    return VoiceWaveforms::instance().forPath(m_index ? m_index->pathFor(media.id) : std::nullopt);
}

BubbleMediaLoops &BubbleMedia::loops()
{
    if (!m_loops) {
        m_loops = std::make_unique<BubbleMediaLoops>();
        connect(m_loops.get(), &BubbleMediaLoops::changed, this, &BubbleMedia::changed);
        connect(m_loops.get(), &BubbleMediaLoops::frameReady, this, &BubbleMedia::frameChanged);
    }
    return *m_loops;
}

void BubbleMedia::notePainted(const QString &key, const QPainter *painter, const QRectF &box)
{
    m_painted.note(key, painter, box);
}

void BubbleMedia::frameChanged(const QString &key)
{
    const QList<PaintedAreas::Area> areas = m_painted.take(key);
    if (areas.isEmpty()) {
        emit changed();
        return;
    }
    for (const PaintedAreas::Area &area : areas)
        emit areaChanged(area.device, area.rect);
}

BubbleAnimations &BubbleMedia::animations()
{
    if (!m_animations)
        m_animations = std::make_unique<BubbleAnimations>(this, &m_decoders);
    return *m_animations;
}

// m_loopFiles has three states: no entry means not asked, an empty path means the search runs or
// found nothing, and a filled one is ready to play. The empty entry goes in before the task
// starts, so later paints do not start another.
std::optional<QString> BubbleMedia::playableFile(const Media &media)
{
    if (!m_index || !m_index->fileFor(media.id))
        return std::nullopt;
    const auto known = m_loopFiles.constFind(media.id);
    if (known == m_loopFiles.cend()) {
        // Sealed files play from their plain copy, found once.
        m_loopFiles.insert(media.id, QString());
        // The task gets its values as parameters and not as captures: captures live in the lambda
        // object, which is gone after this statement, while parameters are kept in the coroutine's
        // frame.
        runDetached(
            [](QPointer<BubbleMedia> self, Media media) -> QCoro::Task<> {
                const std::optional<QString> path = co_await self->localFile(media);
                if (self && path) {
                    self->m_loopFiles.insert(media.id, *path);
                    emit self->changed();
                }
            }(this, media),
            QStringLiteral("bubble media"), QStringLiteral("video file"));
        return std::nullopt;
    }
    if (known->isEmpty())
        return std::nullopt;
    return *known;
}

QImage BubbleMedia::loopFrame(const Media &media, QSize pixels, double visible)
{
    // A loop already held is still asked when it should not play, as that call is what tells it
    // so; one not held is not made just to stay paused.
    const bool play = gifWantsPlay(media) && visible > kGifVisibleShare;
    if (!play && !loops().holds(media.id))
        return {};
    const std::optional<QString> file = playableFile(media);
    return file ? loops().frame(media.id, *file, pixels, play, visible > kGifVisibleShare) : QImage();
}

void BubbleMedia::keepLiveLocationFresh()
{
    // Asked by every paint: a running wait is not pushed back, so the
    // repaints come every 30 s however often the rows paint meanwhile.
    if (!m_liveRefresh.isActive())
        m_liveRefresh.start(kLiveRefreshMs);
}

void BubbleMedia::refreshLiveLocations()
{
    m_liveRefresh.stop();
    emit changed();
}

bool BubbleMedia::gifWantsPlay(const Media &media) const
{
    // A tap's choice goes before the settings, power saving included.
    if (const auto choice = m_gifChoices.constFind(media.id); choice != m_gifChoices.cend())
        return *choice;
    return m_settings && m_settings->autoplayGifs() && !m_settings->powerSaving();
}

std::optional<double> BubbleMedia::seekDrag(const QString &mediaId) const
{
    if (m_seekDrag && m_seekDrag->first == mediaId)
        return m_seekDrag->second;
    return std::nullopt;
}

void BubbleMedia::setSeekDrag(const QString &mediaId, std::optional<double> fraction)
{
    // One drag is held for all media: a new id replaces the old one, and nullopt ends the drag
    // whichever id is given. A fraction of 1.3 is kept as 1.0.
    if (fraction)
        m_seekDrag = std::pair(mediaId, std::clamp(*fraction, 0.0, 1.0));
    else
        m_seekDrag.reset();
    emit changed();
}

bool BubbleMedia::requestedByMe(const Media &media) const
{
    // The local answer counts only while the record still has the three values it had when the
    // answer was stored. Say a request was sent while requestedByMe was false: this gives true
    // until a newer record changes any of them, and from then on the record's own value.
    const auto answer = m_requestAnswers.constFind(media.id);
    if (answer != m_requestAnswers.cend() && answer->status == media.status &&
        answer->requestsOpen == media.requestsOpen && answer->requestedByMe == media.requestedByMe)
        return answer->requested;
    return media.requestedByMe;
}

void BubbleMedia::setRequestBusy(const QString &mediaId, bool busy)
{
    if (busy)
        m_requestsBusy.insert(mediaId);
    else
        m_requestsBusy.remove(mediaId);
    emit changed();
}

void BubbleMedia::setRequestedByMe(const Media &media, bool requested)
{
    m_requestAnswers.insert(media.id, {requested, media.status, media.requestsOpen, media.requestedByMe});
    emit changed();
}

// The animation player is tried first and answers false when it holds no such GIF; then the
// opposite of the loop's present state is stored as the user's choice, which gifWantsPlay() reads
// at the next paint.
void BubbleMedia::toggleGif(const Media &media)
{
    // A GIF image plays under its own timer.
    if (animations().toggleGif(media.id))
        return;
    // A loop not ready yet counts as paused: the tap asks it to play.
    m_gifChoices.insert(media.id, !loops().isPlaying(media.id));
    emit changed();
}

BubbleMediaLoops::Preview BubbleMedia::videoPreview(const Media &media, QSize pixels, double visible)
{
    // The size goes into the decision, and playableFile() is asked only when allowed, so a blocked
    // video starts no search for a plain copy.
    const bool allowed = m_settings && media.url && m_settings->autoplayVideoNow(media.fileSize);
    const std::optional<QString> file = allowed ? playableFile(media) : std::nullopt;
    // Asked even when not allowed: a running preview stops by the same call.
    return loops().preview(media.id, file.value_or(QString()), pixels, visible, file.has_value());
}

BubbleMediaLoops::Clip BubbleMedia::roundClip(const Media &media, QSize pixels)
{
    return loops().clip(media.id, pixels);
}

void BubbleMedia::toggleRound(const Media &media)
{
    BubbleMediaLoops &clips = loops();
    if (clips.hasClipPlayer(media.id)) {
        clips.toggleClip(media.id);
        return;
    }
    if (clips.isClipLoading(media.id))
        return;
    // Loading from the tap on: a second tap meanwhile does nothing.
    clips.markClip(media.id, true, false);
    runDetached(openRound(media), QStringLiteral("bubble media"), QStringLiteral("round video"));
}

QCoro::Task<> BubbleMedia::openRound(Media media)
{
    QPointer<BubbleMedia> self(this);
    QPointer<MediaIndex> index = m_index;
    const std::optional<QString> local = co_await localFile(media);
    if (!self)
        co_return;
    BubbleMediaLoops &clips = loops();
    if (!index || (!local && (!media.url || media.url->isEmpty()))) {
        clips.markClip(media.id, false, false); // nothing to play: the tap does nothing
        co_return;
    }
    const QUrl first = local ? QUrl::fromLocalFile(*local) : QUrl(index->resolve(*media.url));
    bool ready = co_await clips.openClip(media.id, first);
    // `self` is tested before `clips`, which belongs to it and goes with it. The loading mark
    // serves as the sign that this opening is still wanted.
    auto shown = [&] { return self && clips.isClipLoading(media.id); };
    if (!ready && !local && shown() && index) {
        // A refused address gets one more try with a freshly signed one.
        const std::optional<QString> fresh = co_await index->freshUrl(media);
        if (fresh && shown())
            ready = co_await clips.openClip(media.id, QUrl(*fresh));
    }
    if (!shown())
        co_return; // its row went meanwhile
    clips.markClip(media.id, false, !ready);
    if (ready)
        clips.playClip(media.id);
}

bool BubbleMedia::isStorageFull(const std::exception_ptr &failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        return error.code() == QLatin1String("storage_full");
    } catch (...) {
        return false;
    }
}

QString BubbleMedia::storageFullText(const std::exception_ptr &failure)
{
    QString text = QStringLiteral("There is no room left in your storage.");
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        const QJsonObject details = error.details().value_or(QJsonObject());
        // -1 stands for a value that is missing or no whole number. The figures show only when
        // both make sense: used may be 0, limit must be above 0; else the plain sentence stays.
        const qint64 used = details.value(QStringLiteral("used")).toInteger(-1);
        const qint64 limit = details.value(QStringLiteral("limit")).toInteger(-1);
        if (used >= 0 && limit > 0)
            text = MediaTypes::formatBytes(used) + QStringLiteral(" of ") + MediaTypes::formatBytes(limit) +
                   QStringLiteral(" used.");
    } catch (...) {
    }
    return text;
}

void BubbleMedia::reveal(const QString &mediaId)
{
    if (!m_revealed.contains(mediaId)) {
        m_revealed.insert(mediaId);
        emit changed();
    }
}

void BubbleMedia::download(const Media &media, const std::optional<QString> &chatId, Listing listing)
{
    startDownload(media, chatId, listing);
}

bool BubbleMedia::startDownload(const Media &media, const std::optional<QString> &chatId, Listing listing)
{
    // False tells the caller that nothing was started: no index, no address or a download already
    // running. Clearing both failure marks gives the new file a fresh try at decoding.
    if (!m_index || !media.url || m_index->progressOf(media.id))
        return false;
    m_failed.remove(media.id);
    m_undecodable.remove(media.id);
    runDetached(runDownload(media, chatId, listing), QStringLiteral("bubble media"),
                QStringLiteral("download"));
    return true;
}

QCoro::Task<> BubbleMedia::runDownload(Media media, std::optional<QString> chatId, Listing listing)
{
    QPointer<BubbleMedia> self(this);
    try {
        co_await m_index->download(media, m_settings, chatId,
                                   listing == Listing::InDownloads ? m_downloads.data() : nullptr);
    } catch (const DownloadCancelled &) {
    } catch (...) {
        // A cancelled download was caught above and is not a failure. A mark here shows as Failed
        // in stateOf() and keeps autoDownload() away until startDownload() removes it.
        if (self)
            m_failed.insert(media.id);
    }
    if (self) {
        // The request was answered: from now on the index tells whether the
        // file is here or its download stopped, and a bubble that shows the
        // media after its file went asks for it again.
        m_autoRequested.remove(media.id);
        emit changed();
    }
}

void BubbleMedia::cancel(const QString &mediaId)
{
    if (m_index)
        m_index->cancel(mediaId);
}

void BubbleMedia::autoDownload(const Media &media, const std::optional<QString> &chatId, const QString &kind)
{
    // Called again by later paints, so media already asked for, failed, stopped, running or here
    // ends it early; a failed one waits for an explicit download().
    if (!m_index || !m_settings || !media.url || m_autoRequested.contains(media.id) ||
        m_failed.contains(media.id))
        return;
    if (m_index->isStopped(media.id) || m_index->progressOf(media.id) || m_index->fileFor(media.id))
        return;
    // The size is given only for the kinds "files" and "video"; other kinds pass nullopt. "gif"
    // follows the autoplay setting, not the download rules.
    const bool sized = kind == QLatin1String("files") || kind == QLatin1String("video");
    const bool allowed =
        kind == QLatin1String("gif")
            ? m_settings->autoplayGifs() && !m_settings->powerSaving()
            : m_settings->autoDownloadNow(kind, sized ? std::optional(media.fileSize) : std::nullopt);
    if (!allowed)
        return;
    // Marked now and not in the timer, as more paints may come before it fires.
    m_autoRequested.insert(media.id);
    // Files the row fetched by itself are listed as if the user had asked.
    const Listing listing = kind == QLatin1String("files") ? Listing::InDownloads : Listing::Unlisted;
    // After the paint that asked for it.
    QTimer::singleShot(0, this, [this, media, chatId, listing] {
        // Things may have changed since the paint, such as a download begun by a tap; the mark is
        // then taken back, so that a later paint may ask again.
        if (!startDownload(media, chatId, listing))
            m_autoRequested.remove(media.id);
    });
}
