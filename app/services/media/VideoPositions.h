#pragma once

#include "core/storage/TokenWriteChain.h"

#include <QCoro/QCoroTask>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

// Where the user stopped watching each video, so the player continues there:
// one sealed record holding a JSON object of resume key → [whole seconds,
// synced with the server (1) or not (0), write time in ms since the epoch].
// At most 300 members (the oldest writes go first); a video watched to the
// end has none. Writes run one at a time, in the order they were asked for,
// so two players saving at once never lose each other's entry.
class VideoPositions {
public:
    VideoPositions() = delete;

    static constexpr int kLimit = 300;

    struct Entry {
        qint64 seconds = 0;
        bool synced = false;
        bool operator==(const Entry &) const = default;
    };

    // "m:" + the media id.
    static QString mediaResumeKey(const QString &mediaId);

    // Whole seconds, cut toward zero.
    static qint64 wholeSeconds(std::chrono::microseconds value);
    // Within the last 10 s, or at 95 % or more of the duration.
    static bool watchedToEnd(std::chrono::microseconds position, std::chrono::microseconds duration);
    // At least 5 s in and not watched to the end.
    static bool worthResuming(std::chrono::microseconds position, std::chrono::microseconds duration);

    // The stored entry; none when absent or not readable. Never raises.
    static QCoro::Task<std::optional<Entry>> read(QString key);
    // Stores the entry, or removes it when watched to the end. Never raises.
    static QCoro::Task<> write(QString key, std::chrono::microseconds position,
                               std::chrono::microseconds duration, bool synced);
    // The whole object (empty when absent or malformed).
    static QCoro::Task<QJsonObject> all();

    // The write-time clock in ms since the epoch (tests); empty restores the wall clock.
    static void setClock(std::function<qint64()> clock);
    static const TokenWriteChain &writes();

private:
    static QCoro::Task<> writeNow(QString key, qint64 seconds, bool remove, bool synced);
};

// Throttles the writes of one player: while playing at most one save per
// interval, and never two saves of the same whole second.
class ProgressWriter {
public:
    using Save =
        std::function<QCoro::Task<>(std::chrono::microseconds position, std::chrono::microseconds duration)>;
    using Clock = std::function<qint64()>; // ms

    explicit ProgressWriter(Save save, std::chrono::milliseconds interval = std::chrono::seconds(10),
                            Clock clock = {});

    // On every notification while the video plays.
    void tick(std::chrono::microseconds position, std::chrono::microseconds duration);
    // At a pause, the end, after a seek and when the player ends.
    void flush(std::chrono::microseconds position, std::chrono::microseconds duration);
    // Playback stopped: the next periodic write comes a full interval after it resumes.
    void resetClock() { m_lastAt.reset(); }

private:
    void writeAt(qint64 now, std::chrono::microseconds position, std::chrono::microseconds duration);

    Save m_save;
    std::chrono::milliseconds m_interval;
    Clock m_clock;
    std::optional<qint64> m_lastAt;
    std::optional<qint64> m_lastSecond;
};
