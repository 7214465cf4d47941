#pragma once

#include "room_client.pb.h"

#include <QCoro/QCoroTask>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPromise>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lk = kestrano::roomclient;

// The media-room client library, opened once per process: first the Node
// stand-ins it binds to (libkestrano_napi_shim), then the library, both from
// this module's folder. Requests are answered at once; what they start ends
// in an event. Events come on the library's threads: the frames of streams
// and the ends of captures are handled there, everything else goes to the UI
// thread in the order it came. Nothing on the UI thread waits for the library.
class LiveKitFfi : public QObject {
    Q_OBJECT
public:
    using Event = std::shared_ptr<const lk::FfiEvent>;
    using RoomListener = std::function<void(const lk::RoomEvent &)>;
    using JoinListener = std::function<void(const lk::ConnectCallback &)>;
    // Runs on a library thread with the frame's event; it must be quick.
    using StreamHandler = std::function<void(const lk::FfiEvent &)>;

    // The library of this process, or null with the reason in `error`.
    static LiveKitFfi *instance(QString *error);
    ~LiveKitFfi() override;

    // Sends one request; raises RtcError when the library refuses it.
    lk::FfiResponse request(const lk::FfiRequest &request);
    quint64 newAsyncId();
    // The event that ends the request of `asyncId` (registered before the
    // request is sent, so that a quick answer is not lost). Raises RtcError
    // when the library panics first, or when `deadline` (if any) passes first.
    QFuture<Event> expect(quint64 asyncId, std::chrono::milliseconds deadline = {});
    // The end of the connect of `asyncId` goes to `joined` before anything
    // else hears of it, and the room it makes reports to `listener` from its
    // first event on.
    void listenToRoom(quint64 connectAsyncId, JoinListener joined, RoomListener listener);
    void forgetRoom(quint64 roomHandle);
    void setStreamHandler(quint64 streamHandle, StreamHandler handler);
    void removeStreamHandler(quint64 streamHandle);
    // Runs `done` on a library thread when the capture of `asyncId` ends.
    void onCaptureDone(quint64 asyncId, std::function<void()> done);
    // Takes back the `done` of a capture the library refused; false when it
    // already ran.
    bool forgetCaptureDone(quint64 asyncId);
    void dropHandle(quint64 handle);

    // The library's callback, on its threads.
    static void onEvent(const uint8_t *data, size_t length);

private:
    struct Library;
    struct Stream;
    explicit LiveKitFfi(std::unique_ptr<Library> library);
    void receive(const uint8_t *data, size_t length);
    bool handleOnLibraryThread(const lk::FfiEvent &event);
    void dispatch(const Event &event);
    void settle(quint64 asyncId, const Event &event);
    void fail(quint64 asyncId, const QString &why);

    std::unique_ptr<Library> m_library;
    std::mutex m_mutex;
    quint64 m_nextAsyncId = 1;
    std::unordered_map<quint64, std::shared_ptr<Stream>> m_streams;
    std::unordered_map<quint64, std::function<void()>> m_captures;
    // UI thread only.
    std::unordered_map<quint64, std::shared_ptr<QPromise<Event>>> m_pending;
    std::unordered_map<quint64, std::pair<JoinListener, RoomListener>> m_connecting;
    std::unordered_map<quint64, RoomListener> m_rooms;
};
