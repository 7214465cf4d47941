/*
 * Draws the notification page from two sources: account rules in the signed-in user's record, and
 * alerts kept in this device's settings. ruleSwitch() rows send a one-field MeUpdate through
 * setRule(), while deviceSwitch() rows write locally, with push also going through the session's
 * PushService. m_busy is shared by setRule(), togglePush() and resetAll(), and disables the rows
 * that start them. rebuild() redraws everything from the records, m_busy, m_error and
 * m_shownDevice, so these must be up to date before it runs.
 */
#include "features/settings/NotificationSettingsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "records/User.h"
#include "services/calls/CallPlatform.h"
#include "services/session/PushService.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/SettingsService.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kNotificationsArea = QStringLiteral("notifications");

// One line of the repeat list: minutes is what the user record holds and what is sent, label is
// what the row shows. The label is read as Latin-1, so it has to stay within that set.
struct RepeatChoice {
    qint64 minutes;
    const char *label;
};

// Rows appear in this order, and 0 stands for no repeat. A record holding a value missing from
// this table, say 45, leaves every row unselected.
constexpr RepeatChoice kRepeatChoices[] = {
    {0, "Never"},       {5, "Every 5 minutes"}, {15, "Every 15 minutes"}, {30, "Every 30 minutes"},
    {60, "Every hour"}, {120, "Every 2 hours"}};

// Gives null when the page has no AppScope, so callers either test the result or pass it on to
// SettingsService.
AppSettings *deviceSettingsOf(QWidget *page)
{
    AppScope *scope = AppScope::of(page);
    return scope ? scope->settings() : nullptr;
}

} // namespace

NotificationSettingsScreen::NotificationSettingsScreen(QWidget *parent)
    : HomePage(QStringLiteral("Notifications"), parent)
{
    setObjectName(QStringLiteral("notification-settings-screen"));
    // Read before the first rebuild(), which leaves out the Calls section when this is true. After
    // that it is read again only when the row in that section is tapped.
    m_fullScreenCalls = CallPlatform::canRingFullScreen();
    SettingsPageKit::followMe(this, [this] { rebuild(); });
    // Account changes and device changes arrive separately. The first always redraw, while the
    // second go through deviceChanged(), which filters them.
    if (AppSettings *device = deviceSettingsOf(this))
        ScreenConfig::onChanged(device, this, [this] { deviceChanged(); });
    rebuild();
}

// The position in the array is the numeric value of the DeviceAlert, and deviceSwitch() looks
// values up the same way. A new alert therefore needs the array in the header to grow, and the
// enum values must stay without gaps from 0.
NotificationSettingsScreen::DeviceValues NotificationSettingsScreen::deviceValues() const
{
    const AppSettings *d = deviceSettingsOf(const_cast<NotificationSettingsScreen *>(this));
    DeviceValues values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = SettingsService::deviceAlert(d, SettingsService::DeviceAlert(i));
    return values;
}

// Compares the current values with those last drawn. If only some other device setting moved, the
// two arrays are equal and the page keeps its widgets; if, say, Sounds went from true to false, it
// is rebuilt.
void NotificationSettingsScreen::deviceChanged()
{
    if (deviceValues() != m_shownDevice)
        rebuild();
}

// Redraws each time, even if the flag does not change, so m_error has to be set or cleared before
// this call to be shown with it.
void NotificationSettingsScreen::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

// Builds a switch for one account rule. The set function picks the field: it is applied to an
// empty MeUpdate when the switch flips, so notify-groups, for example, fills notifyGroups and
// leaves the other fields untouched. The value shown comes from the caller's user record, and the
// row is disabled while a change is waiting.
QWidget *NotificationSettingsScreen::ruleSwitch(const QString &name, const QString &title,
                                                const QString &subtitle, bool value,
                                                std::function<void(MeUpdate &, bool)> set)
{
    auto *row = new SettingsSwitchRow(
        {.title = title, .subtitle = subtitle, .value = value, .onChanged = [this, set](bool on) {
             MeUpdate update;
             set(update, on);
             runDetached(setRule(update), kNotificationsArea, QStringLiteral("rule change failed"));
         }});
    row->setObjectName(name);
    row->setAccessibleName(title);
    row->setEnabled(!m_busy);
    return row;
}

// Builds a switch for one device alert, drawn from m_shownDevice, so that snapshot must be taken
// first and which must be a valid index into it. The row is not tied to m_busy here; a caller that
// needs that, as push does, disables it afterwards.
QWidget *NotificationSettingsScreen::deviceSwitch(const QString &name, const QString &title,
                                                  const QString &subtitle, int which,
                                                  std::function<void(bool)> set)
{
    // Without a function of its own the switch simply writes its alert to the device settings. The
    // settings are looked up at the time of the flip, not when the row is built.
    if (!set)
        set = [this, which](bool on) {
            SettingsService::setDeviceAlert(deviceSettingsOf(this), SettingsService::DeviceAlert(which), on);
        };
    auto *row = new SettingsSwitchRow(
        {.title = title, .subtitle = subtitle, .value = m_shownDevice[std::size_t(which)], .onChanged = set});
    row->setObjectName(name);
    row->setAccessibleName(title);
    return row;
}

void NotificationSettingsScreen::rebuild()
{
    // Without a record every rule shows its default.
    const User me = SettingsPageKit::signedInUser(this).value_or(User{});
    // Taken before any row is built, because deviceSwitch() reads its value from here. It is also
    // what deviceChanged() compares against, so it must always match what is on screen.
    m_shownDevice = deviceValues();
    using Alert = SettingsService::DeviceAlert;

    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    SettingsPageKit::statusLines(column, QStringLiteral("notifications"), m_busy, m_error);

    // Push is the one device alert with its own handler: besides the local value, the push service
    // has to be started or stopped, which takes a wait.
    QWidget *pushRow = deviceSwitch(
        QStringLiteral("push-notifications"), QStringLiteral("Push notifications"),
        QStringLiteral("Alerts while the app is closed"), int(Alert::Push), [this](bool on) {
            runDetached(togglePush(on), kNotificationsArea, QStringLiteral("push switch failed"));
        });
    // Keeps a second flip from starting togglePush() while another change is still waiting. The
    // other device switches stay usable, since they wait for nothing.
    pushRow->setEnabled(!m_busy);
    column->addWidget(new SettingsSection(
        {.footer =
             QStringLiteral("Turning this off clears this device's push token on the server, so there is "
                            "nothing left to send to — it is not a filter applied after delivery.")},
        {pushRow}));

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Notify me about"),
         .footer = QStringLiteral("These apply to this account everywhere you are signed in. Muting one "
                                  "conversation is separate, and lives in that chat.")},
        {ruleSwitch(QStringLiteral("notify-direct"), QStringLiteral("Direct messages"), {}, me.notifyDirect,
                    [](MeUpdate &u, bool on) { u.notifyDirect = on; }),
         ruleSwitch(QStringLiteral("notify-groups"), QStringLiteral("Groups"), {}, me.notifyGroups,
                    [](MeUpdate &u, bool on) { u.notifyGroups = on; }),
         ruleSwitch(QStringLiteral("notify-channels"), QStringLiteral("Channels"), {}, me.notifyChannels,
                    [](MeUpdate &u, bool on) { u.notifyChannels = on; }),
         ruleSwitch(QStringLiteral("notify-reactions"), QStringLiteral("Reactions"),
                    QStringLiteral("When somebody reacts to your message"), me.notifyReactions,
                    [](MeUpdate &u, bool on) { u.notifyReactions = on; }),
         ruleSwitch(QStringLiteral("notify-pinned"), QStringLiteral("Pinned messages"),
                    QStringLiteral("When something is pinned in a chat you are in"), me.notifyPinned,
                    [](MeUpdate &u, bool on) { u.notifyPinned = on; }),
         ruleSwitch(QStringLiteral("notify-stories"), QStringLiteral("Stories"),
                    QStringLiteral("When somebody you follow posts one"), me.notifyStories,
                    [](MeUpdate &u, bool on) { u.notifyStories = on; }),
         ruleSwitch(QStringLiteral("notify-contact-joined"), QStringLiteral("A contact joins"),
                    QStringLiteral("When somebody in your contacts signs up"), me.notifyContactJoined,
                    [](MeUpdate &u, bool on) { u.notifyContactJoined = on; })}));

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Badge"),
         .footer =
             QStringLiteral("Not every launcher supports a badge; where none does, these have no effect.")},
        {deviceSwitch(QStringLiteral("badge-count"), QStringLiteral("Badge on the app icon"),
                      QStringLiteral("Shows the unread count"), int(Alert::Badge)),
         ruleSwitch(
             QStringLiteral("badge-include-muted"), QStringLiteral("Count muted chats"),
             QStringLiteral("A muted chat does not buzz; this decides whether it still adds to the number"),
             me.badgeIncludeMuted, [](MeUpdate &u, bool on) { u.badgeIncludeMuted = on; }),
         ruleSwitch(QStringLiteral("badge-count-messages"), QStringLiteral("Count messages, not chats"),
                    QStringLiteral("Off shows how many conversations are waiting"), me.badgeCountMessages,
                    [](MeUpdate &u, bool on) { u.badgeCountMessages = on; })}));

    QList<QWidget *> repeats;
    // Each row sends its own number of minutes, copied into the handler because the loop is over
    // by the time of a tap. The number also names the row, so 15 gives "repeat-15".
    for (const RepeatChoice &choice : kRepeatChoices) {
        const QString label = QString::fromLatin1(choice.label);
        // Selection follows the user record, so a tapped row is not marked until the record holds
        // the new value.
        auto *row = new SettingsChoiceRow({.title = label,
                                           .selected = me.repeatNotificationsMinutes == choice.minutes,
                                           .onTap = [this, minutes = choice.minutes] {
                                               MeUpdate update;
                                               update.repeatNotificationsMinutes = minutes;
                                               runDetached(setRule(update), kNotificationsArea,
                                                           QStringLiteral("repeat change failed"));
                                           }});
        row->setObjectName(QStringLiteral("repeat-") + QString::number(choice.minutes));
        row->setAccessibleName(label);
        row->setEnabled(!m_busy);
        repeats.append(row);
    }
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Repeat"),
         .footer = QStringLiteral(
             "A notification you have not opened is shown again after this long. Off by default.")},
        repeats));

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("While the app is open"),
         .footer = QStringLiteral("These are about this device, not the account — they do not follow you to "
                                  "another phone or the web.")},
        {deviceSwitch(QStringLiteral("in-app-sounds"), QStringLiteral("In-app sounds"),
                      QStringLiteral("A short tone while the app is open"), int(Alert::Sounds)),
         deviceSwitch(QStringLiteral("in-app-vibrate"), QStringLiteral("In-app vibrate"), {},
                      int(Alert::Vibrate)),
         deviceSwitch(QStringLiteral("in-app-preview"), QStringLiteral("In-app preview"),
                      QStringLiteral("A banner for a message in another chat"), int(Alert::Preview))}));

    // Shown only while full-screen ringing is not available. A tap asks the platform again and
    // redraws: if the answer is now yes, the whole section disappears, otherwise it stays as it
    // was.
    if (!m_fullScreenCalls) {
        auto *calls =
            new SettingsRow({.title = QStringLiteral("Full-screen incoming calls"),
                             .subtitle = QStringLiteral("Off: calls on a locked phone show only as a "
                                                        "notification"),
                             .onTap = [this] {
                                 m_fullScreenCalls = CallPlatform::canRingFullScreen();
                                 rebuild();
                             }});
        calls->setObjectName(QStringLiteral("full-screen-calls"));
        calls->setAccessibleName(QStringLiteral("Full-screen incoming calls"));
        column->addWidget(new SettingsSection({.title = QStringLiteral("Calls")}, {calls}));
    }

    auto *reset = new SettingsRow(
        {.title = QStringLiteral("Reset all notifications"),
         .subtitle = QStringLiteral("Chats you have muted stay muted"),
         .onTap = [this] { runDetached(resetAll(), kNotificationsArea, QStringLiteral("reset failed")); }});
    reset->setObjectName(QStringLiteral("reset-notifications"));
    reset->setAccessibleName(QStringLiteral("Reset all notifications"));
    // A reset replaces the account rules, so it must not be started while a single rule is still
    // being saved.
    reset->setEnabled(!m_busy);
    column->addWidget(new SettingsSection({}, {reset}));

    QLabel *closing = SettingsPageKit::note(
        QStringLiteral(
            "You never get a push for a chat you are already looking at — those messages arrive live "
            "over the open connection instead.\n\nNot every launcher supports a badge; where none does, "
            "that setting has no effect.\n\nSome phones (Vivo, Xiaomi, Oppo, Realme) stop background "
            "apps aggressively and will silently drop notifications. If alerts stop arriving, allow "
            "Autostart and set battery usage to Unrestricted for Kestrano in system settings."),
        false, nullptr);
    closing->setObjectName(QStringLiteral("notifications-closing"));
    column->addWidget(closing);
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

// Sends the update as given and adds nothing to it. It does not test m_busy itself: the rows that
// call it are disabled while the flag is set, and any other caller has to keep to that too.
QCoro::Task<> NotificationSettingsScreen::setRule(MeUpdate update)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // Cleared before setBusy(), whose redraw would otherwise show the last error beside the new
    // attempt.
    m_error.clear();
    setBusy(true);
    // A failure is returned in done, not thrown past this point, so setBusy(false) below runs for
    // both outcomes and the rows do not stay disabled.
    const auto done = co_await settleWhileAlive(this, settings->updateMe(std::move(update)));
    // Text is kept only when refusalText() has some. For any other failure m_error stays empty,
    // and the rule just shows the record's value again.
    if (!done.ok())
        m_error = SettingsPageKit::refusalText(done.error, kNotificationsArea).value_or(QString());
    setBusy(false);
}

QCoro::Task<> NotificationSettingsScreen::togglePush(bool on)
{
    AppScope *scope = AppScope::of(this);
    // Null when there is no scope, no session or no push service. The switch then still changes
    // the device setting, and the server step is skipped.
    QPointer<PushService> push = scope && scope->session() ? scope->session()->push() : nullptr;
    setBusy(true);
    // Written before the wait, so the new choice holds whatever becomes of the push service call.
    // Nothing here puts the old value back.
    SettingsService::setDeviceAlert(deviceSettingsOf(this), SettingsService::DeviceAlert::Push, on);
    // Both log their own failures and never raise.
    if (push)
        co_await whileAlive(this, on ? push->start() : push->stop());
    setBusy(false);
}

QCoro::Task<> NotificationSettingsScreen::resetAll()
{
    // Asked before m_busy is set, so the page stays usable behind the question and a "no" has
    // nothing to undo.
    const bool sure = co_await whileAlive(
        this, confirmDialog(this, QStringLiteral("Reset all notifications?"),
                            QStringLiteral("Every setting on this screen goes back to its default. Chats you "
                                           "have muted stay muted."),
                            QStringLiteral("Reset"), false, QStringLiteral("confirm-reset-notifications")));
    // Looked up after the dialog has closed, not before, because the service could have gone while
    // the question was open.
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!sure || !settings)
        co_return;
    m_error.clear();
    setBusy(true);
    // The page is not told which values changed: the account rows are drawn from the user record
    // at the next rebuild().
    const auto done = co_await settleWhileAlive(this, settings->resetNotifications());
    if (!done.ok())
        m_error = SettingsPageKit::refusalText(done.error, kNotificationsArea).value_or(QString());
    setBusy(false);
}
