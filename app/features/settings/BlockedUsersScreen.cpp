/*
 * Loads the blocked people into a list model and shows one of four bodies around it: error,
 * loading, empty or list. Loading and unblocking both record their outcome in the model, the
 * loaded flag and the error text, and rebuild() derives the body from these. A successful unblock
 * only removes a row; the model's signal then decides whether the body must change.
 */
#include "features/settings/BlockedUsersScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "models/PersonActionModel.h"
#include "services/people/PeopleService.h"
#include "services/settings/SettingsService.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"

#include <QtWidgets/QListView>

namespace {
const QString kBlockedUsersScreenArea = QStringLiteral("blocked users");
} // namespace

BlockedUsersScreen::BlockedUsersScreen(QWidget *parent)
    : HomePage(QStringLiteral("Blocked users"), parent),
      m_model(new PersonActionModel(QStringLiteral("Unblock"), true, this))
{
    setObjectName(QStringLiteral("blocked-users-screen"));
    // The list redraws by itself; only the state around it changes the body.
    connect(m_model, &PersonActionModel::rowsRemoved, this, [this] {
        // The signal arrives after the rows have gone, so with two people the first unblock leaves
        // a count of 1 and keeps the list, and the second gives 0 and brings up the empty state.
        if (m_model->rowCount() == 0)
            rebuild();
    });
    rebuild();
    runDetached(load(), kBlockedUsersScreenArea, QStringLiteral("load failed"));
}

// The order of the tests matters: an error hides even a loaded list, and an empty model counts as
// "nobody blocked" only after a load has succeeded. A list already on show is kept, since it
// follows the model without help.
void BlockedUsersScreen::rebuild()
{
    if (!m_error.isEmpty()) {
        auto *view = new ErrorStateView(
            m_error, [this] { runDetached(load(), kBlockedUsersScreenArea, QStringLiteral("load failed")); });
        view->setObjectName(QStringLiteral("blocked-error"));
        setBody(view);
    } else if (!m_loaded) {
        setBody(new LoadingState(QStringLiteral("Loading…")));
    } else if (m_model->rowCount() == 0) {
        auto *empty = new EmptyStateView(QStringLiteral("You haven't blocked anyone."));
        empty->setObjectName(QStringLiteral("blocked-empty"));
        setBody(empty);
    } else if (!body() || body()->objectName() != QLatin1String("blocked-list")) {
        setBody(SettingsPageKit::personList(
            m_model,
            [this](const QString &id) {
                runDetached(unblock(id), kBlockedUsersScreenArea, QStringLiteral("unblock failed"));
            },
            QStringLiteral("blocked-list")));
    }
}

QCoro::Task<> BlockedUsersScreen::load()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // Clearing the error first takes a retry off the error view while the request runs.
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->blocked());
    if (done.ok()) {
        m_model->setPeople(*done.value);
        m_loaded = true;
    } else {
        m_error = SettingsPageKit::failureText(done.error, kBlockedUsersScreenArea);
    }
    rebuild();
}

QCoro::Task<> BlockedUsersScreen::unblock(QString userId)
{
    // Through the people service, so the chats with that person follow.
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    // The row is marked busy for the length of the request and released on either outcome.
    m_model->setBusy(userId, true);
    const auto done = co_await settleWhileAlive(this, people->setUserBlocked(userId, false));
    m_model->setBusy(userId, false);
    if (done.ok()) {
        m_model->removePerson(userId);
    } else {
        // A refusal without text leaves the error empty, so rebuild() keeps the list; otherwise
        // the error view replaces it, and its retry loads the list again.
        m_error = SettingsPageKit::refusalText(done.error, kBlockedUsersScreenArea).value_or(QString());
        rebuild();
    }
}
