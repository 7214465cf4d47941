#pragma once

// A REST client over the real token storage (with an in-memory secure
// store) talking to the fake server on loopback.
#include "FakeServer.h"
#include "TestUtil.h"
#include "core/config/AppConfig.h"
#include "core/config/Preferences.h"
#include "core/net/ApiService.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "core/storage/TokenStorage.h"

#include <memory>

struct ApiFixture {
    FakeServer server;
    std::shared_ptr<SecureMemoryBackend> secure = std::make_shared<SecureMemoryBackend>();
    std::unique_ptr<TokenStorage> tokens;
    std::unique_ptr<ApiService> api;

    // Listens, signs in account "u1" with tokens "a1"/"r1" when asked, and
    // points a fresh ApiService at the server.
    bool start(bool signedIn = true)
    {
        SecureStore::setBackend(secure);
        // Each test starts with a fresh secure store: forget that accounts
        // were here before, or the storage takes the store for a lost one.
        Preferences::open()->remove(TokenStorage::kSignedInFlag);
        if (!server.isListening() && !server.listen())
            return false;
        tokens = std::make_unique<TokenStorage>();
        if (signedIn)
            runSync(tokens->addAccount(StoredAccount("u1", "+15550100", std::nullopt, "a1", "r1")));
        api = std::make_unique<ApiService>(std::make_shared<ApiTokenStorageSource>(tokens.get()));
        api->setBaseUrl(server.origin());
        return true;
    }

    ~ApiFixture()
    {
        api.reset();
        SecureStore::setBackend(nullptr);
    }

    // The exception a task raised (none when it succeeded).
    template <typename T>
    static std::optional<ApiException> failure(QCoro::Task<T> task)
    {
        try {
            runSync(std::move(task));
        } catch (const ApiException &e) {
            return e;
        }
        return std::nullopt;
    }

    // The code of the ApiException a task raised, "no error" when none.
    template <typename T>
    static QString failureCode(QCoro::Task<T> task)
    {
        const auto error = failure(std::move(task));
        return error ? error->code() : QStringLiteral("no error");
    }
};
