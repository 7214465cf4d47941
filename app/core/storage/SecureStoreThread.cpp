#include "core/storage/SecureStoreThread.h"

#include "core/AppExit.h"
#include "core/Async.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThread>

#include <exception>
#include <utility>
#include <vector>

namespace {

// A call's answer that can be given up on once its thread has ended.
class Unanswered {
public:
    virtual ~Unanswered() = default;
    virtual void abandon() = 0;
};

// The answer to one call. Whatever happens to the call on the thread, its
// caller hears back: an answer dropped unsent, or still unsent when the
// thread ended, is an error. (A worker may be waiting on it: the process must
// not hang at exit for a keyring that never answered.)
template <typename O> class Reply : public Unanswered {
public:
    Reply() { m_promise.start(); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    ~Reply() override { abandon(); }

    QFuture<O> future() { return m_promise.future(); }
    void send(O outcome)
    {
        m_sent = true;
        m_promise.addResult(std::move(outcome));
        m_promise.finish();
    }
    void abandon() override
    {
        if (m_sent)
            return;
        O ended;
        ended.error =
            std::make_exception_ptr(SecureStoreException(QStringLiteral("the keyring's thread has ended")));
        send(std::move(ended));
    }

private:
    QPromise<O> m_promise;
    bool m_sent = false;
};

} // namespace

// The thread, its event loop's context object and the backend on it. Started
// from the UI thread; the backend is touched on the thread only.
struct SecureStoreThread::Lane {
    std::function<std::unique_ptr<SecureStoreBackend>()> make;
    QThread *thread = nullptr;
    QObject *context = nullptr;
    std::unique_ptr<SecureStoreBackend> backend;
    // The calls handed to the thread (UI thread only).
    std::vector<std::weak_ptr<Unanswered>> calls;

    ~Lane() { stop(); }

    void handOver(const std::shared_ptr<Unanswered> &call)
    {
        std::erase_if(calls, [](const std::weak_ptr<Unanswered> &c) { return c.expired(); });
        calls.push_back(call);
    }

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

    // Calls still waiting on the thread are left there; their callers hear
    // that the thread ended.
    void stop()
    {
        if (!thread)
            return;
        if (QThread::currentThread() == thread) {
            // The last holder let go on the thread itself, which cannot wait
            // for itself to end: it ends once this call returns.
            backend.reset();
            delete context;
            QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
            thread->quit();
        } else {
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
            // Calls that were waiting there will never answer.
            for (const std::weak_ptr<Unanswered> &call : std::exchange(calls, {})) {
                if (const std::shared_ptr<Unanswered> waiting = call.lock())
                    waiting->abandon();
            }
        }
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
QFuture<Settled<T>> SecureStoreThread::post(std::function<QCoro::Task<T>(SecureStoreBackend &)> operation)
{
    m_lane->start(m_lane);
    auto reply = std::make_shared<Reply<Settled<T>>>();
    m_lane->handOver(reply);
    QFuture<Settled<T>> answer = reply->future();
    // The call holds the lane (and so its thread) until it has answered.
    QMetaObject::invokeMethod(m_lane->context, [lane = m_lane, operation = std::move(operation), reply]() {
        auto run = [](std::shared_ptr<Lane> on, std::function<QCoro::Task<T>(SecureStoreBackend &)> call,
                      std::shared_ptr<Reply<Settled<T>>> to) -> QCoro::Task<> {
            Settled<T> outcome;
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await call(on->backendHere());
                    outcome.value = true;
                } else {
                    outcome.value.emplace(co_await call(on->backendHere()));
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            to->send(std::move(outcome));
        };
        runDetached(run(lane, operation, reply), QStringLiteral("secure store"),
                    QStringLiteral("keyring call"));
    });
    return answer;
}

template <typename T>
QCoro::Task<T> SecureStoreThread::onThread(std::function<QCoro::Task<T>(SecureStoreBackend &)> operation)
{
    Settled<T> outcome = co_await post<T>(std::move(operation));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome.value);
}

QCoro::Task<std::optional<QString>> SecureStoreThread::read(QString key)
{
    co_return co_await onThread<std::optional<QString>>(
        [key](SecureStoreBackend &backend) { return backend.read(key); });
}

QFuture<SecureStoreAnswer> SecureStoreThread::readAnswer(QString key)
{
    return post<std::optional<QString>>([key](SecureStoreBackend &backend) { return backend.read(key); });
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
