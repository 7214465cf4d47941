#include "features/secret/SecretVoicePlayer.h"

#include "services/media/AudioPlayback.h"

#include <QtCore/QUrl>

namespace {

SecretVoicePlayer::Factory &secretVoiceFactory()
{
    static SecretVoicePlayer::Factory factory;
    return factory;
}

} // namespace

SecretVoicePlayer::SecretVoicePlayer(QObject *parent) : QObject(parent)
{
}

SecretVoicePlayer::~SecretVoicePlayer() = default;

void SecretVoicePlayer::setFactory(Factory factory)
{
    secretVoiceFactory() = std::move(factory);
}

SecretVoicePlayer::State SecretVoicePlayer::stateOf(const QString &messageId) const
{
    return messageId == m_messageId ? m_state : State{};
}

void SecretVoicePlayer::play(const QString &messageId, const QString &plainFile)
{
    m_player = secretVoiceFactory() ? secretVoiceFactory()() : AudioPlayback::platformPlayer();
    m_messageId = messageId;
    m_file = plainFile;
    m_state = {};
    connect(m_player.get(), &AudioPlayer::positionChanged, this, [this](std::chrono::milliseconds position) {
        m_state.position = position;
        emit changed();
    });
    connect(m_player.get(), &AudioPlayer::durationChanged, this, [this](std::chrono::milliseconds duration) {
        m_state.duration = duration;
        emit changed();
    });
    connect(m_player.get(), &AudioPlayer::completed, this, [this] {
        m_state.playing = false;
        m_state.position = std::chrono::milliseconds(0);
        emit changed();
    });
    m_player->setSource(QUrl::fromLocalFile(plainFile));
    toggle();
}

void SecretVoicePlayer::toggle()
{
    if (!m_player)
        return;
    m_state.playing = !m_state.playing;
    if (m_state.playing)
        m_player->play();
    else
        m_player->pause();
    emit changed();
}
