#pragma once

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>

class AudioPlayer;

// The voice notes of one open secret chat: its own player (never the app's
// shared one, which would keep and list the file), one note at a time,
// played from a plain copy the screen made for it.
class SecretVoicePlayer : public QObject {
    Q_OBJECT
public:
    struct State {
        bool playing = false;
        std::chrono::milliseconds position{0};
        std::chrono::milliseconds duration{0};
        // The note is no sound this app can play: it stays in the chat and
        // says so.
        bool unplayable = false;
    };
    using Factory = std::function<std::unique_ptr<AudioPlayer>()>;
    // What an unplayable note says.
    static const QString kUnplayableText;

    explicit SecretVoicePlayer(QObject *parent = nullptr);
    ~SecretVoicePlayer() override;

    // Whose note is loaded, and its state (a default state for others).
    const QString &messageId() const { return m_messageId; }
    State stateOf(const QString &messageId) const;
    // Loads a note (dropping the one before) and plays it. A file that is
    // no known sound container is not handed to the player: the note is
    // marked unplayable and false comes back.
    bool play(const QString &messageId, const QString &plainFile);
    // Whether these first bytes of a file start a sound container a voice
    // note comes in (Ogg, WebM/Matroska, MP4/M4A, WAV, MP3, AAC, FLAC, AMR).
    static bool looksLikeSound(const QByteArray &head);
    // Pauses or resumes the loaded note.
    void toggle();
    // The plain file of the loaded note, which the owner deletes once the
    // note is replaced or the screen closes.
    const QString &file() const { return m_file; }

    // The player (tests give their own); an empty function restores the platform's.
    static void setFactory(Factory factory);

signals:
    void changed();

private:
    std::unique_ptr<AudioPlayer> m_player;
    QString m_messageId;
    QString m_file;
    State m_state;
    QSet<QString> m_unplayable;
};
