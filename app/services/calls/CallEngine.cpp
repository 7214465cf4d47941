#include "services/calls/CallEngine.h"

#include "core/Log.h"

#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>

#include <dlfcn.h>

namespace CallEngineLoader {

// Where the engine's library is missing: every call fails with the reason.
class MissingEngine : public CallEngine {
public:
    explicit MissingEngine(QString reason) : m_reason(std::move(reason)) {}

    CallMediaSession *newSession(const QString &, WebSocketService *, ApiService *) override { fail(); }
    std::shared_ptr<MediaStream> userMedia(const QJsonObject &) override { fail(); }
    std::shared_ptr<MediaStream> displayMedia(const QString &) override { fail(); }
    QList<CaptureDevice> videoInputs() override { return {}; }
    QList<CaptureDevice> screens() override { return {}; }
    std::unique_ptr<DirectLink> newDirectLink(bool, const QJsonArray &, DirectLink::SignalSink) override
    {
        fail();
    }

private:
    [[noreturn]] void fail() const { throw RtcError(QStringLiteral("media stack unavailable: ") + m_reason); }

    QString m_reason;
};

// The library sits beside this one; its one entry makes the engine.
std::unique_ptr<CallEngine> open()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&open), &self) || !self.dli_fname)
        return std::make_unique<MissingEngine>(QStringLiteral("app library not found"));
    QLibrary module(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath() +
                    QStringLiteral("/libkestrano_calls"));
    using Make = CallEngine *(*)();
    if (auto make = reinterpret_cast<Make>(module.resolve("kestrano_call_engine")))
        return std::unique_ptr<CallEngine>(make());
    logLine(QStringLiteral("call"), QStringLiteral("engine not opened"), module.errorString());
    return std::make_unique<MissingEngine>(module.errorString());
}

} // namespace CallEngineLoader

CallEngine &CallEngine::get()
{
    static const std::unique_ptr<CallEngine> engine = CallEngineLoader::open();
    return *engine;
}
