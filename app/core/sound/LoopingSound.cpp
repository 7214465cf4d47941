#include "core/sound/LoopingSound.h"

#include <QtMultimedia/QSoundEffect>

struct LoopingSound::Player {
    QSoundEffect effect;
};

LoopingSound::LoopingSound(const QUrl &source, QObject *parent) : QObject(parent), m_source(source)
{
}

LoopingSound::~LoopingSound() = default;

void LoopingSound::play()
{
    // The audio device is opened on the first play, not when a ringer is made.
    if (!m_player) {
        m_player = std::make_unique<Player>();
        m_player->effect.setSource(m_source);
        m_player->effect.setLoopCount(QSoundEffect::Infinite);
    }
    m_player->effect.play();
}

void LoopingSound::stop()
{
    if (m_player)
        m_player->effect.stop();
}

bool LoopingSound::playing() const
{
    return m_player && m_player->effect.isPlaying();
}
