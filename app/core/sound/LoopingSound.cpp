#include "core/sound/LoopingSound.h"

#include <QtMultimedia/QSoundEffect>

struct LoopingSound::Player {
    QSoundEffect effect;
};

LoopingSound::LoopingSound(const QUrl &source, QObject *parent)
    : QObject(parent), m_player(std::make_unique<Player>())
{
    m_player->effect.setSource(source);
    m_player->effect.setLoopCount(QSoundEffect::Infinite);
}

LoopingSound::~LoopingSound() = default;

void LoopingSound::play()
{
    m_player->effect.play();
}

void LoopingSound::stop()
{
    m_player->effect.stop();
}

bool LoopingSound::playing() const
{
    return m_player->effect.isPlaying();
}
