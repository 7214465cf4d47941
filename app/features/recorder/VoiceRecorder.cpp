/*
 * Records a voice message into a reserved temporary file, with start() and stop() as coroutines
 * that wait for the recorder's opened and finished signals. Endings after a recorder was made go
 * through forget(), which drops it and either deletes the file or leaves it to the caller. Since a
 * cancel can come during either wait, both compare m_recorder with their own recorder afterwards.
 */
#include "features/recorder/VoiceRecorder.h"

#include "core/Log.h"
#include "services/calls/CallEngine.h"
#include "services/media/FilesInUse.h"
#include "services/media/PrivateTempFile.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QFileInfo>

#include <stdexcept>

VoiceRecorder::VoiceRecorder(QObject *parent) : QObject(parent)
{
}

VoiceRecorder::~VoiceRecorder()
{
    cancel();
}

QCoro::Task<bool> VoiceRecorder::start()
{
    if (m_recorder)
        co_return false;
    // The object may be destroyed while the coroutine waits, so no member is touched after a wait
    // until this pointer has been checked.
    const QPointer<VoiceRecorder> self(this);
    m_lastError.clear();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const RecordingSettings::VoiceFormat format = CallEngine::get().voiceFormat();
    const QString extension =
        format == RecordingSettings::VoiceFormat::AacM4a ? QStringLiteral("m4a") : QStringLiteral("wav");
    try {
        const auto reserved = PrivateTempFile::reserve(
            QStringLiteral("voice_%1.%2").arg(now.toMSecsSinceEpoch()).arg(extension),
            QStringLiteral("voice"));
        m_folder = reserved.folder;
        m_path = reserved.file;
        m_fileInUse = FilesInUse::hold(m_path);
    } catch (const std::exception &error) {
        m_lastError = QString::fromUtf8(error.what());
        co_return false;
    }
    RecordingSettings settings;
    settings.kind = RecordingSettings::Kind::Voice;
    settings.voiceFormat = format;
    settings.path = m_path;
    MediaRecorder *recorder = CallEngine::get().newRecorder(settings, this);
    m_recorder = recorder;
    m_startedAt = now;
    connect(recorder, &MediaRecorder::level, this, &VoiceRecorder::level);
    recorder->start();
    const QString error = co_await qCoro(recorder, &MediaRecorder::opened);
    if (!self)
        co_return false;
    if (!error.isEmpty() || m_recorder != recorder) {
        // If the recorder was replaced or dropped during the wait, forget() has already cleaned
        // up, and the members may belong to a newer recording.
        if (m_recorder == recorder) {
            m_lastError = error;
            forget(true);
        }
        co_return false;
    }
    m_opened = true;
    // The recording's wall-clock time runs from the first sound.
    m_startedAt = QDateTime::currentDateTimeUtc();
    connect(recorder, &MediaRecorder::finished, this, [this, recorder](const QString &why) {
        // A device lost while recording: nothing half-written stays.
        if (m_recorder != recorder || m_stopping)
            return;
        logLine(QStringLiteral("voice"), QStringLiteral("recording lost"), why);
        m_lastError = why;
        // Cleaned up before lost() is emitted, so a listener already finds the recorder idle and
        // can start again.
        forget(true);
        emit lost();
    });
    co_return true;
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    // Still opening: nothing recorded yet (the late start is cancelled).
    if (!m_recorder || !m_opened || m_stopping)
        co_return std::nullopt;
    const QPointer<VoiceRecorder> self(this);
    MediaRecorder *recorder = m_recorder;
    const qint64 wallMs = m_startedAt.msecsTo(QDateTime::currentDateTimeUtc());
    m_stopping = true;
    recorder->stop();
    const QString error = co_await qCoro(recorder, &MediaRecorder::finished);
    if (!self)
        co_return std::nullopt;
    m_stopping = false;
    if (m_recorder != recorder)
        co_return std::nullopt;
    const QString path = m_path;
    const QFileInfo written(path);
    // A clip that is too short or too small is deleted and answered like no recording at all.
    if (!error.isEmpty() || !written.exists() || wallMs < kShortestMs || written.size() < kSmallestBytes) {
        if (!error.isEmpty())
            logLine(QStringLiteral("voice"), QStringLiteral("recording not finished"), error);
        forget(true);
        co_return std::nullopt;
    }
    // Keeps the file but lets go of the lease on it; the path was copied earlier because forget()
    // clears m_path.
    forget(false);
    co_return path;
}

void VoiceRecorder::cancel()
{
    // The folder is tested as well, because it can be set with no recorder when holding the
    // reserved file failed.
    if (m_recorder || !m_folder.isEmpty())
        forget(true);
}

void VoiceRecorder::pause()
{
    if (m_recorder)
        m_recorder->setPaused(true);
}

void VoiceRecorder::resume()
{
    if (m_recorder)
        m_recorder->setPaused(false);
}

void VoiceRecorder::forget(bool removeFile)
{
    if (MediaRecorder *recorder = m_recorder) {
        // Cleared before abort(), so a finished signal sent while aborting fails the handler's
        // comparison and is not taken for a lost device.
        m_recorder = nullptr;
        recorder->abort();
        recorder->disconnect(this);
        // A start or a stop still waiting for the recorder ends now.
        if (!m_opened)
            emit recorder->opened(QStringLiteral("cancelled"));
        else if (m_stopping)
            emit recorder->finished(QStringLiteral("cancelled"));
        recorder->deleteLater();
    }
    // Reset only now, since the choice above needs the old value to tell which signal is being
    // waited for.
    m_opened = false;
    if (removeFile)
        PrivateTempFile::remove(m_folder);
    m_folder.clear();
    m_path.clear();
    m_fileInUse.reset();
    m_stopping = false;
}
