/*
 * Plays one voice note at a time from a local file and reports each change of state through
 * changed(). play() checks the first bytes, makes a fresh player, ties its signals to m_state and
 * starts it through toggle(). Notes that fail the check are kept in a set that stateOf() looks at
 * first.
 */
#include "features/secret/SecretVoicePlayer.h"

#include "services/media/AudioPlayback.h"

#include <QtCore/QFile>
#include <QtCore/QUrl>

namespace {

// One factory serves all instances; the static is made on first use.
SecretVoicePlayer::Factory &secretVoiceFactory()
{
    static SecretVoicePlayer::Factory factory;
    return factory;
}

} // namespace

const QString SecretVoicePlayer::kUnplayableText = QStringLiteral("This voice message can't be played");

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
    if (m_unplayable.contains(messageId))
        return State{false, {}, {}, true};
    return messageId == m_messageId ? m_state : State{};
}

bool SecretVoicePlayer::looksLikeSound(const QByteArray &head)
{
    // mid() gives fewer bytes or none past the end, so a short head fails to match instead of
    // being read out of range.
    auto at = [&head](int offset, const char *magic) {
        return head.mid(offset, qstrlen(magic)) == QByteArray(magic);
    };
    if (at(0, "OggS") || at(0, "fLaC") || at(0, "ID3") || at(0, "#!AMR") || at(0, "\x1A\x45\xDF\xA3") ||
        at(4, "ftyp") || (at(0, "RIFF") && at(8, "WAVE")))
        return true;
    // An MPEG audio or ADTS frame: eleven set sync bits.
    return head.size() >= 2 && quint8(head.at(0)) == 0xFF && (quint8(head.at(1)) & 0xE0) == 0xE0;
}

bool SecretVoicePlayer::play(const QString &messageId, const QString &plainFile)
{
    // The old player goes first, so its signals cannot write into the new note's state.
    m_player.reset();
    m_messageId = messageId;
    m_file = plainFile;
    m_state = {};
    QFile file(plainFile);
    // The furthest check ends at byte 12, so 16 bytes are enough.
    if (!file.open(QIODevice::ReadOnly) || !looksLikeSound(file.read(16))) {
        m_unplayable.insert(messageId);
        emit changed();
        return false;
    }
    file.close();
    m_player = secretVoiceFactory() ? secretVoiceFactory()() : AudioPlayback::platformPlayer();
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
    // m_state was reset above, so this flips playing to true and starts the player.
    toggle();
    return true;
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
