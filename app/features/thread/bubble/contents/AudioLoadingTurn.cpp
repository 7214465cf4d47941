/*
 * Runs a timer only while the playback is loading a current item, and on each tick reports a
 * changed frame under that item's key.
 */
#include "features/thread/bubble/contents/AudioLoadingTurn.h"

#include "services/media/AudioPlayback.h"
#include "services/media/BubbleMedia.h"

AudioLoadingTurn::AudioLoadingTurn(BubbleMedia *media, QObject *parent) : QObject(parent), m_media(media)
{
    m_turn.setInterval(kTurnMs);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        AudioPlayback *playback = m_media ? m_media->playback() : nullptr;
        if (playback && playback->current())
            m_media->frameChanged(keyOf(playback->current()->id));
    });
    if (AudioPlayback *playback = media ? media->playback() : nullptr)
        connect(playback, &AudioPlayback::changed, this, &AudioLoadingTurn::follow);
    // Loading may have begun before this object existed, so the state is read once without waiting
    // for a change.
    follow();
}

QString AudioLoadingTurn::keyOf(const QString &mediaId)
{
    return QStringLiteral("audio-loading:") + mediaId;
}

void AudioLoadingTurn::follow()
{
    AudioPlayback *playback = m_media ? m_media->playback() : nullptr;
    const bool loading = playback && playback->loading() && playback->current();
    // A running timer is left alone: start() would reset its interval, and changes arriving faster
    // than 40 ms would hold back every tick.
    if (loading && !m_turn.isActive())
        m_turn.start();
    else if (!loading)
        m_turn.stop();
}
