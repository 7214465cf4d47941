#pragma once

#include "records/Media.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class MediaIndex;

// The platform side of audio playback: one source at a time. The default is
// The media engine's player with the default output device.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(std::chrono::milliseconds position) = 0;
    virtual void setPlaybackRate(double rate) = 0;

signals:
    void positionChanged(std::chrono::milliseconds position);
    void durationChanged(std::chrono::milliseconds duration);
    void completed();
};

// The one player of voice messages and music of an account: one item at a
// time with a queue of following items, the file from the media index (else
// streamed from the server), the ids ever played and the playback speed.
class AudioPlayback : public QObject {
    Q_OBJECT
public:
    static constexpr int kListenedLimit = 2000;
    using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

    explicit AudioPlayback(MediaIndex *index, std::function<QString()> origin, PlayerFactory factory = {},
                           QObject *parent = nullptr);
    ~AudioPlayback() override;

    const std::optional<Media> &current() const { return m_current; }
    const std::optional<QString> &currentChatId() const { return m_currentChatId; }
    const QList<Media> &next() const { return m_next; }
    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    std::chrono::milliseconds position() const { return m_position; }
    std::chrono::milliseconds duration() const;
    double speed() const { return m_speed; }
    bool isCurrent(const QString &mediaId) const { return m_current && m_current->id == mediaId; }
    bool listened(const QString &mediaId) const { return m_listened.contains(mediaId); }
    // The source the player got last (a local file or a remote address).
    const QUrl &source() const { return m_source; }

    QCoro::Task<> play(Media media, std::optional<QString> chatId, QList<Media> next = {},
                       AppSettings *settings = nullptr);
    // Plays the item when it is not the current one or still loads, else
    // pauses or resumes it.
    QCoro::Task<> toggle(Media media, std::optional<QString> chatId, QList<Media> next = {},
                         AppSettings *settings = nullptr);
    void pause();
    void stop();
    void seek(std::chrono::milliseconds position);
    void cycleSpeed();
    void markListened(const QString &mediaId);
    void loadListened();
    // The default player: the media engine's, with the default output device.
    static std::unique_ptr<AudioPlayer> platformPlayer();

signals:
    void changed();

private:
    void ensurePlayer();
    void completed();

    QPointer<MediaIndex> m_index;
    std::function<QString()> m_origin;
    PlayerFactory m_factory;
    std::unique_ptr<AudioPlayer> m_player;
    std::optional<Media> m_current;
    std::optional<QString> m_currentChatId;
    QList<Media> m_next;
    bool m_playing = false;
    bool m_loading = false;
    std::chrono::milliseconds m_position{0};
    std::chrono::milliseconds m_reported{0};
    double m_speed = 1.0;
    QPointer<AppSettings> m_settings;
    int m_seeks = 0;
    quint64 m_playSeq = 0;
    QStringList m_listened;
    bool m_listenedLoaded = false;
    QUrl m_source;
};
