#include "core/storage/SecureStoreThread.h"

#include "core/AppExit.h"
#include "core/Async.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <exception>
#include <type_traits>
#include <variant>

namespace {

// What crosses back to the UI thread: the value, or the error by pointer so
// its type survives.
template <typename V> struct Outcome {
    V value{};
    std::exception_ptr error;
};

// The answer to one call. Whatever happens to the call on the thread, its
// caller hears back: an answer dropped unsent (the thread ended first) is an
// error.
template <typename V> class Reply {
public:
    Reply() { m_promise.start(); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply()
    {
        if (!m_sent)
            send({V{}, std::make_exception_ptr(
                           SecureStoreException(QStringLiteral("the keyring's thread has ended")))});
    }

    QFuture<Outcome<V>> future() { return m_promise.future(); }
    void send(Outcome<V> outcome)
    {
        m_sent = true;
        m_promise.addResult(std::move(outcome));
        m_promise.finish();
    }

private:
    QPromise<Outcome<V>> m_promise;
    bool m_sent = false;
};

template <typename T> using ValueOf = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

} // namespace

// The thread, its event loop's context object and the backend on it. Started
// and stopped from the UI thread only; the backend is touched on the thread
// only.
struct SecureStoreThread::Lane {
    std::function<std::unique_ptr<SecureStoreBackend>()> make;
    QThread *thread = nullptr;
    QObject *context = nullptr;
    std::unique_ptr<SecureStoreBackend> backend;

    ~Lane() { stop(); }

    void start(const std::shared_ptr<Lane> &self)
    {
        if (thread)
            return;
        thread = new QThread;
        thread->setObjectName(QStringLiteral("keyring"));
        context = new QObject;
        context->moveToThread(thread);
        thread->start();
        // The backend's bus objects must go while the application (and its
        // bus connection) still exists.
        AppExit::atTeardown([weak = std::weak_ptr<Lane>(self)] {
            if (const std::shared_ptr<Lane> lane = weak.lock())
                lane->stop();
        });
    }

    void stop()
    {
        if (!thread)
            return;
        // Calls still waiting on the thread are left there; their callers
        // hear that the thread ended.
        QMetaObject::invokeMethod(
            context,
            [this] {
                backend.reset();
                delete context;
            },
            Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
        thread = nullptr;
        context = nullptr;
    }

    SecureStoreBackend &backendHere()
    {
        if (!backend)
            backend = make();
        return *backend;
    }
};

SecureStoreThread::SecureStoreThread(std::function<std::unique_ptr<SecureStoreBackend>()> make)
    : m_lane(std::make_shared<Lane>())
{
    m_lane->make = std::move(make);
}

SecureStoreThread::~SecureStoreThread() = default;

template <typename T>
QCoro::Task<T> SecureStoreThread::onThread(std::function<QCoro::Task<T>(SecureStoreBackend &)> operation)
{
    using V = ValueOf<T>;
    // Held until the answer is in: the lane (and its thread) outlive the call.
    const std::shared_ptr<Lane> lane = m_lane;
    lane->start(lane);
    auto reply = std::make_shared<Reply<V>>();
    QFuture<Outcome<V>> answer = reply->future();
    QMetaObject::invokeMethod(lane->context, [here = lane.get(), operation = std::move(operation), reply]() {
        auto run = [](Lane *lane, std::function<QCoro::Task<T>(SecureStoreBackend &)> call,
                      std::shared_ptr<Reply<V>> to) -> QCoro::Task<> {
            Outcome<V> outcome;
            try {
                if constexpr (std::is_void_v<T>)
                    co_await call(lane->backendHere());
                else
                    outcome.value = co_await call(lane->backendHere());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            to->send(std::move(outcome));
        };
        runDetached(run(here, operation, reply), QStringLiteral("secure store"),
                    QStringLiteral("keyring call"));
    });
    Outcome<V> outcome = co_await answer;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(outcome.value);
}

QCoro::Task<std::optional<QString>> SecureStoreThread::read(QString key)
{
    co_return co_await onThread<std::optional<QString>>(
        [key](SecureStoreBackend &backend) { return backend.read(key); });
}

QCoro::Task<> SecureStoreThread::write(QString key, QString value)
{
    co_await onThread<void>([key, value](SecureStoreBackend &backend) { return backend.write(key, value); });
}

QCoro::Task<> SecureStoreThread::remove(QString key)
{
    co_await onThread<void>([key](SecureStoreBackend &backend) { return backend.remove(key); });
}

QCoro::Task<> SecureStoreThread::wipe()
{
    co_await onThread<void>([](SecureStoreBackend &backend) { return backend.wipe(); });
}
