/*
 * Builds the service stack from the bottom up, publishes it as the current AppScope, and shows a
 * window whose navigator is the root. Call start() once and check its result before using find()
 * or topName(), which dereference the window and the navigator. Teardown runs the other way: the
 * interface goes first, then the services once outstanding requests have had time to end.
 */
#pragma once

// The running app's services over the real token storage (and the session's
// secure store), pointed at the fake server, with a root navigator.
#include "AppScope.h"
#include "FakeServer.h"
#include "FakeSignIn.h"
#include "TestUtil.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/storage/TokenStorage.h"
#include "features/auth/SignInPages.h"
#include "services/chats/ChatsStore.h"
#include "services/session/SessionService.h"
#include "widgets/frame/Navigator.h"

#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>

struct SignInHarness {
    // Declaration order matters: members are destroyed in reverse, so each service goes before
    // those it holds raw pointers to, and the server goes last.
    FakeServer server;
    std::unique_ptr<FakeSignIn> fake;
    std::unique_ptr<TokenStorage> tokens;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ChatsStore> store;
    std::unique_ptr<SessionService> session;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent-child tree, so it is never deleted here.
    Navigator *navigator = nullptr;

    bool start()
    {
        if (!server.listen())
            return false;
        fake = std::make_unique<FakeSignIn>(server);
        tokens = std::make_unique<TokenStorage>();
        // Tokens left in the real storage by an earlier run would otherwise carry over into this
        // one.
        runSync(tokens->clear());
        api = std::make_unique<ApiService>(std::make_shared<ApiTokenStorageSource>(tokens.get()));
        api->setBaseUrl(server.origin());
        server.route("GET", "/api/v1/app/config", FakeResponse::data(QJsonObject{}));
        store = std::make_unique<ChatsStore>(api.get(), nullptr, nullptr);
        session = std::make_unique<SessionService>(tokens.get(), api.get(), store.get());
        registerSessionPages(*session);
        scope =
            std::make_unique<AppScope>(tokens.get(), api.get(), nullptr, nullptr, store.get(), session.get());
        AppScope::setCurrent(scope.get());
        window = std::make_unique<QWidget>();
        navigator = new Navigator(window.get());
        (new QVBoxLayout(window.get()))->addWidget(navigator);
        Navigator::setRoot(navigator);
        window->resize(480, 800);
        window->show();
        return true;
    }

    // Also runs after a failed start(), when the pointers are still null; hence the check on
    // tokens.
    ~SignInHarness()
    {
        Navigator::setRoot(nullptr);
        window.reset();
        // Let requests still in flight (a QR poll, a suggestion) finish
        // before the client they run on goes away.
        runSync(sleepMs(300));
        // Unpublished before the members are destroyed, so the current scope never points to a
        // deleted object.
        AppScope::setCurrent(nullptr);
        if (tokens)
            runSync(tokens->clear());
    }

    template <typename T> T *find(const QString &name) const { return window->findChild<T *>(name); }
    QString topName() const { return navigator->top() ? navigator->top()->objectName() : QString(); }
};
