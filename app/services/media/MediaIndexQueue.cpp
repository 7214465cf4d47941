// The download queue of MediaIndex: one shared download per media id, at
// most three transfers at a time in arrival order, throttled progress with a
// speed, the content hash check, and keeping the finished file.
#include "services/media/MediaIndex.h"

#include "core/Async.h"
#include "services/media/DownloadsStore.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaSaving.h"
#include "services/media/OneShot.h"
#include "services/media/StreamCache.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>

// State of one running transfer, shared by run, transfer and the callbacks handed to the saver or
// the stream cache. All its times are milliseconds of clock, which starts when transfer begins and
// not while the download waits for a slot.
struct MediaIndex::Transfer {
    QElapsedTimer clock;
    qint64 sampleTime = 0;
    qint64 sampleBytes = 0;
    qint64 speed = 0;
    // Starts far enough below zero that the first report passes the 200 ms throttle: at 0 ms, 0 -
    // (-1000) is 1000.
    qint64 lastNotify = -1000;
    // Set while a held-back progress signal is scheduled; null means the next early report may
    // schedule one.
    std::unique_ptr<QTimer> pending;
    // Filled only on the saver's path. The stream cache reports no hash, so run then hashes the
    // finished file itself.
    std::optional<QString> hash;
};

namespace {

const QString &damagedText()
{
    static const QString text = QStringLiteral("The downloaded file is damaged. Please try again.");
    return text;
}

} // namespace

// Ends at once when a file is here, otherwise joins a download under way for the same id or the
// same declared content, and only then starts one. Callers that join get the same path or the same
// exception.
QCoro::Task<QString> MediaIndex::download(Media media, AppSettings *settingsNow,
                                          std::optional<QString> chatId, DownloadsStore *downloadsNow)
{
    const QPointer<AppSettings> settings(settingsNow);
    const QPointer<DownloadsStore> downloads(downloadsNow);
    if (std::optional<QString> file = fileFor(media.id))
        co_return *file;
    const QString key = same(media.id);
    std::shared_ptr<SharedResult<QString>> running = m_inFlight.value(key);
    if (running && running->pending()) {
        // The run is still pending, so there is nothing to start and an empty function is passed.
        if (key == media.id) {
            QString file = co_await running->run({});
            co_return file;
        }
        // A twin with the same declared content is on its way.
        QPointer<MediaIndex> self(this);
        // A handler cannot contain co_await, so the exception is kept and the retry below happens
        // after the catch block.
        std::exception_ptr failure;
        QString file;
        try {
            file = co_await running->run({});
        } catch (...) {
            failure = std::current_exception();
        }
        // The twin's bytes did not match the hash it declared, which says nothing about this id's
        // own file, so this id is downloaded by itself. Any other failure of the twin, a cancel
        // included, is passed on to this caller.
        if (self && m_mismatched.contains(key)) {
            QString own = co_await download(media, settings.data(), chatId, downloads.data());
            co_return own;
        }
        if (failure)
            std::rethrow_exception(failure);
        co_return file;
    }
    // The first id to fetch this content becomes its owner, which lets later ids with the same
    // hash find this download. When another id already stands for the content, its ownership is
    // left alone.
    if (media.sha256 && key == media.id)
        m_hashOwners.insert(*media.sha256, media.id);
    auto shared = std::make_shared<SharedResult<QString>>();
    // Nothing suspends between the lookup of the running download and this insert, so two calls
    // for one id cannot both start. An entry that is no longer pending is replaced.
    m_inFlight.insert(media.id, shared);
    QPointer<MediaIndex> self(this);
    std::exception_ptr failure;
    QString file;
    try {
        file = co_await shared->run([self, media, settings, chatId, downloads]() -> QCoro::Task<QString> {
            QString got = co_await self->startDownload(media, settings, chatId, downloads);
            co_return got;
        });
    } catch (...) {
        failure = std::current_exception();
    }
    // Only this call's own entry is removed; by now a later download of the same id may have put a
    // new one in its place.
    if (self && m_inFlight.value(media.id) == shared)
        m_inFlight.remove(media.id);
    if (failure)
        std::rethrow_exception(failure);
    co_return file;
}

// Tries the local sources first: a kept file made readable, then a copy saved earlier. Only run
// takes a slot, so a local hit neither waits in the queue nor shows progress.
QCoro::Task<QString> MediaIndex::startDownload(Media media, QPointer<AppSettings> settings,
                                               std::optional<QString> chatId,
                                               QPointer<DownloadsStore> downloads)
{
    QPointer<MediaIndex> self(this);
    if (std::optional<QString> plain = co_await reveal(media.id))
        co_return *plain;
    if (!self)
        throw DownloadCancelled();
    if (std::optional<QString> saved = savedCopy(media))
        co_return *saved;
    QString file = co_await run(media, chatId, downloads, settings);
    co_return file;
}

namespace {

// Waiters woken for a free slot that have not run yet: QCoro resumes them on
// a later turn, and until then their slots are promised to them.
int wokenWaiters(const QList<std::shared_ptr<OneShot>> &waiters)
{
    return int(std::count_if(waiters.cbegin(), waiters.cend(),
                             [](const std::shared_ptr<OneShot> &wake) { return wake->isFired(); }));
}

} // namespace

// Called after a slot is given back and when a waiter leaves through a cancel. With two active
// transfers and one woken waiter, free is 3 - 2 - 1 = 0 and nobody else is woken.
void MediaIndex::wakeNext()
{
    // Every free slot wakes its own waiter: two slots freed before the first
    // woken one runs wake two.
    int free = kSlots - m_active - wokenWaiters(m_waiters);
    // Waiters are appended at the end, so walking from the front keeps the order of arrival.
    for (const std::shared_ptr<OneShot> &wake : std::as_const(m_waiters)) {
        if (free <= 0)
            break;
        if (wake->isFired())
            continue;
        wake->fire();
        --free;
    }
}

// Takes one download through the queue: wait for a slot, transfer, check the hash, keep and list
// the file. Every failure is collected in one variable so that the slot, the progress entry and
// the cancel signal are given up in one place at the end.
QCoro::Task<QString> MediaIndex::run(Media media, std::optional<QString> chatId,
                                     QPointer<DownloadsStore> downloads, QPointer<AppSettings> settings)
{
    QPointer<MediaIndex> self(this);
    const QString id = media.id;
    auto cancel = std::make_shared<OneShot>();
    // Registered before the first suspension, so a download that still waits for a slot can
    // already be cancelled and has a progress entry.
    m_cancels.insert(id, cancel);
    m_stopped.remove(id);
    m_progress.insert(id, Progress{0, 0, media.fileSize});
    // Moves the first notification to a later turn of the event loop, so listeners do not run
    // inside the call that started the download.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (self)
        notify();

    // Tells the cleanup whether there is a slot to return; a download cancelled while waiting
    // never took one.
    bool slotTaken = false;
    std::exception_ptr failure;
    QString result;
    try {
        if (!self)
            throw DownloadCancelled();
        // Slots promised to woken waiters count as taken, so a newcomer cannot overtake them. With
        // two active and one woken, 2 + 1 reaches 3 and the newcomer queues; the woken one first
        // removes its own signal, sees 2 + 0 and goes on.
        while (m_active + wokenWaiters(m_waiters) >= kSlots) {
            auto wake = std::make_shared<OneShot>();
            m_waiters.append(wake);
            OneShot gate;
            QObject::connect(wake.get(), &OneShot::fired, &gate, &OneShot::fire);
            QObject::connect(cancel.get(), &OneShot::fired, &gate, &OneShot::fire);
            // The gate hears only a cancel fired after the connection above; for an earlier one
            // the wait must be skipped or it might not end.
            if (!cancel->isFired())
                co_await gate.wait();
            if (!self)
                throw DownloadCancelled();
            // Has to come before the loop tests again, or this waiter's own fired signal would
            // count as a taken slot.
            m_waiters.removeOne(wake);
            // The waiter may have been woken and cancelled both, so the slot promised to it is
            // offered to the next one.
            if (cancel->isFired()) {
                wakeNext();
                throw DownloadCancelled();
            }
        }
        // No suspension lies between the loop's last test and this line, which keeps the count
        // within kSlots.
        ++m_active;
        slotTaken = true;

        auto state = std::make_shared<Transfer>();
        QString file;
        std::exception_ptr transferFailure;
        try {
            file = co_await transfer(media, cancel, state, settings);
        } catch (...) {
            transferFailure = std::current_exception();
        }
        // Drops a held-back notification on success and failure alike; its handler uses a bare
        // pointer to this state.
        state->pending.reset();
        if (!self)
            throw DownloadCancelled();
        if (transferFailure)
            std::rethrow_exception(transferFailure);

        if (media.sha256) {
            // Prefers the digest taken while the bytes were written, which saves reading the file
            // again. An empty optional is unequal to any string, so a missing hash counts as
            // damage too.
            const std::optional<QString> hash = state->hash ? state->hash : MediaSaving::sha256Of(file);
            if (hash != media.sha256->toLower()) {
                // Damaged content is no download: it is removed and the
                // error reaches the caller; it never serves another id.
                m_mismatched.insert(id);
                // Gives up ownership of the hash only if it is still this id's, so other ids with
                // that content are no longer led here.
                if (m_hashOwners.value(*media.sha256) == id)
                    m_hashOwners.remove(*media.sha256);
                m_hashes.remove(id);
                QFile::remove(file);
                throw MediaFetchError(damagedText());
            }
        }
        const qint64 size = QFileInfo(file).size();
        const QString name = QFileInfo(file).fileName();
        // Above the limit the result waits for keep, because the file may end up at another path.
        // At or below it, up to exactly 104857600 bytes, the caller gets the plain file at once
        // and keeping goes on in the background.
        if (size > kSealLimit) {
            const std::optional<QString> kept =
                co_await keep(id, file, QStringLiteral("downloads"), name, chatId);
            if (!self)
                throw DownloadCancelled();
            if (!kept)
                record(id, file, chatId);
            else if (m_stream)
                m_stream->moved(id, *kept);
            result = kept.value_or(file);
            if (downloads)
                co_await listDownload(downloads.data(), media, result, chatId);
        } else {
            record(id, file, chatId);
            if (downloads)
                co_await listDownload(downloads.data(), media, file, chatId);
            result = file;
            // Everything is passed as an argument, since a coroutine copies its parameters into
            // its frame while captures would die with this temporary lambda. The download was
            // listed with its plain path above; once a kept copy exists it is recorded again with
            // that path.
            runDetached(
                [](QPointer<MediaIndex> self, QString id, QString file, QString name,
                   std::optional<QString> chatId, Media media,
                   QPointer<DownloadsStore> downloads) -> QCoro::Task<> {
                    if (!self)
                        co_return;
                    const std::optional<QString> sealed =
                        co_await self->keep(id, file, QStringLiteral("downloads"), name, chatId);
                    if (self && sealed && downloads)
                        co_await self->listDownload(downloads, media, *sealed, chatId);
                }(self, id, file, name, chatId, media, downloads),
                QStringLiteral("media index"), QStringLiteral("could not keep ") + id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The slot is returned before wakeNext counts the free ones, and the notification comes last
    // so that listeners see the finished state.
    if (self) {
        if (slotTaken)
            --m_active;
        wakeNext();
        // A cancel counts as a failure here, so it marks the id as stopped as well; the next run
        // of the id clears the mark.
        if (failure)
            m_stopped.insert(id);
        m_progress.remove(id);
        if (m_cancels.value(id) == cancel)
            m_cancels.remove(id);
        notify();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

// Media the stream cache accepts are filled through it, all others go through the saver. Both get
// the same cancel signal, progress listener and renewal.
QCoro::Task<QString> MediaIndex::transfer(Media media, std::shared_ptr<OneShot> cancel,
                                          std::shared_ptr<Transfer> state, QPointer<AppSettings> settings)
{
    QPointer<MediaIndex> self(this);
    state->clock.start();
    const QString id = media.id;
    auto progress = [self, id, state](qint64 received, qint64 expected) {
        if (self)
            self->reportProgress(id, *state, received, expected);
    };
    // Asks the index for a new record when an address is refused; with the index gone there is
    // none to offer.
    auto refresh = [self, media]() -> QCoro::Task<std::optional<Media>> {
        if (!self)
            co_return std::nullopt;
        std::optional<Media> record = co_await self->fresh(media);
        co_return record;
    };
    if (m_stream && StreamCache::accepts(media)) {
        QString file = co_await m_stream->fill(media, cancel, progress, refresh, settings.data());
        co_return file;
    }
    QString file = co_await m_saver.download(
        media, cancel, [state](const QString &hash) { state->hash = hash; }, progress, refresh,
        settings.data());
    co_return file;
}

// Stores each report at once but limits the notifications, and measures the speed over windows of
// at least 500 ms.
void MediaIndex::reportProgress(const QString &mediaId, Transfer &state, qint64 received, qint64 expected)
{
    const qint64 now = state.clock.elapsed();
    if (now - state.sampleTime >= 500) {
        // The first window only sets the starting point, as it includes the time to connect and
        // any bytes resumed from disk. With 300000 bytes at 600 ms and 800000 at 1100 ms, the
        // speed is 500000 * 1000 / 500 = 1000000 bytes per second.
        if (state.sampleTime > 0)
            state.speed = (received - state.sampleBytes) * 1000 / (now - state.sampleTime);
        state.sampleTime = now;
        state.sampleBytes = received;
    }
    m_progress.insert(mediaId, Progress{received, state.speed, expected});
    // A report within 200 ms of the last notification waits for the timer, unless it completes the
    // file. Last notified at 1000 and now at 1050, the timer runs for 150 ms and then announces
    // whatever progress is stored by that time.
    if (now - state.lastNotify < 200 && received < expected) {
        if (!state.pending) {
            state.pending = std::make_unique<QTimer>();
            state.pending->setSingleShot(true);
            // A shared pointer in the handler would form a cycle, because the state owns the timer
            // and the timer's connection owns the handler.
            Transfer *raw = &state;
            QObject::connect(state.pending.get(), &QTimer::timeout, this, [this, raw] {
                raw->lastNotify = raw->clock.elapsed();
                // The timer cannot be destroyed inside its own signal, so it leaves the state here
                // and is deleted on a later turn. That also allows the next one to be scheduled.
                QTimer *timer = raw->pending.release();
                timer->deleteLater();
                notify();
            });
            state.pending->start(int(200 - (now - state.lastNotify)));
        }
        return;
    }
    state.pending.reset();
    state.lastNotify = now;
    notify();
}

QCoro::Task<> MediaIndex::listDownload(DownloadsStore *downloads, const Media &media, const QString &path,
                                       const std::optional<QString> &chatId)
{
    Download row;
    row.mediaId = media.id;
    row.fileName = media.fileName.value_or(QStringLiteral("File"));
    row.mimeType = media.mimeType;
    // Measured on the file at this path, not taken from the declared size.
    row.bytes = QFileInfo(path).size();
    row.path = path;
    row.chatId = chatId;
    row.downloadedAt = QDateTime::currentDateTime();
    co_await downloads->record(row);
}

// Goes through same, so cancelling a twin stops the download it shares, for everyone waiting on
// it. This only fires the signal; run does the cleanup, and an id that is neither queued nor
// running is ignored.
void MediaIndex::cancel(const QString &mediaId)
{
    if (const std::shared_ptr<OneShot> signal = m_cancels.value(same(mediaId)))
        signal->fire();
}

// Has a value from the start of run to its end, so a queued download reports zero received bytes.
std::optional<MediaIndex::Progress> MediaIndex::progressOf(const QString &mediaId) const
{
    const auto found = m_progress.constFind(same(mediaId));
    if (found == m_progress.constEnd())
        return std::nullopt;
    return *found;
}
