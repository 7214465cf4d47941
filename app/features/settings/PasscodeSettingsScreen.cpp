/*
 * Shows the passcode lock settings and turns taps into changes of the passcode store. The rows are
 * built from the cached fields m_isSet, m_autoLock and m_biometrics, and a tap starts a detached
 * coroutine that asks for what it needs and hands the store call to change(). That in turn runs
 * load(), which reads the fields again and rebuilds, so the rows follow the store and not the tap.
 * While a read is pending or has failed, a spinner or an error view takes the place of the rows.
 */
#include "features/settings/PasscodeSettingsScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "features/settings/PasscodeDialog.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/ErrorStateView.h"

#include <QtWidgets/QVBoxLayout>

namespace {

const QString kPasscodeSettingsScreenArea = QStringLiteral("passcode");
// One wording for both places that check the current code, setPasscode() and turnOff().
const QString kWrong = QStringLiteral("That passcode is wrong.");

struct AutoLockChoice {
    QString label;
    int seconds;
};

// The single source for the labels and delays: autoLockLabel() searches it and chooseAutoLock()
// turns it into sheet rows in this order, so a new delay needs adding only here.
const QList<AutoLockChoice> &autoLockChoices()
{
    static const QList<AutoLockChoice> choices{{QStringLiteral("Immediately"), 0},
                                               {QStringLiteral("After 1 minute"), 60},
                                               {QStringLiteral("After 5 minutes"), 300},
                                               {QStringLiteral("After 1 hour"), 3600}};
    return choices;
}

} // namespace

QString PasscodeSettingsScreen::autoLockLabel(int seconds)
{
    // The match is exact, not to the nearest delay: 300 gives "After 5 minutes", while 299 matches
    // nothing and falls through to the last return.
    for (const AutoLockChoice &choice : autoLockChoices())
        if (choice.seconds == seconds)
            return choice.label;
    return QStringLiteral("Immediately");
}

PasscodeSettingsScreen::PasscodeSettingsScreen(QWidget *parent)
    : HomePage(QStringLiteral("Passcode Lock"), parent)
{
    setObjectName(QStringLiteral("passcode-settings-screen"));
    // m_loading starts out true, so this first build shows the spinner; the rows come when load()
    // has finished.
    rebuild();
    runDetached(load(), kPasscodeSettingsScreenArea, QStringLiteral("read failed"));
}

QCoro::Task<> PasscodeSettingsScreen::load()
{
    // The three reads go into locals and reach the fields only after the last one has succeeded.
    // If the second fails, the fields keep the values of the previous load instead of a mix of old
    // and new.
    try {
        const bool isSet = co_await whileAlive(this, SettingsService::passcodeIsSet());
        const int autoLock = co_await whileAlive(this, SettingsService::autoLockSeconds());
        const bool biometrics = co_await whileAlive(this, SettingsService::biometricEnabled());
        m_isSet = isSet;
        m_autoLock = autoLock;
        m_biometrics = biometrics;
        m_unreadable = false;
    } catch (const OwnerGone &) {
        // The page no longer exists here, so no member may be touched. This handler has to stand
        // before the catch-all, which writes m_unreadable, and rethrowing also skips the rebuild
        // at the end.
        throw;
    } catch (...) {
        // Not "no passcode": whether one is set is unknown.
        logLine(kPasscodeSettingsScreenArea, QStringLiteral("could not read the passcode"),
                currentExceptionText());
        m_unreadable = true;
    }
    // Reached after success and failure alike. It must come before rebuild(), which stops at the
    // spinner for as long as the flag is set.
    m_loading = false;
    rebuild();
}

void PasscodeSettingsScreen::rebuild()
{
    // Loading is tested before unreadable, because during a retry both flags are true and the
    // spinner should win.
    if (m_loading) {
        setBody(SettingsPageKit::centredSpinner(QStringLiteral("passcode-loading")));
        return;
    }
    if (m_unreadable) {
        auto *view = new ErrorStateView(
            QStringLiteral(
                "The system keyring can't be read right now, so the passcode can't be shown or changed."),
            [this] {
                // load() never raises m_loading itself, so the retry does it to get the spinner.
                // m_unreadable stays true until a read succeeds.
                m_loading = true;
                rebuild();
                runDetached(load(), kPasscodeSettingsScreenArea, QStringLiteral("read failed"));
            });
        view->setObjectName(QStringLiteral("passcode-unreadable"));
        setBody(view);
        return;
    }
    QList<QWidget *> rows;
    auto *lock = new SettingsSwitchRow(
        {.title = QStringLiteral("Passcode lock"),
         .subtitle = m_isSet ? QStringLiteral("The app asks for your passcode when you come back to it.")
                             : QStringLiteral("Lock the app with a code, separate from your phone's."),
         .value = m_isSet,
         .onChanged = [this](bool on) {
             // Flipping the switch only starts the dialogs. m_isSet keeps its old value until
             // load() has read the store, which is why a cancelled flow has to rebuild to put the
             // switch back.
             runDetached(on ? setPasscode() : turnOff(), kPasscodeSettingsScreenArea,
                         QStringLiteral("switch failed"));
         }});
    lock->setObjectName(QStringLiteral("passcode-switch"));
    lock->setAccessibleName(QStringLiteral("Passcode lock"));
    rows.append(lock);
    // These rows make sense only with a passcode; without one the section holds the switch alone.
    if (m_isSet) {
        auto *change = new SettingsRow({.title = QStringLiteral("Change passcode"), .onTap = [this] {
                                            runDetached(setPasscode(), kPasscodeSettingsScreenArea,
                                                        QStringLiteral("change failed"));
                                        }});
        change->setObjectName(QStringLiteral("passcode-change"));
        change->setAccessibleName(QStringLiteral("Change passcode"));
        auto *autoLock = new SettingsRow(
            {.title = QStringLiteral("Auto-lock"), .value = autoLockLabel(m_autoLock), .onTap = [this] {
                 runDetached(chooseAutoLock(), kPasscodeSettingsScreenArea,
                             QStringLiteral("auto-lock failed"));
             }});
        autoLock->setObjectName(QStringLiteral("passcode-auto-lock"));
        autoLock->setAccessibleName(QStringLiteral("Auto-lock"));
        auto *bio = new SettingsSwitchRow(
            {.title = QStringLiteral("Unlock with biometrics"),
             .subtitle = QStringLiteral("Offered as well as the passcode, never instead of it."),
             .value = m_biometrics,
             .onChanged = [this](bool on) {
                 runDetached(setBiometrics(on), kPasscodeSettingsScreenArea,
                             QStringLiteral("biometrics failed"));
             }});
        bio->setObjectName(QStringLiteral("passcode-biometrics"));
        bio->setAccessibleName(QStringLiteral("Unlock with biometrics"));
        rows << change << autoLock << bio;
    }
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    column->addWidget(new SettingsSection(
        {.footer =
             QStringLiteral("This locks the app on this device only. It is never sent to the server and is "
                            "stored as a salted hash, not as the code itself. It is not a substitute for "
                            "two-step verification, which protects the account.")},
        rows));
    // Takes up the spare height, so the section stays at the top of the page.
    column->addStretch(1);
}

// The common path of the store changes: wait for the work, report a failure, read everything back,
// then give the outcome. Callers get the result after load(), so their success message comes once
// the rows have been rebuilt.
QCoro::Task<bool> PasscodeSettingsScreen::change(QCoro::Task<> work)
{
    // The task is moved because a QCoro::Task cannot be copied. A failure comes back as a result
    // to test here and does not skip the load() below.
    const auto done = co_await settleWhileAlive(this, std::move(work));
    if (!done.ok()) {
        logLine(kPasscodeSettingsScreenArea, QStringLiteral("could not store the change"),
                QStringLiteral("keyring refused"));
        showSnackBar(this, QStringLiteral("The system keyring refused the change. Nothing was changed."),
                     4000);
    }
    // The switch shows what the store holds now, whatever happened.
    co_await load();
    // The outcome of the work counts, not that of the reload: load() turns a failed read into
    // m_unreadable, so a change that was stored still gives true.
    co_return done.ok();
}

QCoro::Task<> PasscodeSettingsScreen::setPasscode()
{
    // Kept from before the change, since change() runs load(), which overwrites m_isSet. Read
    // afterwards, it would make a first passcode report "Passcode changed."
    const bool wasSet = m_isSet;
    // An existing passcode has to be entered and matched before it can be replaced; with none set,
    // the flow goes straight to the new code.
    if (wasSet) {
        const std::optional<QString> current = co_await whileAlive(
            this, PasscodeDialog::ask(this, false, QStringLiteral("Enter your passcode")));
        if (!current) {
            rebuild();
            co_return;
        }
        // No rebuild here, unlike in turnOff(): the row that changes a passcode starts this path,
        // and it has no switch to put back.
        if (!co_await whileAlive(this, SettingsService::passcodeMatches(*current))) {
            showSnackBar(this, kWrong, 4000);
            co_return;
        }
    }
    const std::optional<QString> code =
        co_await whileAlive(this, PasscodeDialog::ask(this, true, QStringLiteral("Set a passcode")));
    if (!code) {
        rebuild(); // the switch goes back to the stored state
        co_return;
    }
    // change() has already told the user about a failure, so only success needs a message here.
    if (co_await change(SettingsService::setPasscode(*code)))
        showSnackBar(this, wasSet ? QStringLiteral("Passcode changed.") : QStringLiteral("Passcode set."),
                     4000);
}

// Clears the passcode only after the current one has been entered and matched. Both early exits
// rebuild, because the switch already shows off while m_isSet is still true.
QCoro::Task<> PasscodeSettingsScreen::turnOff()
{
    const std::optional<QString> code =
        co_await whileAlive(this, PasscodeDialog::ask(this, false, QStringLiteral("Enter your passcode")));
    if (!code) {
        rebuild();
        co_return;
    }
    if (!co_await whileAlive(this, SettingsService::passcodeMatches(*code))) {
        showSnackBar(this, kWrong, 4000);
        rebuild();
        co_return;
    }
    if (co_await change(SettingsService::clearPasscode()))
        showSnackBar(this, QStringLiteral("Passcode lock is off."), 4000);
}

QCoro::Task<> PasscodeSettingsScreen::chooseAutoLock()
{
    QList<SheetDialog::Row> rows;
    // The delay travels through the sheet as text: 300 becomes the key "300", which toInt() turns
    // back into 300 below. The row equal to m_autoLock is the one checked.
    for (const AutoLockChoice &choice : autoLockChoices())
        rows.append({.key = QString::number(choice.seconds),
                     .label = choice.label,
                     .objectName = QStringLiteral("auto-lock-") + QString::number(choice.seconds),
                     .checked = choice.seconds == m_autoLock,
                     .radio = true});
    const std::optional<QString> answer = co_await whileAlive(
        this, SheetDialog::ask(this, QStringLiteral("Auto-lock"), rows, QStringLiteral("auto-lock-sheet")));
    // A dismissed sheet gives no answer and nothing is written.
    if (answer)
        co_await change(SettingsService::setAutoLockSeconds(answer->toInt()));
}

QCoro::Task<> PasscodeSettingsScreen::setBiometrics(bool on)
{
    // The result can be dropped: change() reports a failure, and its reload puts the switch back
    // to the stored value.
    co_await change(SettingsService::setBiometricEnabled(on));
}
