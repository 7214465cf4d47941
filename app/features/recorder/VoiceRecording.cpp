#include "features/recorder/VoiceRecording.h"

#include "core/Async.h"
#include "features/recorder/VoiceRecorder.h"
#include "services/media/FilesInUse.h"
#include "services/media/PrivateTempFile.h"
#include "services/media/VoiceWaveforms.h"

#include <QtCore/QFileInfo>
#include <QtCore/QPointer>

#include <algorithm>

using namespace std::chrono;

namespace VoiceRecordingLocal {

const QString kNoMicrophone = QStringLiteral("Microphone permission is needed to record.");
const QString kTooShort = QStringLiteral("That recording was too short.");
const QString kLost = QStringLiteral("The microphone stopped, so the recording was not kept.");
// How long without a level before the stopwatch ticks by itself: longer
// than the levels' own period, so a level a little late is not doubled.
constexpr int kFallbackTickMs = 150;

} // namespace VoiceRecordingLocal

VoiceRecording::VoiceRecording(SendCallback send, ErrorCallback error, QObject *parent)
    : QObject(parent), m_sendCallback(std::move(send)), m_errorCallback(std::move(error)),
      m_recorder(new VoiceRecorder(this))
{
    // The recorder's levels (about every 100 ms) are the recording's ticks;
    // this timer stands in only while none come (a device that stalls), so
    // a running recording wakes the UI thread once per level rather than
    // once more for a timer of its own.
    m_ticker.setInterval(VoiceRecordingLocal::kFallbackTickMs);
    connect(&m_ticker, &QTimer::timeout, this, &VoiceRecording::tick);
    connect(m_recorder, &VoiceRecorder::level, this, &VoiceRecording::onLevel);
    connect(m_recorder, &VoiceRecorder::lost, this, &VoiceRecording::onLost);
}

VoiceRecording::~VoiceRecording()
{
    m_ticker.stop();
    if (m_previewFile)
        PrivateTempFile::remove(QFileInfo(*m_previewFile).path());
    m_recorder->cancel();
}

microseconds VoiceRecording::recordedTime() const
{
    return m_banked + (m_running.isValid() ? microseconds(m_running.nsecsElapsed() / 1000) : microseconds(0));
}

microseconds VoiceRecording::elapsed() const
{
    return m_stage == Stage::Preview ? m_previewDuration : recordedTime();
}

QCoro::Task<> VoiceRecording::start(bool locked)
{
    if (m_stage != Stage::Idle)
        co_return;
    const QPointer<VoiceRecording> self(this);
    m_stage = locked ? Stage::Locked : Stage::Holding;
    m_paused = false;
    m_drag = {};
    m_samples.clear();
    m_banked = microseconds(0);
    m_running.invalidate();
    const quint64 attempt = ++m_attempt;
    emit changed();
    const bool began = co_await m_recorder->start();
    if (!self)
        co_return;
    // Cancelled or released while the microphone opened: nothing more to
    // say, and a late recording goes at once.
    if (attempt != m_attempt || m_stage == Stage::Idle) {
        if (began)
            m_recorder->cancel();
        co_return;
    }
    if (!began) {
        reset();
        m_errorCallback(VoiceRecordingLocal::kNoMicrophone);
        co_return;
    }
    m_running.start();
    m_ticker.start();
    m_listening = true;
}

void VoiceRecording::tick()
{
    if (recordedTime() >= m_maximum) {
        runDetached(stopToPreview(), QStringLiteral("voice"), QStringLiteral("stop at the longest"));
        return;
    }
    emit changed();
}

void VoiceRecording::onLevel(double decibels)
{
    if (!m_listening || m_paused)
        return;
    m_samples.append(std::clamp((decibels + 45.0) / 45.0, 0.0, 1.0));
    m_ticker.start();
    tick();
}

void VoiceRecording::onLost()
{
    if (m_stage == Stage::Idle || m_stage == Stage::Preview)
        return;
    reset();
    m_errorCallback(VoiceRecordingLocal::kLost);
}

void VoiceRecording::dragTo(QPoint offset)
{
    if (m_stage != Stage::Holding)
        return;
    m_drag = QPoint(std::min(offset.x(), 0), std::min(offset.y(), 0));
    if (-m_drag.x() > kCancelSlide) {
        cancel();
        return;
    }
    if (-m_drag.y() > kLockSlide) {
        m_stage = Stage::Locked;
        m_drag = {};
    }
    emit changed();
}

QCoro::Task<> VoiceRecording::release()
{
    if (m_stage == Stage::Holding)
        co_await send();
}

QCoro::Task<> VoiceRecording::send()
{
    const QPointer<VoiceRecording> self(this);
    QString file;
    microseconds duration{0};
    if (m_stage == Stage::Preview && m_previewFile) {
        file = *m_previewFile;
        duration = m_previewDuration;
    } else if ((m_stage == Stage::Holding || m_stage == Stage::Locked) && !m_stopping) {
        duration = recordedTime();
        const std::optional<QString> stopped = co_await stopRecorder();
        if (!self || !stopped)
            co_return;
        file = *stopped;
    } else {
        co_return;
    }
    const QList<int> bars = VoiceWaveforms::waveformBars(m_samples);
    // Held until the owner has queued it: clearing the temporary files
    // meanwhile must not take a note that is on its way.
    const FilesInUse::Lease sending = FilesInUse::hold(file);
    m_previewFile.reset();
    m_previewInUse.reset();
    reset();
    co_await m_sendCallback(file, duration, bars);
}

QCoro::Task<std::optional<QString>> VoiceRecording::stopRecorder()
{
    const QPointer<VoiceRecording> self(this);
    m_ticker.stop();
    m_listening = false;
    m_banked = recordedTime();
    m_running.invalidate();
    m_stopping = true;
    const std::optional<QString> file = co_await m_recorder->stop();
    if (!self)
        co_return std::nullopt;
    m_stopping = false;
    // Cancelled while the file was being finished: nothing to say.
    if (m_stage == Stage::Idle) {
        if (file)
            PrivateTempFile::remove(QFileInfo(*file).path());
        co_return std::nullopt;
    }
    if (!file) {
        reset();
        m_errorCallback(VoiceRecordingLocal::kTooShort);
    }
    co_return file;
}

QCoro::Task<> VoiceRecording::stopToPreview()
{
    if ((m_stage != Stage::Holding && m_stage != Stage::Locked) || m_stopping)
        co_return;
    const QPointer<VoiceRecording> self(this);
    const microseconds duration = recordedTime();
    const std::optional<QString> file = co_await stopRecorder();
    if (!self || !file)
        co_return;
    m_previewFile = file;
    m_previewInUse = FilesInUse::hold(*file);
    m_previewDuration = duration;
    m_stage = Stage::Preview;
    emit changed();
}

void VoiceRecording::togglePause()
{
    if (m_stage != Stage::Locked || m_stopping)
        return;
    // Paused, nothing moves: no ticks until it runs again.
    if (m_paused) {
        m_recorder->resume();
        m_running.start();
        m_ticker.start();
    } else {
        m_recorder->pause();
        m_banked = recordedTime();
        m_running.invalidate();
        m_ticker.stop();
    }
    m_paused = !m_paused;
    emit changed();
}

void VoiceRecording::cancel()
{
    if (m_stage == Stage::Idle)
        return;
    const Stage was = m_stage;
    const std::optional<QString> preview = std::exchange(m_previewFile, std::nullopt);
    m_previewInUse.reset();
    reset();
    if (was != Stage::Preview)
        m_recorder->cancel();
    else if (preview)
        PrivateTempFile::remove(QFileInfo(*preview).path());
}

void VoiceRecording::reset()
{
    ++m_attempt;
    m_ticker.stop();
    m_listening = false;
    m_banked = microseconds(0);
    m_running.invalidate();
    m_stage = Stage::Idle;
    m_paused = false;
    m_drag = {};
    m_samples.clear();
    emit changed();
}
