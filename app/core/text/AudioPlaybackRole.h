#pragma once

// What an audio player plays, for the audio session of the platform. Desktop
// audio has no sessions, so these are labels only.
enum class AudioPlaybackRole {
    Ringback,     // the tone while calling out
    Ringtone,
    Notification,
    VoiceMessage,
    Music,
    MixWithOthers // plays over other audio and lowers it
};

// The role of a media player: the voice-message or music role when other audio
// is to pause for media, else one that mixes with it.
constexpr AudioPlaybackRole mediaPlaybackRole(bool pauseMusicForMedia, bool isVoice)
{
    if (!pauseMusicForMedia)
        return AudioPlaybackRole::MixWithOthers;
    return isVoice ? AudioPlaybackRole::VoiceMessage : AudioPlaybackRole::Music;
}
