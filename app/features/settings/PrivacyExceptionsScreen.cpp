/*
 * Lists the people exempt from one privacy setting, on its allowed or its refused side as m_always
 * says, and lets the user add or remove them. load() fetches the record for m_setting, and
 * rebuild() draws the loading state, an error or the list. add() and remove() don't edit the
 * record themselves: they send the change to the settings service and then run load(), so the list
 * shows what the service returned. All three report trouble through m_error, which replaces the
 * list while it holds text.
 */
#include "features/settings/PrivacyExceptionsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "models/PersonActionModel.h"
#include "services/chats/ChatsStore.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QSet>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kPrivacyExceptionsScreenArea = QStringLiteral("privacy exceptions");
} // namespace

PrivacyExceptionsScreen::PrivacyExceptionsScreen(QString setting, QString title, bool always, QWidget *parent)
    : HomePage(title, parent), m_setting(std::move(setting)), m_always(always),
      m_model(new PersonActionModel(QStringLiteral("Remove"), false, this))
{
    setObjectName(QStringLiteral("privacy-exceptions-screen"));
    m_model->setActionIcon(QStringLiteral("close"));
    // Gives the page a body before load() runs, since load() returns without drawing when there is
    // no service.
    rebuild();
    runDetached(load(), kPrivacyExceptionsScreenArea, QStringLiteral("load failed"));
}

// Offers contacts first, then chat peers, each person once, leaving out those who already have an
// exception. With contacts 1 and 2, peers 2 and 3, and 1 already on the never list, the result is
// 2 and 3.
QList<PublicUser> PrivacyExceptionsScreen::candidates(const QList<PublicUser> &contacts,
                                                      const QList<PublicUser> &peers,
                                                      const PrivacyExceptions &current)
{
    // Both sides count as taken, whichever one this page shows. Someone on the other list has to
    // be removed there before being offered here.
    QSet<QString> taken;
    for (const QList<PublicUser> *list : {&current.always, &current.never})
        for (const PublicUser &user : *list)
            taken.insert(user.id);
    QList<PublicUser> offered;
    for (const QList<PublicUser> *list : {&contacts, &peers}) {
        for (const PublicUser &user : *list) {
            if (taken.contains(user.id))
                continue;
            // Marking a person as taken when offered is what drops a peer who is also a contact.
            taken.insert(user.id);
            offered.append(user);
        }
    }
    return offered;
}

void PrivacyExceptionsScreen::rebuild()
{
    // Loading is tested first, then the error; the list is drawn only when neither applies.
    if (m_loading) {
        setBody(new LoadingState(QStringLiteral("Loading exceptions…")));
        return;
    }
    // rebuild() doesn't clear the error, so one left by add() or remove() stays on screen until
    // the retry runs load(), which empties it.
    if (!m_error.isEmpty()) {
        auto *view = new ErrorStateView(m_error, [this] {
            runDetached(load(), kPrivacyExceptionsScreenArea, QStringLiteral("load failed"));
        });
        view->setObjectName(QStringLiteral("exceptions-error"));
        setBody(view);
        return;
    }
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    auto *addRow = new SettingsRow(
        {.icon = Icons::icon(QStringLiteral("person-add"), Qt::white),
         .title = QStringLiteral("Add users"),
         .onTap = [this] { runDetached(add(), kPrivacyExceptionsScreenArea, QStringLiteral("add failed")); },
         .chevron = false});
    addRow->setObjectName(QStringLiteral("exceptions-add"));
    addRow->setAccessibleName(QStringLiteral("Add users"));
    column->addWidget(addRow);
    const QList<PublicUser> &shown = m_always ? m_record.always : m_record.never;
    // The model belongs to the page and outlives each rebuild, so only its people are replaced,
    // while the widgets around it are made anew.
    m_model->setPeople(shown);
    // The list takes all the spare height through its stretch of 1. With nobody to show it is left
    // out, and the stretch added at the end keeps the remaining rows at the top.
    if (!shown.isEmpty())
        column->addWidget(SettingsPageKit::personList(
                              m_model,
                              [this](const QString &id) {
                                  runDetached(remove(id), kPrivacyExceptionsScreenArea,
                                              QStringLiteral("remove failed"));
                              },
                              QStringLiteral("exceptions-list")),
                          1);
    const QString footer =
        !shown.isEmpty() ? QStringLiteral("An exception always wins over the setting itself.")
        : m_always
            ? QStringLiteral("Nobody yet. People you add here are always allowed, whatever the setting says.")
            : QStringLiteral("Nobody yet. People you add here are never allowed, whatever the setting says.");
    auto *note = SettingsPageKit::note(footer, false, page);
    note->setObjectName(QStringLiteral("exceptions-footer"));
    column->addWidget(note);
    if (shown.isEmpty())
        column->addStretch(1);
    setBody(page);
}

QCoro::Task<> PrivacyExceptionsScreen::load()
{
    // Without a service this returns before touching m_loading or m_error, so the present body
    // stays as it is.
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // The old error goes before the rebuild, and m_loading brings up the loading state while the
    // request runs.
    m_loading = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->privacyExceptions());
    // Cleared for success and failure alike; otherwise the rebuild below would stop at the loading
    // state.
    m_loading = false;
    if (done.ok())
        m_record = done.value->value(m_setting);
    else
        m_error = SettingsPageKit::failureText(done.error, kPrivacyExceptionsScreenArea);
    rebuild();
}

// Fetches the contacts, offers those without an exception in a sheet, and stores the one picked on
// this page's side. A failed fetch shows the error view instead of the sheet.
QCoro::Task<> PrivacyExceptionsScreen::add()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    AppScope *scope = AppScope::of(this);
    if (!settings)
        co_return;
    const auto listed = co_await settleWhileAlive(this, settings->contacts());
    if (!listed.ok()) {
        m_error = SettingsPageKit::failureText(listed.error, kPrivacyExceptionsScreenArea);
        rebuild();
        co_return;
    }
    QList<PublicUser> contacts;
    for (const Contact &contact : *listed.value)
        contacts.append(contact.user);
    QList<PublicUser> peers;
    // Only direct chats that have a peer add someone, and the saved messages chat is skipped.
    // Without a store the contacts alone are offered.
    if (scope && scope->store())
        for (const Chat &chat : scope->store()->chats())
            if (chat->type == QLatin1String("direct") && !chat->isSavedMessages && chat->peer)
                peers.append(*chat->peer);
    const QList<PublicUser> offered = candidates(contacts, peers, m_record);
    // Stops here instead of opening an empty sheet.
    if (offered.isEmpty()) {
        showSnackBar(this, QStringLiteral("Nobody left to add — everyone you know is listed."), 4000);
        co_return;
    }
    QList<SheetDialog::Row> rows;
    // The user id is the row's key, so the sheet's answer can be sent on without looking the
    // person up again.
    for (const PublicUser &user : offered)
        rows.append({.key = user.id,
                     .label = m_model->nameOf(user),
                     .objectName = QStringLiteral("candidate-") + user.id,
                     .avatar = AvatarSpec{user.avatarUrl, m_model->nameOf(user), user.id, user.nameColor}});
    const std::optional<QString> picked =
        co_await whileAlive(this, SheetDialog::ask(this, title() + QStringLiteral("…"), rows,
                                                   QStringLiteral("exceptions-add-sheet")));
    // The service is checked a second time because it may have been destroyed while the sheet was
    // open; the QPointer is null then.
    if (!picked || !settings)
        co_return;
    const auto done =
        co_await settleWhileAlive(this, settings->setPrivacyException(m_setting, *picked, m_always));
    if (!done.ok()) {
        // refusalText() may have no text to give. m_error is then empty and the rebuild draws the
        // unchanged list again instead of an error view.
        m_error = SettingsPageKit::refusalText(done.error, kPrivacyExceptionsScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    co_await load();
}

// The id is taken by value so that the coroutine keeps its own copy across the wait, as the
// caller's reference may not last that long.
QCoro::Task<> PrivacyExceptionsScreen::remove(QString userId)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // Setting and user are enough to name the exception; unlike in add(), the side isn't passed.
    const auto done = co_await settleWhileAlive(this, settings->clearPrivacyException(m_setting, userId));
    if (!done.ok()) {
        m_error = SettingsPageKit::refusalText(done.error, kPrivacyExceptionsScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    // The person leaves the list only through this reload, so a refused removal, which returns
    // above, keeps them in the record.
    co_await load();
}
