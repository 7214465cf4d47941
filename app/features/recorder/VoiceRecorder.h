#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <optional>

#include "services/calls/MediaRecorder.h"
#include "services/media/FilesInUse.h"

// The microphone side of one voice note at a time: it opens the recording
// (through the call engine's capture devices), names its file in a fresh
// private folder, and throws away recordings that are too short. A file it
// hands over lies alone in its folder; whoever takes it removes that folder.
class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kShortestMs = 700;
    static constexpr qint64 kSmallestBytes = 2048;

    explicit VoiceRecorder(QObject *parent = nullptr);
    ~VoiceRecorder() override;

    // True when recording began; otherwise lastError() says why.
    QCoro::Task<bool> start();
    // The finished file, or none when nothing was recording or it was too
    // short or could not be finished (then nothing is left behind).
    QCoro::Task<std::optional<QString>> stop();
    // Stops and deletes what was written.
    void cancel();
    void pause();
    void resume();
    bool recording() const { return m_recorder != nullptr; }
    QString lastError() const { return m_lastError; }

signals:
    // The input level about every 100 ms, in decibels below full scale.
    void level(double decibels);
    // The microphone went away mid-way; the recording is gone.
    void lost();

private:
    void forget(bool removeFile);

    QPointer<MediaRecorder> m_recorder;
    QString m_folder;
    QString m_path;
    // The file being written is kept from "Clear temporary files".
    FilesInUse::Lease m_fileInUse;
    QDateTime m_startedAt;
    QString m_lastError;
    bool m_opened = false;
    bool m_stopping = false;
};
