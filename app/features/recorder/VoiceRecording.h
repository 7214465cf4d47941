#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QTimer>

#include "services/media/FilesInUse.h"

#include <chrono>
#include <functional>
#include <optional>

class VoiceRecorder;

// One voice note being recorded, as the composer's main button drives it
// and the recorder bar shows it: held while the press lasts, locked for
// hands-free recording (which may pause), or stopped into a preview. Its
// owner (a conversation, a secret chat) gives the send and error callbacks;
// a finished recording goes to the send callback as a file, its recorded
// time (pauses left out) and 48 level bars. Every change emits changed().
class VoiceRecording : public QObject {
    Q_OBJECT
public:
    enum class Stage { Idle, Holding, Locked, Preview };
    using SendCallback =
        std::function<QCoro::Task<>(QString file, std::chrono::microseconds duration, QList<int> bars)>;
    using ErrorCallback = std::function<void(const QString &text)>;

    static constexpr int kCancelSlide = 120;
    static constexpr int kLockSlide = 80;

    VoiceRecording(SendCallback send, ErrorCallback error, QObject *parent = nullptr);
    // Cancels a recording under way and releases the microphone.
    ~VoiceRecording() override;

    Stage stage() const { return m_stage; }
    bool recording() const { return m_stage != Stage::Idle; }
    bool paused() const { return m_paused; }
    QPoint dragOffset() const { return m_drag; }
    const QList<double> &samples() const { return m_samples; }
    std::optional<QString> previewFile() const { return m_previewFile; }
    std::chrono::microseconds previewDuration() const { return m_previewDuration; }
    std::chrono::microseconds elapsed() const;
    // Recorded time after which a recording stops into its preview.
    void setMaximumDuration(std::chrono::milliseconds maximum) { m_maximum = maximum; }

    QCoro::Task<> start(bool locked = false);
    void dragTo(QPoint offset);
    QCoro::Task<> release();
    QCoro::Task<> send();
    QCoro::Task<> stopToPreview();
    void togglePause();
    void cancel();

signals:
    void changed();

private:
    QCoro::Task<std::optional<QString>> stopRecorder();
    void reset();
    void tick();
    void onLevel(double decibels);
    void onLost();
    std::chrono::microseconds recordedTime() const;

    SendCallback m_sendCallback;
    ErrorCallback m_errorCallback;
    std::chrono::milliseconds m_maximum{900'000};
    VoiceRecorder *m_recorder;
    Stage m_stage = Stage::Idle;
    bool m_paused = false;
    QPoint m_drag;
    QList<double> m_samples;
    std::optional<QString> m_previewFile;
    // The preview is kept from "Clear temporary files" while it can be sent.
    FilesInUse::Lease m_previewInUse;
    std::chrono::microseconds m_previewDuration{0};
    // The stopwatch: time banked by earlier runs plus the running one.
    std::chrono::microseconds m_banked{0};
    QElapsedTimer m_running;
    QTimer m_ticker;
    bool m_listening = false;
    // The recorder is finishing its file.
    bool m_stopping = false;
    // Bumped by every start and reset: a start that finds it changed was
    // overtaken while the microphone opened.
    quint64 m_attempt = 0;
};
