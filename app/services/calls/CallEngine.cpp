/*
 * Opens the calls library on first use and hands out one engine for the whole process. If the
 * library's entry cannot be resolved, a substitute engine keeps the loader's reason: sessions,
 * streams and direct links throw it, device lists come back empty, and recorders report it through
 * their signals. Callers can therefore use the engine without first asking whether the library is
 * there. The outcome is settled once and is not retried.
 */
#include "services/calls/CallEngine.h"

#include "core/Log.h"
#include "core/SiblingModule.h"

namespace CallEngineLoader {

// A recording that cannot start: it says why as soon as it is asked to.
class MissingRecorder : public MediaRecorder {
public:
    MissingRecorder(QString reason, QObject *parent) : MediaRecorder(parent), m_reason(std::move(reason)) {}
    void start() override
    {
        // Queued, so the signal comes after start() has returned to its caller. It is dropped if
        // the recorder is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { emit opened(m_reason); }, Qt::QueuedConnection);
    }
    void setPaused(bool) override {}
    void stop() override
    {
        // Stopping also answers with the reason, so code waiting for finished is not left waiting.
        QMetaObject::invokeMethod(
            this, [this] { emit finished(m_reason); }, Qt::QueuedConnection);
    }
    void abort() override {}

private:
    QString m_reason;
};

// Where the engine's library is missing: every call fails with the reason.
class MissingEngine : public CallEngine {
public:
    explicit MissingEngine(QString reason) : m_reason(std::move(reason)) {}

    CallMediaSession *newSession(const QString &, WebSocketService *, ApiService *, CallSignaling *) override
    {
        fail();
    }
    std::shared_ptr<MediaStream> userMedia(const QJsonObject &) override { fail(); }
    std::shared_ptr<MediaStream> displayMedia(const QString &) override { fail(); }
    // Empty instead of throwing, so listing devices works without the library.
    // ActiveCall::switchCamera then meets an empty list and reports failure.
    QList<CaptureDevice> videoInputs() override { return {}; }
    QList<CaptureDevice> screens() override { return {}; }
    std::unique_ptr<DirectLink> newDirectLink(bool, const QJsonArray &, DirectLink::SignalSink) override
    {
        fail();
    }
    MediaRecorder *newRecorder(const RecordingSettings &, QObject *parent) override
    {
        return new MissingRecorder(QStringLiteral("media stack unavailable: ") + m_reason, parent);
    }
    RecordingSettings::VoiceFormat voiceFormat() override { return RecordingSettings::VoiceFormat::Wav; }
    bool microphoneAvailable() override { return false; }

private:
    // Marked noreturn so that the overrides which must return a value can consist of this call
    // alone.
    [[noreturn]] void fail() const { throw RtcError(QStringLiteral("media stack unavailable: ") + m_reason); }

    QString m_reason;
};

// The library sits beside this one; its one entry makes the engine.
std::unique_ptr<CallEngine> open()
{
    QString error;
    using Make = CallEngine *(*)();
    // The cast is unchecked, so the library's entry must keep exactly this signature: no
    // arguments, returning a new engine that the unique_ptr then owns.
    if (auto make = reinterpret_cast<Make>(
            SiblingModule::resolve(QStringLiteral("libkestrano_calls"), "kestrano_call_engine", &error)))
        return std::unique_ptr<CallEngine>(make());
    logLine(QStringLiteral("call"), QStringLiteral("engine not opened"), error);
    return std::make_unique<MissingEngine>(error);
}

} // namespace CallEngineLoader

CallEngine &CallEngine::get()
{
    // A local static is initialised once, even if several threads arrive together. A failed
    // opening is kept as well, until the process restarts.
    static const std::unique_ptr<CallEngine> engine = CallEngineLoader::open();
    return *engine;
}
