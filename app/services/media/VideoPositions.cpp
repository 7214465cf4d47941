/*
 * Keeps resume positions in one encrypted JSON object that is read, changed and stored as a whole.
 * VideoPositions::write() settles the whole second and whether the entry goes away, then queues
 * writeNow() on a chain shared by all callers; reads bypass that chain and can still see the state
 * before a queued write. ProgressWriter knows nothing of the store: it only decides when the save
 * function it was given runs, and starts that detached.
 */
#include "services/media/VideoPositions.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/storage/EncryptedStore.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>

#include <algorithm>

namespace VideoPositionsStore {
const QString kNameSpace = QStringLiteral("video-positions");
const QString kRecord = QStringLiteral("video_positions");

TokenWriteChain &chain()
{
    static TokenWriteChain writes;
    return writes;
}

std::function<qint64()> &clock()
{
    static std::function<qint64()> current;
    return current;
}

qint64 now()
{
    return clock() ? clock()() : QDateTime::currentMSecsSinceEpoch();
}

// An entry without a write time, or one that is no array, counts as written at 0, so it sorts as
// the oldest and trim() drops it first.
qint64 writtenAt(const QJsonValue &member)
{
    const QJsonArray entry = member.toArray();
    return member.isArray() && entry.size() >= 3 ? entry.at(2).toInteger() : 0;
}

void trim(QJsonObject &positions)
{
    if (positions.size() <= VideoPositions::kLimit)
        return;
    QStringList keys = positions.keys();
    std::stable_sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
        return writtenAt(positions.value(a)) < writtenAt(positions.value(b));
    });
    // With 302 members the excess is 2, so the first two keys in write-time order go.
    const qsizetype excess = positions.size() - VideoPositions::kLimit;
    for (qsizetype i = 0; i < excess; ++i)
        positions.remove(keys.at(i));
}
} // namespace VideoPositionsStore

QString VideoPositions::mediaResumeKey(const QString &mediaId)
{
    return QStringLiteral("m:") + mediaId;
}

qint64 VideoPositions::wholeSeconds(std::chrono::microseconds value)
{
    return std::chrono::duration_cast<std::chrono::seconds>(value).count();
}

// Compares in whole numbers: 20 * p >= 19 * d is p >= 95 % of d. At 100 s the 10 s rule decides
// (from 90 s on), at 600 s the 95 % rule does (from 570 s on); they meet at 200 s. A duration of
// 10 s or less, 0 included, counts as watched from the very start, so such a video never gets an
// entry.
bool VideoPositions::watchedToEnd(std::chrono::microseconds position, std::chrono::microseconds duration)
{
    const qint64 p = wholeSeconds(position);
    const qint64 d = wholeSeconds(duration);
    return p >= d - 10 || 20 * p >= 19 * d;
}

bool VideoPositions::worthResuming(std::chrono::microseconds position, std::chrono::microseconds duration)
{
    return wholeSeconds(position) >= 5 && !watchedToEnd(position, duration);
}

QCoro::Task<QJsonObject> VideoPositions::all()
{
    std::optional<QJsonValue> value;
    try {
        value =
            co_await EncryptedStore(VideoPositionsStore::kNameSpace).readJson(VideoPositionsStore::kRecord);
    } catch (...) {
    }
    co_return value && value->isObject() ? value->toObject() : QJsonObject();
}

QCoro::Task<std::optional<VideoPositions::Entry>> VideoPositions::read(QString key)
{
    const QJsonObject positions = co_await all();
    const QJsonValue member = positions.value(key);
    // Two members are enough here; the write time matters only to trim().
    const QJsonArray entry = member.toArray();
    // A position that is no number reads as no position at all.
    if (!member.isArray() || entry.size() < 2 || !entry.at(0).isDouble())
        co_return std::nullopt;
    co_return Entry{entry.at(0).toInteger(), entry.at(1).toInteger() == 1};
}

QCoro::Task<> VideoPositions::write(QString key, std::chrono::microseconds position,
                                    std::chrono::microseconds duration, bool synced)
{
    const bool remove = watchedToEnd(position, duration);
    const qint64 seconds = wholeSeconds(position);
    try {
        co_await VideoPositionsStore::chain().run<void>(
            [key, seconds, remove, synced]() { return writeNow(key, seconds, remove, synced); });
    } catch (...) {
        logLine(QStringLiteral("video positions"), QStringLiteral("save failed"), currentExceptionText());
    }
}

QCoro::Task<> VideoPositions::writeNow(QString key, qint64 seconds, bool remove, bool synced)
{
    // Loaded inside the queued job, not before queueing, so the object already holds what the
    // previous job stored.
    QJsonObject positions = co_await all();
    if (remove) {
        positions.remove(key);
    } else {
        // Inserting over an existing key also renews its write time, which moves a video watched
        // again to the end of the trimming order.
        positions.insert(key, QJsonArray{seconds, synced ? 1 : 0, VideoPositionsStore::now()});
        VideoPositionsStore::trim(positions);
    }
    co_await EncryptedStore(VideoPositionsStore::kNameSpace)
        .writeJson(VideoPositionsStore::kRecord, positions);
}

void VideoPositions::setClock(std::function<qint64()> clock)
{
    VideoPositionsStore::clock() = std::move(clock);
}

const TokenWriteChain &VideoPositions::writes()
{
    return VideoPositionsStore::chain();
}

ProgressWriter::ProgressWriter(Save save, std::chrono::milliseconds interval, Clock clock)
    : m_save(std::move(save)), m_interval(interval), m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The first call after the start or after resetClock() only starts the interval. With 10 s, calls
// at 0, 4 and 10 s save once, at 10 s.
void ProgressWriter::tick(std::chrono::microseconds position, std::chrono::microseconds duration)
{
    const qint64 now = m_clock();
    if (!m_lastAt) {
        m_lastAt = now;
        return;
    }
    if (now - *m_lastAt >= m_interval.count())
        writeAt(now, position, duration);
}

void ProgressWriter::flush(std::chrono::microseconds position, std::chrono::microseconds duration)
{
    writeAt(m_clock(), position, duration);
}

void ProgressWriter::writeAt(qint64 now, std::chrono::microseconds position,
                             std::chrono::microseconds duration)
{
    // The interval restarts even when the checks below skip the save.
    m_lastAt = now;
    // A duration not yet known would pass as watched to the end, and VideoPositions::write() would
    // then remove the stored entry.
    if (duration.count() <= 0)
        return;
    const qint64 second = VideoPositions::wholeSeconds(position);
    if (m_lastSecond == second)
        return;
    // Set before the save has finished, so a flush at a pause and another at the same second when
    // the player ends start one save, not two.
    m_lastSecond = second;
    // Failures of a background save are ignored: the next save tries again.
    runDetached(m_save(position, duration), QStringLiteral("video positions"), QStringLiteral("save"));
}
