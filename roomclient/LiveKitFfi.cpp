#include "LiveKitFfi.h"

#include "RoomEvents.h"
#include "RoomSeams.h"

#include "core/Log.h"
#include "core/webrtc/RtcTypes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <dlfcn.h>

namespace {

using Callback = void (*)(const uint8_t *, size_t);
using Initialize = void (*)(Callback, bool, const char *, const char *);
using Request = uint64_t (*)(const uint8_t *, size_t, const uint8_t **, size_t *);
using DropHandle = bool (*)(uint64_t);

LiveKitFfi *g_instance = nullptr;

QString moduleFolder()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&moduleFolder), &self) || !self.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath();
}

QString openError()
{
    const char *text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

void panicForTests(const char *message)
{
    lk::FfiEvent event;
    event.mutable_panic()->set_message(message);
    const std::string bytes = event.SerializeAsString();
    LiveKitFfi::onEvent(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Whether a test has the library's answer to this event go missing.
bool lostForTests(const lk::FfiEvent &event)
{
    return (event.has_connect() && roomSeams().loseJoinAnswers) ||
           (event.has_disconnect() && roomSeams().loseLeaveAnswers);
}

} // namespace

RoomSeams &roomSeams()
{
    static RoomSeams seams;
    static const bool ready = (seams.panic = &panicForTests, true);
    Q_UNUSED(ready);
    return seams;
}

extern "C" __attribute__((visibility("default"))) RoomSeams *kestrano_room_seams()
{
    return &roomSeams();
}

struct LiveKitFfi::Library {
    Request request = nullptr;
    DropHandle dropHandle = nullptr;
};

LiveKitFfi *LiveKitFfi::instance(QString *error)
{
    static const QString reason = [] {
        const QString folder = moduleFolder();
        // The library binds every Node function it names when it opens; the
        // shim's global symbols are what it binds to.
        if (!dlopen(QString(folder + QStringLiteral("/libkestrano_napi_shim.so")).toLocal8Bit().constData(),
                    RTLD_NOW | RTLD_GLOBAL))
            return openError();
        void *handle =
            dlopen(QString(folder + QStringLiteral("/liblivekit_ffi.so")).toLocal8Bit().constData(),
                   RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return openError();
        auto library = std::make_unique<Library>();
        auto initialize = reinterpret_cast<Initialize>(dlsym(handle, "livekit_ffi_initialize"));
        library->request = reinterpret_cast<Request>(dlsym(handle, "livekit_ffi_request"));
        library->dropHandle = reinterpret_cast<DropHandle>(dlsym(handle, "livekit_ffi_drop_handle"));
        if (!initialize || !library->request || !library->dropHandle)
            return QStringLiteral("the room client library lacks its entry points");
        // Made on the UI thread, where its queued events are handled. The
        // library stays open to the end of the process: its threads may
        // still call back while the process goes.
        g_instance = new LiveKitFfi(std::move(library));
        g_instance->moveToThread(QCoreApplication::instance()->thread());
        initialize(&LiveKitFfi::onEvent, false, "kestrano", "0.1.0");
        return QString();
    }();
    if (error)
        *error = reason;
    return g_instance;
}

LiveKitFfi::LiveKitFfi(std::unique_ptr<Library> library) : m_library(std::move(library))
{
}

LiveKitFfi::~LiveKitFfi() = default;

lk::FfiResponse LiveKitFfi::request(const lk::FfiRequest &request)
{
    const std::string bytes = request.SerializeAsString();
    const uint8_t *answer = nullptr;
    size_t length = 0;
    const uint64_t handle =
        m_library->request(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &answer, &length);
    lk::FfiResponse response;
    const bool read = answer && response.ParseFromArray(answer, int(length));
    if (handle)
        m_library->dropHandle(handle);
    if (!read)
        throw RtcError(QStringLiteral("the room client did not answer a request"));
    return response;
}

quint64 LiveKitFfi::newAsyncId()
{
    const std::lock_guard lock(m_mutex);
    return m_nextAsyncId++;
}

QFuture<LiveKitFfi::Event> LiveKitFfi::expect(quint64 asyncId, std::chrono::milliseconds deadline)
{
    auto promise = std::make_shared<QPromise<Event>>();
    promise->start();
    m_pending[asyncId] = promise;
    if (deadline.count() > 0)
        QTimer::singleShot(deadline, this, [this, asyncId] {
            fail(asyncId, QStringLiteral("the room client did not answer in time"));
        });
    return promise->future();
}

void LiveKitFfi::listenToRoom(quint64 connectAsyncId, JoinListener joined, RoomListener listener)
{
    m_connecting[connectAsyncId] = {std::move(joined), std::move(listener)};
}

void LiveKitFfi::forgetRoom(quint64 roomHandle)
{
    m_rooms.erase(roomHandle);
}

// A stream's handler runs outside the lock that every stream shares, so a
// large picture being copied holds up no one else's sound; its own lock
// makes a removal wait for the frame being handed over.
struct LiveKitFfi::Stream {
    std::mutex busy;
    StreamHandler handler;
};

void LiveKitFfi::setStreamHandler(quint64 streamHandle, StreamHandler handler)
{
    auto stream = std::make_shared<Stream>();
    stream->handler = std::move(handler);
    const std::lock_guard lock(m_mutex);
    m_streams[streamHandle] = std::move(stream);
}

void LiveKitFfi::removeStreamHandler(quint64 streamHandle)
{
    std::shared_ptr<Stream> stream;
    {
        const std::lock_guard lock(m_mutex);
        auto found = m_streams.find(streamHandle);
        if (found == m_streams.end())
            return;
        stream = std::move(found->second);
        m_streams.erase(found);
    }
    const std::lock_guard busy(stream->busy);
    stream->handler = nullptr;
}

void LiveKitFfi::onCaptureDone(quint64 asyncId, std::function<void()> done)
{
    const std::lock_guard lock(m_mutex);
    m_captures[asyncId] = std::move(done);
}

bool LiveKitFfi::forgetCaptureDone(quint64 asyncId)
{
    const std::lock_guard lock(m_mutex);
    return m_captures.erase(asyncId) > 0;
}

void LiveKitFfi::dropHandle(quint64 handle)
{
    if (handle)
        m_library->dropHandle(handle);
}

void LiveKitFfi::onEvent(const uint8_t *data, size_t length)
{
    if (g_instance)
        g_instance->receive(data, length);
}

void LiveKitFfi::receive(const uint8_t *data, size_t length)
{
    // Bytes this app cannot read (another version of the library) are let go.
    const std::shared_ptr<lk::FfiEvent> event = RoomEvents::read(data, length);
    if (!event || handleOnLibraryThread(*event) || lostForTests(*event))
        return;
    const bool joined = event->has_connect() && event->connect().has_result();
    if (joined && roomSeams().beforeJoinHandedOver)
        roomSeams().beforeJoinHandedOver();
    // The join is queued for the UI thread, where it makes its room known,
    // before the room's events are asked for: they queue behind it and none
    // is dropped for a room not known yet.
    QMetaObject::invokeMethod(
        this, [this, event = Event(event)] { dispatch(event); }, Qt::QueuedConnection);
    if (!joined)
        return;
    // The library holds the room's events until it is told that they are
    // listened to, and gives up after a short while: it is told at once,
    // off this thread, whatever the UI thread is busy with.
    const quint64 room = event->connect().result().room().handle().id();
    QThreadPool::globalInstance()->start([this, room] {
        lk::FfiRequest ready;
        ready.mutable_ready_for_room_event()->set_room_handle(room);
        try {
            request(ready);
        } catch (const RtcError &error) {
            logLine(QStringLiteral("group call"), QStringLiteral("room events not started"),
                    QString::fromStdString(error.what()));
        }
    });
}

bool LiveKitFfi::handleOnLibraryThread(const lk::FfiEvent &event)
{
    if (event.has_capture_audio_frame()) {
        std::function<void()> done;
        {
            const std::lock_guard lock(m_mutex);
            auto found = m_captures.find(event.capture_audio_frame().async_id());
            if (found == m_captures.end())
                return true;
            done = std::move(found->second);
            m_captures.erase(found);
        }
        done();
        return true;
    }
    const std::optional<RoomEvents::StreamFrame> frame = RoomEvents::streamFrameOf(event);
    if (!frame)
        return false;
    std::shared_ptr<Stream> stream;
    {
        const std::lock_guard lock(m_mutex);
        auto found = m_streams.find(frame->stream);
        if (found != m_streams.end())
            stream = found->second;
    }
    if (stream) {
        const std::lock_guard busy(stream->busy);
        if (stream->handler)
            stream->handler(event);
    }
    // Each frame's buffer belongs to this app until let go.
    dropHandle(frame->frame);
    return true;
}

void LiveKitFfi::dispatch(const Event &event)
{
    switch (event->message_case()) {
    case lk::FfiEvent::kRoomEvent: {
        auto found = m_rooms.find(event->room_event().room_handle());
        if (found != m_rooms.end()) {
            // A listener may forget its room while it handles the event.
            const RoomListener listener = found->second;
            listener(event->room_event());
        }
        return;
    }
    case lk::FfiEvent::kConnect: {
        const quint64 asyncId = event->connect().async_id();
        auto listener = m_connecting.find(asyncId);
        if (listener != m_connecting.end()) {
            const auto [joined, roomListener] = std::move(listener->second);
            m_connecting.erase(listener);
            // The room's events queue behind this one: the room is known
            // before the first of them is handled.
            if (event->connect().has_result())
                m_rooms[event->connect().result().room().handle().id()] = roomListener;
            joined(event->connect());
        } else if (event->connect().has_result()) {
            // A join given up on (its deadline passed) came after all.
            dropHandle(event->connect().result().room().handle().id());
        }
        settle(asyncId, event);
        return;
    }
    case lk::FfiEvent::kDisconnect:
        settle(event->disconnect().async_id(), event);
        return;
    case lk::FfiEvent::kPublishTrack:
        settle(event->publish_track().async_id(), event);
        return;
    case lk::FfiEvent::kUnpublishTrack:
        settle(event->unpublish_track().async_id(), event);
        return;
    case lk::FfiEvent::kPanic: {
        const QString message = QString::fromStdString(event->panic().message());
        logLine(QStringLiteral("group call"), QStringLiteral("room client failed"), message);
        // Nothing that was asked of it will be answered.
        std::vector<quint64> waiting;
        for (const auto &[asyncId, promise] : m_pending)
            waiting.push_back(asyncId);
        for (const quint64 asyncId : waiting)
            fail(asyncId, QStringLiteral("the room client failed: ") + message);
        return;
    }
    default:
        return;
    }
}

void LiveKitFfi::settle(quint64 asyncId, const Event &event)
{
    auto found = m_pending.find(asyncId);
    if (found == m_pending.end())
        return;
    const std::shared_ptr<QPromise<Event>> promise = std::move(found->second);
    m_pending.erase(found);
    promise->addResult(event);
    promise->finish();
}

void LiveKitFfi::fail(quint64 asyncId, const QString &why)
{
    m_connecting.erase(asyncId);
    auto found = m_pending.find(asyncId);
    if (found == m_pending.end())
        return;
    const std::shared_ptr<QPromise<Event>> promise = std::move(found->second);
    m_pending.erase(found);
    promise->setException(std::make_exception_ptr(RtcError(why)));
    promise->finish();
}
