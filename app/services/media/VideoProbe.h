#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QSize>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

class MediaPlayer;

// What the platform's player learns of a video file when it opens it: the
// picture's size and the length. The player is made without outputs for the
// look only and is always released before the answer.
class VideoProbe {
public:
    VideoProbe() = delete;

    struct Info {
        // None unless both sides are positive.
        std::optional<QSize> size;
        // Whole milliseconds; none when the player gives no length.
        std::optional<qint64> durationMs;
    };
    static constexpr std::chrono::milliseconds kLimit{5000};

    // None when the player cannot open the file, or has not opened it within
    // the limit.
    static QCoro::Task<std::optional<Info>> probe(QString path, std::chrono::milliseconds limit = kLimit);

    // Where the players come from. Replaceable (tests); an empty function
    // restores the media engine's.
    using PlayerFactory = std::function<MediaPlayer *()>;
    static void setPlayerFactory(PlayerFactory factory);
};
