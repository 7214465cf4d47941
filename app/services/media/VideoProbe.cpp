/*
 * Opens a file in a temporary player and waits, within one overall time limit, until the player
 * has loaded or refused it, then copies out size and length. The player comes from a replaceable
 * factory, else from the media engine.
 */
#include "services/media/VideoProbe.h"

#include "core/MediaEngine.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QElapsedTimer>

#include <memory>

namespace {

VideoProbe::PlayerFactory &factorySlot()
{
    static VideoProbe::PlayerFactory factory;
    return factory;
}

MediaPlayer *newPlayer()
{
    const VideoProbe::PlayerFactory &factory = factorySlot();
    return factory ? factory() : MediaEngine::get().newPlayer(MediaPlayer::NoOutput, nullptr);
}

bool stillLoading(const MediaPlayer &player)
{
    // An error ends the wait too, even if the status never becomes InvalidMedia.
    return player.mediaStatus() != MediaPlayer::LoadedMedia &&
           player.mediaStatus() != MediaPlayer::InvalidMedia && player.error() == MediaPlayer::NoError;
}

} // namespace

QCoro::Task<std::optional<VideoProbe::Info>> VideoProbe::probe(QString path, std::chrono::milliseconds limit)
{
    // Owned here, so every co_return below deletes it; a factory must hand over a player nobody
    // else deletes.
    std::unique_ptr<MediaPlayer> player(newPlayer());
    player->setSource(QUrl::fromLocalFile(path));
    QElapsedTimer waited;
    waited.start();
    while (stillLoading(*player)) {
        // The limit spans all status changes together: with 5000 ms and 1200 ms gone, the next
        // wait lasts at most 3800 ms.
        const auto left = limit - std::chrono::milliseconds(waited.elapsed());
        if (left.count() <= 0)
            co_return std::nullopt;
        if (!co_await qCoro(player.get(), &MediaPlayer::mediaStatusChanged, left))
            co_return std::nullopt;
    }
    if (player->mediaStatus() != MediaPlayer::LoadedMedia)
        co_return std::nullopt;
    Info info;
    const QSize size = player->videoSize();
    if (size.width() > 0 && size.height() > 0)
        info.size = size;
    if (player->duration() > 0)
        info.durationMs = player->duration();
    co_return info;
}

void VideoProbe::setPlayerFactory(PlayerFactory factory)
{
    factorySlot() = std::move(factory);
}
