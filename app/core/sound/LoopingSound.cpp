#include "core/sound/LoopingSound.h"

#include "core/MediaEngine.h"
#include "core/SoundEffect.h"

LoopingSound::LoopingSound(const QUrl &source, QObject *parent) : QObject(parent), m_source(source)
{
}

LoopingSound::~LoopingSound() = default;

void LoopingSound::play()
{
    // The audio device is opened on the first play, not when a ringer is made.
    if (!m_player)
        m_player.reset(MediaEngine::get().newSound(m_source, MediaPlayer::Infinite, nullptr));
    m_player->play();
}

void LoopingSound::stop()
{
    if (m_player)
        m_player->stop();
}

bool LoopingSound::playing() const
{
    return m_player && m_player->isPlaying();
}
