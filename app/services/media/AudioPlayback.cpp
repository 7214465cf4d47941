/*
 * Plays one audio item at a time and remembers which items were listened to. play() makes an item
 * current, finds a source for it (a local file, then a download, then a server address) and starts
 * the player; completed() feeds queued items back into play(). Since play() can suspend while it
 * looks for a source, play() and stop() both raise m_playSeq, and a resumed play that no longer
 * holds the latest number leaves the player alone.
 */
#include "services/media/AudioPlayback.h"

#include "core/Async.h"
#include "core/MediaEngine.h"
#include "core/config/AppSettings.h"
#include "core/config/Preferences.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaSaver.h"

#include <QtCore/QSettings>

namespace {

const QString kListenedKey = QStringLiteral("audio_listened_media");

// Adapts the engine's MediaPlayer to AudioPlayer: plain millisecond counts become chrono values,
// and of the status changes only EndOfMedia is passed on, as completed().
class QtAudioPlayer : public AudioPlayer {
public:
    QtAudioPlayer() : m_player(MediaEngine::get().newPlayer(MediaPlayer::Sound, nullptr))
    {
        connect(m_player.get(), &MediaPlayer::positionChanged, this,
                [this](qint64 ms) { emit positionChanged(std::chrono::milliseconds(ms)); });
        connect(m_player.get(), &MediaPlayer::durationChanged, this,
                [this](qint64 ms) { emit durationChanged(std::chrono::milliseconds(ms)); });
        connect(m_player.get(), &MediaPlayer::mediaStatusChanged, this,
                [this](MediaPlayer::MediaStatus status) {
                    if (status == MediaPlayer::EndOfMedia)
                        emit completed();
                });
    }
    void setSource(const QUrl &source) override { m_player->setSource(source); }
    void play() override { m_player->play(); }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }
    void setPosition(std::chrono::milliseconds position) override { m_player->setPosition(position.count()); }
    void setPlaybackRate(double rate) override { m_player->setPlaybackRate(rate); }

private:
    std::unique_ptr<MediaPlayer> m_player;
};

} // namespace

AudioPlayback::AudioPlayback(MediaIndex *index, std::function<QString()> origin, PlayerFactory factory,
                             QObject *parent)
    : QObject(parent), m_index(index), m_origin(std::move(origin)), m_factory(std::move(factory))
{
    loadListened();
}

AudioPlayback::~AudioPlayback() = default;

std::unique_ptr<AudioPlayer> AudioPlayback::platformPlayer()
{
    return std::make_unique<QtAudioPlayer>();
}

std::chrono::milliseconds AudioPlayback::duration() const
{
    // The player's own figure wins once it is above zero; before that the stored length is used,
    // so 90 seconds give 90000 ms.
    if (m_reported.count() > 0)
        return m_reported;
    if (m_current && m_current->durationSeconds)
        return std::chrono::seconds(*m_current->durationSeconds);
    return std::chrono::milliseconds(0);
}

void AudioPlayback::ensurePlayer()
{
    if (m_player)
        return;
    m_player = m_factory ? m_factory() : platformPlayer();
    connect(m_player.get(), &AudioPlayer::positionChanged, this, [this](std::chrono::milliseconds position) {
        // During seek() the player may still report an old position; dropping it keeps the target
        // set there.
        if (m_seeks > 0)
            return;
        m_position = position;
        emit changed();
    });
    connect(m_player.get(), &AudioPlayer::durationChanged, this, [this](std::chrono::milliseconds duration) {
        m_reported = duration;
        emit changed();
    });
    connect(m_player.get(), &AudioPlayer::completed, this, &AudioPlayback::completed);
}

QCoro::Task<> AudioPlayback::play(Media media, std::optional<QString> chatId, QList<Media> next,
                                  AppSettings *settings)
{
    // This object may be destroyed while the coroutine is suspended; self tells after a wait
    // whether it still exists. The arguments are taken by value so that they outlive the
    // suspensions too.
    QPointer<AudioPlayback> self(this);
    ensurePlayer();
    if (settings)
        m_settings = settings;
    m_player->stop();
    // If A holds number 1 and waits for its download when B starts with number 2, A finds 2 on
    // resuming and ends without replacing B's source.
    const quint64 seq = ++m_playSeq;
    m_current = media;
    m_currentChatId = chatId;
    m_next = next;
    m_playing = false;
    m_position = std::chrono::milliseconds(0);
    m_reported = std::chrono::milliseconds(0);
    // Marked before any source is found, so an item whose loading fails counts as listened too.
    markListened(media.id);
    emit changed();
    // The pause-other-audio preset has no effect on this desktop system.

    auto stillCurrent = [self, seq] { return self && self->m_playSeq == seq; };
    QUrl source;
    std::optional<QString> file = m_index ? m_index->fileFor(media.id) : std::nullopt;
    if (file) {
        source = QUrl::fromLocalFile(*file);
    } else {
        m_loading = true;
        emit changed();
        bool downloaded = false;
        if (m_index) {
            try {
                const QString got = co_await m_index->download(media, m_settings, chatId);
                source = QUrl::fromLocalFile(got);
                downloaded = true;
            } catch (...) {
                // Streaming from the server is the fallback.
            }
        }
        if (!downloaded) {
            std::optional<QString> url;
            try {
                if (self && m_index)
                    url = co_await m_index->freshUrl(media);
            } catch (...) {
                if (stillCurrent())
                    m_loading = false;
                throw;
            }
            if (!self)
                co_return;
            // The address stored with the item is the last resort, used when freshUrl() gave none.
            if (!url && media.url && !media.url->isEmpty())
                url = MediaSaver::resolve(m_origin(), *media.url);
            if (!url) {
                // A newer play may have set m_loading for itself, so an outdated one must not
                // clear it.
                if (stillCurrent()) {
                    m_loading = false;
                    emit changed();
                }
                co_return;
            }
            source = QUrl(*url);
        }
    }
    if (!stillCurrent())
        co_return;
    m_loading = false;
    // The speed is applied again for each item, so one chosen before the player existed takes
    // effect as well.
    m_player->setPlaybackRate(m_speed);
    m_source = source;
    m_player->setSource(source);
    m_player->play();
    m_playing = true;
    emit changed();
}

QCoro::Task<> AudioPlayback::toggle(Media media, std::optional<QString> chatId, QList<Media> next,
                                    AppSettings *settings)
{
    // An item still loading has nothing to pause yet: its play starts again.
    if (!isCurrent(media.id) || m_loading) {
        co_await play(media, chatId, next, settings);
        co_return;
    }
    // For the current item this only pauses or resumes; chatId, next and settings are ignored and
    // the queue stays as it was.
    if (m_playing) {
        m_player->pause();
        m_playing = false;
    } else {
        m_player->play();
        m_playing = true;
    }
    emit changed();
}

void AudioPlayback::pause()
{
    if (!m_playing)
        return;
    m_playing = false;
    emit changed();
    m_player->pause();
}

void AudioPlayback::stop()
{
    if (!m_current)
        return;
    // Raising the number keeps a play still waiting for its source from starting after the stop.
    ++m_playSeq;
    m_current.reset();
    m_currentChatId.reset();
    m_next.clear();
    m_playing = false;
    m_loading = false;
    m_position = std::chrono::milliseconds(0);
    m_reported = std::chrono::milliseconds(0);
    emit changed();
    if (m_player)
        m_player->stop();
}

void AudioPlayback::seek(std::chrono::milliseconds position)
{
    if (!m_player || !m_current)
        return;
    m_position = position;
    ++m_seeks;
    emit changed();
    m_player->setPosition(position);
    --m_seeks;
}

void AudioPlayback::cycleSpeed()
{
    // Steps from 1.0 to 1.5 to 2.0 and back to 1.0; comparing with == is reliable because these
    // values are exact in binary.
    m_speed = m_speed == 1.0 ? 1.5 : m_speed == 1.5 ? 2.0 : 1.0;
    emit changed();
    if (m_player)
        m_player->setPlaybackRate(m_speed);
}

void AudioPlayback::completed()
{
    if (m_next.isEmpty()) {
        stop();
        return;
    }
    // The queue is shortened before it is passed on: with B and C waiting, B plays and receives a
    // queue of just C.
    const Media following = m_next.takeFirst();
    runDetached(play(following, m_currentChatId, m_next, m_settings), QStringLiteral("audio"),
                QStringLiteral("could not play the next item"));
}

void AudioPlayback::loadListened()
{
    if (m_listenedLoaded)
        return;
    m_listenedLoaded = true;
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    for (const QString &id : prefs->value(kListenedKey).toStringList()) {
        if (!m_listened.contains(id))
            m_listened.append(id);
    }
    emit changed();
}

void AudioPlayback::markListened(const QString &mediaId)
{
    if (m_listened.contains(mediaId))
        return;
    m_listened.append(mediaId);
    emit changed();
    const std::unique_ptr<QSettings> prefs = Preferences::open();
    // The stored list is read again and extended, not overwritten with m_listened. Trimming
    // removes from the front, so the oldest entries go first; m_listened itself is not trimmed and
    // keeps them until the object ends.
    QStringList stored = prefs->value(kListenedKey).toStringList();
    if (!stored.contains(mediaId))
        stored.append(mediaId);
    while (stored.size() > kListenedLimit)
        stored.removeFirst();
    prefs->setValue(kListenedKey, stored);
    Preferences::flush(*prefs, QStringLiteral("audio"));
}
