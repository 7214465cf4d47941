#pragma once

#include "core/storage/SecureStore.h"

#include <functional>
#include <memory>

// Runs another secure-store backend on a thread of its own. The keyring
// answers over D-Bus, and on the UI thread each answer waits for a free turn
// of its event loop: at start, the data key's round trips (and the session's
// key agreement) came only after the first screen had been built and painted.
// Here they run beside it. The backend is made, used and destroyed on that
// thread, and calls start there in the order the UI thread made them; values
// and errors reach the caller unchanged. The thread ends as the application object
// goes (or with this object) and starts again on the next call.
class SecureStoreThread : public SecureStoreBackend {
public:
    explicit SecureStoreThread(std::function<std::unique_ptr<SecureStoreBackend>()> make);
    ~SecureStoreThread() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    QCoro::Task<> wipe() override;
    // Answered from the thread: a continuation goes on without the UI thread.
    QFuture<SecureStoreAnswer> readAnswer(QString key) override;

private:
    struct Lane;

    // Starts operation on the thread; the future is answered from there.
    template <typename T>
    QFuture<Settled<T>> post(std::function<QCoro::Task<T>(SecureStoreBackend &)> operation);
    template <typename T>
    QCoro::Task<T> onThread(std::function<QCoro::Task<T>(SecureStoreBackend &)> operation);

    std::shared_ptr<Lane> m_lane;
};
