/*
 * Draws the privacy and security page and runs the requests its rows start. rebuild() makes the
 * whole page from the signed-in user's record and from the member fields, so a task stores its
 * result in a field and then calls rebuild(). Opening the page starts the exception lists and four
 * status lookups, which fill in separately; a refresh starts them again, and closing a pushed
 * screen repeats the half that screen can change. Account changes and the two cleanups set m_busy
 * while they run, which disables the switches and the delete rows.
 */
#include "features/settings/PrivacySettingsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/AutoDelete.h"
#include "features/settings/BlockedUsersScreen.h"
#include "features/settings/DevicesScreen.h"
#include "features/settings/PasscodeSettingsScreen.h"
#include "features/settings/PrivacyKey.h"
#include "features/settings/PrivacyKeyScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "features/settings/TwoFactorScreen.h"
#include "records/User.h"
#include "services/chats/ChatsStore.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kPrivacySettingsScreenArea = QStringLiteral("privacy");
// Marks a status whose lookup failed, so it can be told from the blank of one still under way.
const QString kDash = QStringLiteral("—");

// Only a bare zero becomes "None"; with a suffix the number stays, so 0 and "+" give "0+".
QString countOrNone(qsizetype count, const QString &suffix = {})
{
    return count == 0 && suffix.isEmpty() ? QStringLiteral("None") : QString::number(count) + suffix;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

QString autoDeleteExplanation()
{
    return QStringLiteral(
        "Every new chat, group and channel you start begins with this timer, and messages in it older than "
        "that are removed for everyone. Chats you already have keep their own setting — change one from its "
        "menu.");
}

} // namespace

PrivacySettingsScreen::PrivacySettingsScreen(QWidget *parent)
    : HomePage(QStringLiteral("Privacy and Security"), parent)
{
    setObjectName(QStringLiteral("privacy-settings-screen"));
    SettingsPageKit::followMe(this, [this] { rebuild(); });
    m_refresh = iconButton(QStringLiteral("rotate"), QStringLiteral("Refresh"),
                           QStringLiteral("privacy-refresh"), this);
    m_refresh->setToolTip(QStringLiteral("Refresh (F5)"));
    connect(m_refresh, &QToolButton::clicked, this,
            [this] { runDetached(reload(), kPrivacySettingsScreenArea, QStringLiteral("reload failed")); });
    addAction(m_refresh);
    // Stands in the button's place while a refresh runs.
    m_refreshing = new ProgressIndicator(this);
    m_refreshing->setObjectName(QStringLiteral("privacy-refreshing"));
    m_refreshing->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    addAction(m_refreshing);
    m_refreshing->hide();
    rebuild();
    runDetached(loadExceptions(), kPrivacySettingsScreenArea, QStringLiteral("exceptions failed"));
    runDetached(loadSecurityState(), kPrivacySettingsScreenArea, QStringLiteral("statuses failed"));
}

void PrivacySettingsScreen::keyPressEvent(QKeyEvent *event)
{
    // F5 is tested separately because the platform's own refresh shortcut can be another key, as
    // on macOS.
    if (event->key() == Qt::Key_F5 || event->matches(QKeySequence::Refresh)) {
        runDetached(reload(), kPrivacySettingsScreenArea, QStringLiteral("reload failed"));
        return;
    }
    HomePage::keyPressEvent(event);
}

// Runs both loads and waits for the slower one. A failed load ends as a dash or an error text in
// its own fields, so the count still comes down afterwards.
QCoro::Task<> PrivacySettingsScreen::reload()
{
    // The screen can be destroyed during the two waits; self then reads null and m_refreshes must
    // not be touched.
    QPointer<PrivacySettingsScreen> self(this);
    // A count, because F5 works while a refresh is running. Two overlapping refreshes take it from
    // 0 to 2, the first to finish leaves 1 and the spinner stays, and the second brings back the
    // button at 0.
    ++m_refreshes;
    showRefreshing();
    // Both start at once: the tasks run from their first line.
    QCoro::Task<> statuses = loadSecurityState();
    QCoro::Task<> exceptions = loadExceptions();
    co_await std::move(statuses);
    co_await std::move(exceptions);
    if (!self)
        co_return;
    --m_refreshes;
    showRefreshing();
}

void PrivacySettingsScreen::showRefreshing()
{
    m_refreshing->setVisible(m_refreshes > 0);
    m_refresh->setVisible(m_refreshes == 0);
}

// Builds everything anew on each call, so nothing that has to survive may live only in a row.
// privacyValueOf throws for a key the user record does not know, which would stop the page from
// being drawn.
void PrivacySettingsScreen::rebuild()
{
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    if (!me) {
        setBody(new LoadingState(QStringLiteral("Loading…")));
        return;
    }
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    SettingsPageKit::statusLines(column, QStringLiteral("privacy"), m_busy, m_error);
    const auto row = [](const QString &name, SettingsRow::Options options) {
        // Copied out first because options is moved from on the next line.
        const QString title = options.title;
        auto *r = new SettingsRow(std::move(options));
        r->setObjectName(name);
        r->setAccessibleName(title);
        return static_cast<QWidget *>(r);
    };
    // A status without a value is still being looked up: blank text with busy set. Later refreshes
    // leave the old answer in place until the new one replaces it, so the rows are busy only the
    // first time.
    const auto status = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Security"),
         .footer = QStringLiteral(
             "Blocking someone stops messages in both directions in your direct chat with them.")},
        {row(QStringLiteral("security-blocked"), {.title = QStringLiteral("Blocked users"),
                                                  .value = status(m_blocked),
                                                  .busy = !m_blocked,
                                                  .onTap = [this] { push(new BlockedUsersScreen(), true); }}),
         row(QStringLiteral("security-passcode"),
             {.title = QStringLiteral("Passcode lock"),
              .value = status(m_passcode),
              .busy = !m_passcode,
              .onTap = [this] { push(new PasscodeSettingsScreen(), true); }}),
         row(QStringLiteral("security-two-step"), {.title = QStringLiteral("Two-step verification"),
                                                   .value = status(m_twoStep),
                                                   .busy = !m_twoStep,
                                                   .onTap = [this] { push(new TwoFactorScreen(), true); }}),
         row(QStringLiteral("security-auto-delete"), {.title = QStringLiteral("Auto-delete messages"),
                                                      .value = autoDeleteLabel(me->defaultAutoDeleteSeconds),
                                                      .onTap =
                                                          [this] {
                                                              runDetached(
                                                                  chooseDefaultAutoDelete(),
                                                                  kPrivacySettingsScreenArea,
                                                                  QStringLiteral("auto-delete failed"));
                                                          }}),
         row(QStringLiteral("security-devices"), {.title = QStringLiteral("Devices"),
                                                  .value = status(m_devices),
                                                  .busy = !m_devices,
                                                  .onTap = [this] { push(new DevicesScreen(), true); }})}));

    QList<QWidget *> privacy;
    const QList<PrivacyKey> &keys = PrivacyKey::all();
    // Leaves out the last entry, "phone_search", whose choice is on the phone number's screen.
    // With thirteen entries, i runs from 0 to 11 and gives twelve rows.
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        const PrivacyKey &key = keys[i];
        std::optional<PrivacyExceptions> lists;
        // lists stays without a value until the exceptions load, and a setting missing from the
        // loaded map gets empty lists; the row shows no counts in both cases.
        if (m_exceptions)
            lists = m_exceptions->value(key.key);
        privacy.append(row(QStringLiteral("privacy-") + key.key,
                           {.title = key.title,
                            .value = privacyRowValue(privacyValueOf(*me, key.key), lists),
                            .onTap = [this, k = key.key] { openKey(k); }}));
    }
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Privacy"),
         .footer =
             QStringLiteral("Tap a setting to choose who it applies to. An exception for one person always "
                            "wins over the setting itself."),
         .error = m_exceptionsError},
        privacy));

    const auto toggle = [this](const QString &name, SettingsSwitchRow::Options options) {
        auto *r = new SettingsSwitchRow(options);
        r->setObjectName(name);
        r->setAccessibleName(options.title);
        // Disabled while a request runs, so that a second switch cannot be sent before the first
        // is answered.
        r->setEnabled(!m_busy);
        return static_cast<QWidget *>(r);
    };
    QWidget *syncedRow = row(QStringLiteral("delete-synced-contacts"),
                             {.title = QStringLiteral("Delete synced contacts"),
                              .subtitle = QStringLiteral("Remove everyone an address-book sync added"),
                              .onTap =
                                  [this] {
                                      runDetached(deleteSyncedContacts(), kPrivacySettingsScreenArea,
                                                  QStringLiteral("contacts failed"));
                                  },
                              .destructive = true,
                              .chevron = false});
    syncedRow->setEnabled(!m_busy);
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Contacts"),
         .footer = QStringLiteral(
             "Contacts you saved yourself, or gave a name, are kept. Numbers from your address "
             "book that are not on Kestrano were never stored.")},
        {toggle(QStringLiteral("broadcast-join-to-contacts"),
                {.title = QStringLiteral("Notify my contacts when I join Kestrano"),
                 .subtitle =
                     QStringLiteral("Let people who already have your number know you're on Kestrano, so "
                                    "they can start chatting"),
                 .value = me->broadcastJoinToContacts,
                 .onChanged =
                     [this](bool on) {
                         runDetached(setBroadcastJoinToContacts(on), kPrivacySettingsScreenArea,
                                     QStringLiteral("switch failed"));
                     }}),
         toggle(QStringLiteral("suggest-frequent-contacts"),
                {.title = QStringLiteral("Suggest frequent contacts"),
                 .subtitle = QStringLiteral("Offer people you talk to on the Contacts screen"),
                 .value = me->suggestFrequentContacts,
                 .onChanged =
                     [this](bool on) {
                         runDetached(setSuggestFrequentContacts(on), kPrivacySettingsScreenArea,
                                     QStringLiteral("switch failed"));
                     }}),
         syncedRow}));
    QWidget *draftsRow = row(
        QStringLiteral("delete-all-drafts"),
        {.title = QStringLiteral("Delete all cloud drafts"),
         .subtitle = QStringLiteral("Unsent messages you left in any chat, on every device"),
         .onTap =
             [this] {
                 runDetached(clearAllDrafts(), kPrivacySettingsScreenArea, QStringLiteral("drafts failed"));
             },
         .destructive = true,
         .chevron = false});
    draftsRow->setEnabled(!m_busy);
    column->addWidget(new SettingsSection({.title = QStringLiteral("Data")}, {draftsRow}));
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

// Takes over screen, which callers create without a parent, and deletes it when there is no
// navigator to show it. Pass true when the screen can change a security status and false when it
// can change exceptions; that picks which load runs once it is destroyed.
void PrivacySettingsScreen::push(QWidget *screen, bool reloadStatuses)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete screen;
        return;
    }
    // Connected before the push so that its end cannot be missed, and with this as context, so no
    // load starts on a page that is already gone.
    connect(screen, &QObject::destroyed, this, [this, reloadStatuses] {
        runDetached(reloadStatuses ? loadSecurityState() : loadExceptions(), kPrivacySettingsScreenArea,
                    QStringLiteral("reload failed"));
    });
    navigator->push(screen);
}

void PrivacySettingsScreen::openKey(const QString &key)
{
    push(new PrivacyKeyScreen(PrivacyKey::byKey(key)), false);
}

QCoro::Task<> PrivacySettingsScreen::loadExceptions()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // A count, since this load and the four lookups can be under way together.
    ++m_loads;
    const auto done = co_await settleWhileAlive(this, settings->privacyExceptions());
    --m_loads;
    if (done.ok()) {
        m_exceptions = *done.value;
        // Cleared only on success, so an earlier error stays up during a retry. On failure the old
        // lists are kept and their counts stand beside the error.
        m_exceptionsError.clear();
    } else {
        m_exceptionsError = SettingsPageKit::failureText(done.error, kPrivacySettingsScreenArea);
    }
    rebuild();
}

// status points into this screen, so it may be written only while the screen exists. A failure
// overwrites an earlier answer: a row that read "On" turns to a dash.
QCoro::Task<> PrivacySettingsScreen::lookUp(std::optional<QString> *status, QCoro::Task<QString> lookup)
{
    ++m_loads;
    const auto done = co_await settleWhileAlive(this, std::move(lookup));
    --m_loads;
    // Any failure, the keyring's included, reads as unknown, never as "Off".
    *status = done.ok() ? *done.value : kDash;
    if (!done.ok())
        (void)SettingsPageKit::failureText(done.error, kPrivacySettingsScreenArea);
    rebuild();
}

// Each lookup is its own task and keeps its failure to its own row. The passcode state comes from
// a static call and needs no service, so when signed out the other three throw inside their tasks
// and end as dashes while the passcode row can still answer.
QCoro::Task<> PrivacySettingsScreen::loadSecurityState()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    const auto passcode = []() -> QCoro::Task<QString> {
        co_return onOff(co_await SettingsService::passcodeIsSet());
    };
    // The lambdas have names because a lambda coroutine reads its captures from the lambda object,
    // which has to outlive the task. A temporary would be gone at the end of its statement.
    const auto twoStep = [settings]() -> QCoro::Task<QString> {
        if (!settings)
            throw std::runtime_error("signed out");
        co_return onOff((co_await settings->twoFactorStatus()).enabled);
    };
    const auto blocked = [settings]() -> QCoro::Task<QString> {
        if (!settings)
            throw std::runtime_error("signed out");
        co_return countOrNone((co_await settings->blocked()).size());
    };
    const auto devices = [settings]() -> QCoro::Task<QString> {
        if (!settings)
            throw std::runtime_error("signed out");
        // One page is enough for the row: ten devices with a further page give "10+", and without
        // one "10".
        const Page<Device> page = co_await settings->devices();
        co_return QString::number(page.data.size()) + (page.nextCursor ? QStringLiteral("+") : QString());
    };
    // The four run at once; each row shows its own answer as it comes.
    auto a = lookUp(&m_passcode, passcode());
    auto b = lookUp(&m_twoStep, twoStep());
    auto c = lookUp(&m_blocked, blocked());
    auto d = lookUp(&m_devices, devices());
    co_await a;
    co_await b;
    co_await c;
    co_await d;
}

// Sends one change to the account and redraws. update is a copy, which the coroutine can still
// read after it suspends. The switches are drawn from the user record, never from update, so after
// a refusal the switch falls back to the recorded value.
QCoro::Task<> PrivacySettingsScreen::updateAccount(MeUpdate update)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    m_busy = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->updateMe(update));
    if (!done.ok())
        m_error = SettingsPageKit::refusalText(done.error, kPrivacySettingsScreenArea).value_or(QString());
    m_busy = false;
    rebuild();
}

QCoro::Task<> PrivacySettingsScreen::setBroadcastJoinToContacts(bool on)
{
    // Only the field for this switch is set, and the rest of update keeps its defaults.
    MeUpdate update;
    update.broadcastJoinToContacts = on;
    co_await updateAccount(update);
}

QCoro::Task<> PrivacySettingsScreen::setSuggestFrequentContacts(bool on)
{
    MeUpdate update;
    update.suggestFrequentContacts = on;
    co_await updateAccount(update);
}

// Shared by both delete rows: asks first, then runs the cleanup that drafts selects and reports
// the number removed.
QCoro::Task<> PrivacySettingsScreen::runCleanup(QString name, QString title, QString text, bool drafts)
{
    const bool sure =
        co_await whileAlive(this, confirmDialog(this, title, text, QStringLiteral("Delete"), true, name));
    // Looked up after the dialog closes, because the user may have signed out while it was open.
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!sure || !settings)
        co_return;
    m_busy = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, drafts ? settings->clearAllDrafts()
                                                             : settings->deleteSyncedContacts());
    m_busy = false;
    rebuild();
    // The error is set after the rebuild above, so it takes a second one to show.
    if (!done.ok()) {
        m_error = SettingsPageKit::refusalText(done.error, kPrivacySettingsScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    // Zero is a success too and gets its own sentence. For drafts, 1 gives "Deleted 1 draft." and
    // 5 gives "Deleted 5 drafts."
    const qint64 n = *done.value;
    QString told;
    if (drafts)
        told = n == 0   ? QStringLiteral("There were no drafts.")
               : n == 1 ? QStringLiteral("Deleted 1 draft.")
                        : QStringLiteral("Deleted ") + QString::number(n) + QStringLiteral(" drafts.");
    else
        told = n == 0 ? QStringLiteral("There were no synced contacts to delete.")
               : n == 1
                   ? QStringLiteral("Deleted 1 synced contact.")
                   : QStringLiteral("Deleted ") + QString::number(n) + QStringLiteral(" synced contacts.");
    showSnackBar(this, told, 4000);
}

QCoro::Task<> PrivacySettingsScreen::deleteSyncedContacts()
{
    co_await runCleanup(
        QStringLiteral("confirm-delete-synced"), QStringLiteral("Delete synced contacts?"),
        QStringLiteral("Everyone your address book added is removed from your contacts. Contacts you "
                       "saved yourself stay. Syncing again adds them back."),
        false);
}

QCoro::Task<> PrivacySettingsScreen::clearAllDrafts()
{
    co_await runCleanup(
        QStringLiteral("confirm-delete-drafts"), QStringLiteral("Delete all cloud drafts?"),
        QStringLiteral("Anything you typed and did not send, in every chat, is removed from all your "
                       "devices. This cannot be undone."),
        true);
}

// Lets the user pick the timer for new chats. The record holds no value for off, while the sheet
// needs a text key for each row, so off travels as 0 between them.
QCoro::Task<> PrivacySettingsScreen::chooseDefaultAutoDelete()
{
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    if (!me)
        co_return;
    const std::optional<qint64> current = me->defaultAutoDeleteSeconds;
    QList<SheetDialog::Row> rows;
    for (const AutoDeleteOption &option : kAutoDeleteOptions()) {
        // An option of 86400 seconds would get the key "86400" and the name "auto-delete-86400";
        // one without seconds gets "0".
        const qint64 seconds = option.seconds.value_or(0);
        rows.append({.key = QString::number(seconds),
                     .label = option.label,
                     .objectName = QStringLiteral("auto-delete-") + QString::number(seconds),
                     .checked = option.seconds == current,
                     .radio = true});
    }
    const std::optional<QString> answer = co_await whileAlive(
        this, SheetDialog::ask(this, QStringLiteral("Auto-delete messages"), rows,
                               QStringLiteral("auto-delete-sheet"), autoDeleteExplanation()));
    // No answer means the sheet was closed without a choice, which is different from choosing off,
    // whose answer is "0".
    if (!answer)
        co_return;
    const qint64 seconds = answer->toLongLong();
    // Zero turns back into no value so it can be compared with current. With the timer off, "0"
    // gives no value on both sides and nothing is sent; "86400" differs and goes on.
    const std::optional<qint64> chosen = seconds == 0 ? std::nullopt : std::optional(seconds);
    if (chosen == current)
        co_return;
    MeUpdate update;
    // Off is sent as the number 0, not as a missing value.
    update.defaultAutoDeleteSeconds = seconds;
    co_await updateAccount(update);
}
