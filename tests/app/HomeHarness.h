#pragma once

#include "TestWaits.h"

// A signed-in home against the fake server: account "u1" with a real client,
// event socket, settings and chat store, and a window holding the app's page
// stack with the home shell on it, as the app lays them out.
#include "AppScope.h"
#include "FakeConversation.h"
#include "FakeHomeRoutes.h"
#include "FakeServer.h"
#include "FixedTokens.h"
#include "TestUtil.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/text/Emoji.h"
#include "features/home/ChatListScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/HomeShell.h"
#include "features/home/HomeTabs.h"
#include "models/ChatListFilter.h"
#include "models/ChatListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/session/SessionService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

#include <chrono>
#include <memory>

struct HomeHarness {
    FakeServer server;
    std::unique_ptr<FakeConversation> conv;
    std::unique_ptr<FakeHomeRoutes> home;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<WebSocketService> ws;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatsStore> store;
    // Holds the account's own services (stories, group administration) as the app's does.
    std::unique_ptr<SessionService> session;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    HomeShell *shell = nullptr;
    // The account's access token (one with a device id starts secret chats).
    QString token = QStringLiteral("a1");

    HomeHarness()
    {
        QStandardPaths::setTestModeEnabled(true);
        AppLifecycle::instance().overrideState(AppLifecycle::State::Resumed);
        server.listen();
        // Big emoji rows fetch their animations: from here, never from outside.
        setAnimatedEmojiOrigin(server.origin());
        conv = std::make_unique<FakeConversation>(server);
        home = std::make_unique<FakeHomeRoutes>(server, conv.get());
        conv->addUser({"u1", "Ann Lee", {}, "ann"}, "a1");
    }

    ~HomeHarness()
    {
        PopupRouting::closeDesktopPopups();
        window.reset();
        scope.reset();
        session.reset();
        store.reset();
        ws.reset();
        api.reset();
        AppLifecycle::instance().clearOverride();
    }

    // Starts the account and shows the home at that size.
    // Without awaitStore the home shows while the store still starts.
    bool start(int width = 1280, int height = 800, bool awaitStore = true)
    {
        api = std::make_unique<ApiService>(std::make_shared<FixedTokens>("u1", token));
        api->setBaseUrl(server.origin());
        ws = std::make_unique<WebSocketService>(api.get());
        ws->setBaseUrl(server.wsOrigin());
        ws->setReconnectUnit(std::chrono::milliseconds(20));
        settings = std::make_unique<AppSettings>();
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), settings.get());
        session = std::make_unique<SessionService>(nullptr, api.get(), store.get());
        scope = std::make_unique<AppScope>(nullptr, api.get(), ws.get(), settings.get(), store.get(),
                                           session.get());
        AppScope::setCurrent(scope.get());
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        Navigator::setRoot(navigator);
        layout->addWidget(navigator);
        scope->attach(window.get());
        new SnackBarHost(window.get());
        if (awaitStore) {
            QSignalSpy caught(store.get(), &ChatsStore::caughtUp);
            runSync(store->start());
            conv->waitForSocketOf(QStringLiteral("u1"));
            if (!caughtUpAfter(caught))
                return false;
        } else {
            runDetached(store->start(), QStringLiteral("test"), QStringLiteral("start"));
        }
        shell = new HomeShell();
        navigator->push(shell);
        window->resize(width, height);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        return store->started();
    }

    // Waits until the catch-up after the socket opened has run its course and
    // what it brought is applied.
    bool settle()
    {
        const bool done = QTest::qWaitFor([this] { return !store->catchingUp(); }, 60000);
        QCoreApplication::processEvents();
        return done;
    }

    // Waits for the catch-up the spy on ChatsStore::caughtUp was made before.
    static bool caughtUpAfter(QSignalSpy &caught)
    {
        const bool done = !caught.isEmpty() || caught.wait(kTestConditionLimitMs);
        QCoreApplication::processEvents();
        return done;
    }

    ChatListScreen *list(int tab = 0) const { return shell->tabs()->chatList(tab); }
    QAbstractItemModel *shown(int tab = 0) const { return list(tab)->filter(); }
    QStringList shownIds(int tab = 0) const
    {
        QStringList ids;
        for (int row = 0; row < shown(tab)->rowCount(); ++row)
            ids.append(shown(tab)->index(row, 0).data(ChatListModel::IdRole).toString());
        return ids;
    }
    int rowOf(const QString &chatId, int tab = 0) const { return int(shownIds(tab).indexOf(chatId)); }
    Chat chat(const QString &chatId) const { return *store->chatById(chatId); }

    // Clicks a row of a tab's list.
    void clickRow(const QString &chatId, int tab = 0, Qt::MouseButton button = Qt::LeftButton)
    {
        ChatListView *view = list(tab)->view();
        const QModelIndex index = shown(tab)->index(rowOf(chatId, tab), 0);
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), button, {}, at);
    }

    // The snack-bar host showing now (the window's or a pane's), else the window's.
    SnackBarHost *snackHost() const
    {
        for (SnackBarHost *host : window->findChildren<SnackBarHost *>())
            if (host->showing())
                return host;
        return SnackBarHost::of(window.get());
    }
    QString snackText() const
    {
        SnackBarHost *host = snackHost();
        return host && host->showing() ? host->currentText() : QString();
    }

    // The newest top-level dialog of that name, waiting for it to open.
    template <typename T = QDialog> T *waitForDialog(const QString &name, int timeoutMs = 60000) const
    {
        T *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == name && w->isVisible())
                        found = qobject_cast<T *>(w);
                }
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }
};
