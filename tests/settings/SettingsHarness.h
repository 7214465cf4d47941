/*
 * Wires the app's services to a fake server so that a test can open a settings screen, operate it
 * and look at the requests it caused. The constructor swaps the keyring and starts the server; the
 * test may then adjust the fake data or withSocket before it calls start(), which builds the
 * services from the bottom up and resumes the session. After that show() puts up a screen and the
 * lookup helpers read or click its widgets by object name. The services hold raw pointers to each
 * other, and the keyring backend, navigator root and current scope are process-wide, so two
 * harnesses must not overlap.
 */
#pragma once

#include "TestWaits.h"

// One signed-in account (and any more stored) against the fake server's
// settings side, with the session, the chat store holding the user record, an
// in-memory keyring and a window holding the app's page stack.
#include "AppScope.h"
#include "FakeResponse.h"
#include "FakeServer.h"
#include "FakeSettings.h"
#include "FakeWebSocket.h"
#include "TestUtil.h"
#include "core/config/AppSettings.h"
#include "core/net/ApiCache.h"
#include "core/net/ApiService.h"
#include "core/net/ApiTokenSource.h"
#include "core/net/WebSocketService.h"
#include "core/storage/SecureMemoryBackend.h"
#include "core/storage/SecureStore.h"
#include "core/storage/TokenStorage.h"
#include "services/chats/ChatsStore.h"
#include "services/session/PushService.h"
#include "services/session/SessionService.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <optional>

inline StoredAccount storedAccount(const QString &id)
{
    // The id is part of each value, so accounts can be told apart by their tokens: u1 gets
    // access-u1 and refresh-u1.
    return StoredAccount(id, QStringLiteral("+1555000") + id, std::nullopt, QStringLiteral("access-") + id,
                         QStringLiteral("refresh-") + id);
}

struct SettingsHarness {
    // Member initialisers run before the constructor body, so this captures the backend in place
    // before the swap. The destructor puts it back.
    std::shared_ptr<SecureStoreBackend> realKeyring = SecureStore::backend();
    std::shared_ptr<SecureMemoryBackend> keyring = std::make_shared<SecureMemoryBackend>();
    FakeServer server;
    std::unique_ptr<FakeSettings> fake;
    std::unique_ptr<TokenStorage> tokens;
    std::unique_ptr<ApiService> api;
    // With `withSocket` set before start(), the store listens to the fake
    // server's event socket (`socket`) for live events.
    bool withSocket = false;
    std::unique_ptr<WebSocketService> ws;
    // Borrowed from the server, not owned. It stays null unless withSocket was set and start() saw
    // the connection arrive.
    FakeWebSocket *socket = nullptr;
    std::unique_ptr<AppSettings> device;
    std::unique_ptr<ChatsStore> store;
    std::unique_ptr<PushService> push;
    std::unique_ptr<SessionService> session;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link, so it is gone once the window is reset.
    Navigator *navigator = nullptr;

    SettingsHarness()
    {
        // Sends the standard paths to test locations, so it has to come before anything that
        // stores files there.
        QStandardPaths::setTestModeEnabled(true);
        SecureStore::setBackend(keyring);
        server.listen();
        // Holds on to the server, which is declared earlier and so is destroyed later.
        fake = std::make_unique<FakeSettings>(server);
        fake->me = QJsonObject{{"id", "u1"},
                               {"phone_number", "+15550001"},
                               {"display_name", "Ann Lee 🌿"},
                               {"username", "ann"},
                               {"last_seen_visibility", "contacts"},
                               {"created_at", "2025-01-01T00:00:00Z"}};
        server.route("POST", QStringLiteral("/api/v1/devices/push-token"), FakeResponse::noContent());
    }

    ~SettingsHarness()
    {
        // Popups and the window go first, while the services their widgets may use still exist.
        // The services follow in reverse order of building, with the API after those that were
        // given its pointer. The token storage and device settings are destroyed after this body,
        // as members. Without a start() the resets do nothing.
        PopupRouting::closeDesktopPopups();
        Navigator::setRoot(nullptr);
        window.reset();
        AppScope::setCurrent(nullptr);
        scope.reset();
        session.reset();
        push.reset();
        store.reset();
        ws.reset();
        api.reset();
        SecureStore::setBackend(realKeyring);
    }

    // Stores the accounts (the first one active) and signs in as it.
    bool start(const QStringList &accounts = {QStringLiteral("u1")}, QSize size = {480, 800})
    {
        tokens = std::make_unique<TokenStorage>();
        runSync(tokens->clear());
        // Runs backwards so that the first account is added last and ends up active: for u1 and
        // u2, u2 is stored first and then u1.
        for (auto it = accounts.crbegin(); it != accounts.crend(); ++it) {
            runSync(ApiCache(*it).clear()); // no copies left by an earlier test
            runSync(tokens->addAccount(storedAccount(*it)));
        }
        api = std::make_unique<ApiService>(std::make_shared<ApiTokenStorageSource>(tokens.get()));
        api->setBaseUrl(server.origin());
        device = std::make_unique<AppSettings>();
        // The ticket route must exist before the socket service asks for it. Without withSocket,
        // ws stays null and the store and scope are given a null pointer.
        if (withSocket) {
            server.route("POST", QStringLiteral("/api/v1/ws/ticket"),
                         FakeResponse::data(QJsonObject{{"ticket", "settings-ticket"}}));
            ws = std::make_unique<WebSocketService>(api.get());
            ws->setBaseUrl(server.wsOrigin());
        }
        store = std::make_unique<ChatsStore>(api.get(), ws.get(), device.get());
        push = std::make_unique<PushService>(api.get(), tokens.get(), nullptr);
        session = std::make_unique<SessionService>(tokens.get(), api.get(), store.get());
        session->setPush(push.get());
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        Navigator::setRoot(navigator);
        // No pointer is kept because the window owns it; snackText() finds it again through the
        // window.
        new SnackBarHost(window.get());
        const auto page = [](const QString &name) {
            // Each factory makes a new label whose object name is the page name, so a test can
            // check which page is shown with find("login-page").
            return [name]() -> QWidget * {
                auto *label = new QLabel(name);
                label->setObjectName(name);
                return label;
            };
        };
        // The callback captures this, so the harness must stay at the same address while the
        // session lives.
        session->setPages({.home = page(QStringLiteral("home-page")),
                           .welcome = page(QStringLiteral("welcome-page")),
                           .login = page(QStringLiteral("login-page")),
                           .replaceAll = [this](QWidget *p) { navigator->replaceAll(p); }});
        scope = std::make_unique<AppScope>(tokens.get(), api.get(), ws.get(), device.get(), store.get(),
                                           session.get());
        // The scope is made current and attached before the session resumes, so pages built from
        // then on can find it.
        AppScope::setCurrent(scope.get());
        scope->attach(window.get());
        if (!runSync(session->resume()))
            return false;
        (void)QTest::qWaitFor([this] { return store->started(); }, kTestConditionLimitMs);
        // The assignment inside the condition is intended: it keeps the socket for the test and
        // fails the start if none connected.
        if (withSocket && !(socket = server.waitForWebSocket()))
            return false;
        // Hands the store the same record the fake server holds, so a change to fake->me made
        // before start() shows up here too.
        store->setMe(fake->me);
        window->resize(size);
        window->show();
        return session->settings() != nullptr;
    }

    // Shows a screen as the top page.
    template <typename T> T *show(T *screen)
    {
        // Under it the page it returns to (the first page never closes).
        if (navigator->depth() == 0)
            navigator->push(new QLabel(QStringLiteral("below")));
        navigator->push(screen);
        return screen;
    }

    // What is shown now: pages replaced a moment ago are gone first.
    template <typename T = QWidget> T *find(const QString &name) const
    {
        // deleteLater() leaves a widget findable until its event is handled. This handles just
        // those events, for all objects, without running the rest of the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window->findChild<T *>(name);
    }
    // The value text of a settings row ("" without one).
    QString valueOf(QWidget *scopeWidget, const QString &row) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *found = scopeWidget->findChild<QWidget *>(row);
        // A marker text keeps a missing row from passing for a row with an empty value.
        if (!found)
            return QStringLiteral("<no row>");
        auto *value = found->findChild<QLabel *>(QStringLiteral("settings-row-value"));
        return value ? value->text() : QString();
    }
    // The shown value of a switch row; none when the row is missing.
    std::optional<bool> switchOn(const QString &row) const
    {
        // A widget of that name that isn't a check box also gives none, because the cast returns
        // null.
        auto *box = qobject_cast<QCheckBox *>(find(row));
        return box ? std::optional(box->isChecked()) : std::nullopt;
    }
    // Whether a choice row carries its check mark.
    bool chosen(const QString &row) const
    {
        QWidget *found = find(row);
        auto *mark = found ? found->findChild<QLabel *>(QStringLiteral("settings-choice-check")) : nullptr;
        // The label may be there with no picture in it, so its presence alone doesn't mean the row
        // is chosen.
        return mark && !mark->pixmap().isNull();
    }
    bool spinning(QWidget *scopeWidget, const QString &row) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *found = scopeWidget->findChild<QWidget *>(row);
        // A missing row gives false as well, so a test waiting for the spinner to stop should also
        // check that the row exists.
        return found && found->findChild<QWidget *>(QStringLiteral("settings-row-spinner"));
    }
    void tap(QWidget *scopeWidget, const QString &row) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *found = scopeWidget->findChild<QWidget *>(row);
        // On failure this returns from tap() only: the test is marked as failed, but the calling
        // function carries on.
        QVERIFY2(found, qPrintable(row));
        // Clicks near the left edge at half height, not in the centre: a row 60 high is hit at
        // (10, 30).
        QTest::mouseClick(found, Qt::LeftButton, {}, QPoint(10, found->height() / 2));
    }

    QString snackText() const
    {
        SnackBarHost *host = SnackBarHost::of(window.get());
        // Empty both when there is no host and when no snack bar is showing.
        return host && host->showing() ? host->currentText() : QString();
    }

    // The open dialog of that name, waiting for it to show.
    template <typename T = QDialog> static T *dialog(const QString &name)
    {
        T *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                // Looked up again on each poll while events are processed. A hidden dialog, or one
                // of another type than T, doesn't end the wait, and the result is null once the
                // limit has passed.
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == name && w->isVisible())
                        found = qobject_cast<T *>(w);
                return found != nullptr;
            },
            kTestConditionLimitMs);
        return found;
    }
    // Presses a button of the open dialog of that name.
    static bool press(const QString &dialogName, const QString &button)
    {
        QDialog *shown = dialog(dialogName);
        auto *pressed = shown ? shown->findChild<QAbstractButton *>(button) : nullptr;
        if (!pressed)
            return false;
        // click() does nothing on a disabled button, so true means the button was found, not that
        // it acted.
        pressed->click();
        return true;
    }
    // The requests of that method and path, as "METHOD path body".
    QStringList asked(const QByteArray &method, const QString &path) const
    {
        QStringList seen;
        // Method and path only select the requests; each entry holds the body alone. A request
        // without a body still adds an empty string, so the list's length is the number of
        // matching requests.
        for (const FakeRequest &r : server.requests(method, path))
            seen.append(QString::fromUtf8(r.body));
        return seen;
    }
};
