/*
 * Draws the settings home as a column of rows that is thrown away and built afresh whenever a
 * value behind it changes. The constructor draws the rows at once with whatever is known, then
 * starts loadRowValues(), which fills the optional members one call at a time and redraws after
 * each success. Row taps and search hits both end in open(), which picks a dialog, a link or a
 * pushed screen by target name. Logging out runs as a coroutine that checks, confirms, sets
 * m_loggingOut, redraws and then signs out. Since services and the page itself can vanish during a
 * wait, the coroutines hold them through QPointer.
 */
#include "features/settings/SettingsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/text/LinkOpener.h"
#include "features/auth/AccountsScreen.h"
#include "features/drive/CloudStorageDialog.h"
#include "features/drive/DriveUploadsLine.h"
#include "features/home/ChatFoldersScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "features/settings/SettingsSearchResults.h"
#include "features/settings/SettingsTargets.h"
#include "features/update/AppUpdateDialog.h"
#include "records/User.h"
#include "services/chats/ChatsStore.h"
#include "services/drive/DriveTexts.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/SettingsService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using SettingsPageKit::kFailure;

namespace {

// Passed as the area to runDetached() and failureText(), so failures from this page carry the same
// label.
const QString kSettingsScreenArea = QStringLiteral("settings");

// A one-button notice (the QR-signed device refusal).
QCoro::Task<> notice(QWidget *context, QString name, QString title, QString text)
{
    // The parameters are taken by value, so they stay in the coroutine frame while the dialog is
    // open, even if the caller's strings are gone.
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(name);
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    heading->setWordWrap(true);
    layout->addWidget(heading);
    auto *body = new QLabel(text, dialog);
    body->setObjectName(QStringLiteral("notice-body"));
    body->setWordWrap(true);
    layout->addWidget(body);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("notice-ok"));
    ok->setStyleSheet(DialogStyle::textButton());
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    co_await SheetDialog::run(dialog);
}

} // namespace

// Forwards to the shared helper, so a word reads the same here as wherever else that helper is
// used.
QString SettingsScreen::prettyWord(const QString &word)
{
    return SettingsPageKit::pretty(word);
}

// The order matters: the rows page gets its empty layout before rebuildRows() runs, because that
// method swaps the layout's first item. The change signals are connected before the first draw.
// The stored values are not awaited, so the first draw shows busy marks for the counts.
SettingsScreen::SettingsScreen(QWidget *parent) : HomePage(QStringLiteral("Settings"), parent)
{
    setObjectName(QStringLiteral("settings-screen"));
    auto *title = new QWidget(this);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto *glass = new QLabel(title);
    glass->setPixmap(Icons::pixmap(QStringLiteral("search"), 20, colors().textMuted, devicePixelRatioF()));
    titleRow->addWidget(glass);
    m_search = new QLineEdit(title);
    m_search->setObjectName(QStringLiteral("settings-search"));
    m_search->setAccessibleName(QStringLiteral("Search settings"));
    m_search->setPlaceholderText(QStringLiteral("Search settings"));
    m_search->setFrame(false);
    m_search->setStyleSheet(
        AppTheme::scaled(QStringLiteral("QLineEdit { background: transparent; font-size: 15px; }")));
    titleRow->addWidget(m_search, 1);
    m_clear = HomePage::iconButton(QStringLiteral("close"), QStringLiteral("Clear"),
                                   QStringLiteral("settings-search-clear"), title);
    m_clear->hide();
    // Clearing the field emits textChanged, so onSearchEdited() hides this button and brings the
    // rows back; nothing else has to be reset here.
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    titleRow->addWidget(m_clear);
    setTitleWidget(title);

    m_stack = new QStackedWidget(this);
    m_rowsPage = new QWidget(m_stack);
    auto *rowsLayout = new QVBoxLayout(m_rowsPage);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_rowsPage);
    m_results = new SettingsSearchResults(m_stack);
    m_stack->addWidget(m_results);
    connect(m_results, &SettingsSearchResults::opened, this, &SettingsScreen::open);
    setBody(m_stack);
    connect(m_search, &QLineEdit::textChanged, this, &SettingsScreen::onSearchEdited);

    // Bursts of store changes redraw the rows once.
    const auto queue = [this] {
        // The first change arms a zero timer and later ones return here until it fires. Three
        // signals in a row before control is back in the event loop therefore cost one rebuild.
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        // With this as the context object, the timer is dropped if the screen is destroyed first.
        // The flag is cleared before the rebuild, so a change that arrives during it can queue
        // another.
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuildRows();
        });
    };
    // Outside an AppScope no change signals are connected, and the rows are still drawn with their
    // fallback values.
    if (AppScope *scope = AppScope::of(this)) {
        if (scope->store())
            connect(scope->store(), &ChatsStore::changed, this, queue);
        if (scope->settings())
            ScreenConfig::onChanged(scope->settings(), this, queue);
    }
    rebuildRows();
    runDetached(loadRowValues(), kSettingsScreenArea, QStringLiteral("row values failed"));
}

bool SettingsScreen::searching() const
{
    // Blanks alone do not count as a search: "  " trims to nothing and gives false, the same test
    // onSearchEdited() uses.
    return !m_search->text().trimmed().isEmpty();
}

// Switches the stack between rows and results. The text goes to the results untrimmed; trimming
// only decides which page shows. On blank text the results keep their last query, which does no
// harm to the display because that page is hidden.
void SettingsScreen::onSearchEdited(const QString &text)
{
    const bool on = !text.trimmed().isEmpty();
    m_clear->setVisible(on);
    if (on)
        m_results->setQuery(text);
    m_stack->setCurrentWidget(on ? static_cast<QWidget *>(m_results) : m_rowsPage);
}

// Builds a new header for each redraw, owned by the given parent. The const_cast is there because
// signedInUser() takes a non-const widget, while this method changes no member itself.
QWidget *SettingsScreen::header(QWidget *parent) const
{
    const std::optional<User> me = SettingsPageKit::signedInUser(const_cast<SettingsScreen *>(this));
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("settings-profile-header"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 16, 16, 8);
    layout->setSpacing(6);
    // The name falls back in order: display name, then username, then this text when nobody is
    // signed in or neither is set.
    QString name = QStringLiteral("Your account");
    // A non-empty result from value_or() proves the optional holds a value, so the dereference
    // below is valid.
    if (me && !me->displayName.value_or(QString()).isEmpty())
        name = *me->displayName;
    else if (me && me->username)
        name = *me->username;
    AvatarSpec look{me ? me->avatarUrl : std::nullopt, name, me ? me->id : QString(),
                    me ? me->nameColor : std::nullopt};
    auto *avatar = new ChatAvatar(look, 40, box);
    avatar->setAccessibleName(QStringLiteral("Profile photo"));
    layout->addWidget(avatar, 0, Qt::AlignHCenter);
    auto *title = new QLabel(name, box);
    title->setObjectName(QStringLiteral("settings-profile-name"));
    // Names are typed by people, so markup in them must show as typed: "<b>Ann" keeps its tag
    // instead of turning bold.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(AppTheme::font(16, QFont::DemiBold));
    layout->addWidget(title);
    // Missing parts leave no stray separator: with no phone number and the username "ann" the line
    // reads "@ann", and with neither there is no line at all.
    QStringList parts;
    if (me && !me->phoneNumber.isEmpty())
        parts.append(me->phoneNumber);
    if (me && !me->username.value_or(QString()).isEmpty())
        parts.append(QLatin1Char('@') + *me->username);
    if (!parts.isEmpty()) {
        auto *line = SettingsPageKit::note(parts.join(QStringLiteral("  •  ")), false, box);
        line->setObjectName(QStringLiteral("settings-profile-line"));
        line->setAlignment(Qt::AlignCenter);
        layout->addWidget(line);
    }
    return box;
}

// Builds a complete new scroll area from the current members and services, then swaps it for the
// old one. Callers must update the members first, since the rows copy their values here and do not
// follow later changes. A missing scope, store or user is allowed and gives empty, busy or default
// values.
void SettingsScreen::rebuildRows()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    AppSettings *device = scope ? scope->settings() : nullptr;
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    // On the first call the layout is empty and takeAt() returns null. Later the caller owns the
    // returned item, and deleting it does not delete the widget inside, which is still needed
    // below for its scroll position.
    QLayoutItem *oldItem = m_rowsPage->layout()->takeAt(0);
    QWidget *old = oldItem ? oldItem->widget() : nullptr;
    delete oldItem;
    QVBoxLayout *column = nullptr;
    // The call points column at the layout inside the new scroll area, so it must come before
    // anything is added.
    QWidget *scroll = SettingsPageKit::scrollArea(column);
    column->addWidget(header(column->parentWidget()));

    // Gives each row a stable object name built from its key, such as "settings-row-account", and
    // uses the title as its accessible name.
    const auto row = [](const QString &key, SettingsRow::Options options) {
        auto *r = new SettingsRow(options);
        r->setObjectName(QStringLiteral("settings-row-") + key);
        r->setAccessibleName(options.title);
        return static_cast<QWidget *>(r);
    };
    // The target is copied into the handler because the row outlives this call.
    const auto opens = [this](const QString &target) { return [this, target] { open(target); }; };
    const QString username = me ? me->username.value_or(QString()) : QString();
    // Until the account list has been read the Accounts row is busy with no value; with
    // m_accountCount at 2 it reads "2 signed in". A username of "ann" shows as "@ann", an absent
    // or empty one as "Not set".
    column->addWidget(new SettingsSection(
        {}, {row(QStringLiteral("account"),
                 {.title = QStringLiteral("Account"),
                  .subtitle = QStringLiteral("Number, username, bio"),
                  .value = username.isEmpty() ? QStringLiteral("Not set") : QLatin1Char('@') + username,
                  .onTap = opens(QStringLiteral("account"))}),
             row(QStringLiteral("accounts"),
                 {.title = QStringLiteral("Accounts"),
                  .subtitle = QStringLiteral("Switch, or add another number"),
                  .value = m_accountCount ? QString::number(*m_accountCount) + QStringLiteral(" signed in")
                                          : QString(),
                  .busy = !m_accountCount,
                  .onTap = opens(QStringLiteral("accounts"))})}));

    const QString themeText = SettingsService::themeModeText(device);
    // Storage figures live in the chat store, not in this class. No store and no figures yet look
    // the same: the Cloud Storage row stays busy.
    const auto figures = store ? store->storageFigures() : std::nullopt;
    const qint64 requests = store ? store->storageRequestCount() : 0;
    // An unset count and a count of zero differ: m_folderCount without a value shows a busy row, 0
    // shows "None" and 3 shows "3". Pending storage requests change the Cloud Storage row twice
    // over: with 2 of them the badge shows 2 and the tap opens "cloud-requests"; with 0 it opens
    // "cloud".
    column->addWidget(new SettingsSection(
        {},
        {row(QStringLiteral("chat"), {.title = QStringLiteral("Chat Settings"),
                                      .subtitle = QStringLiteral("Theme, text size, wallpaper, name colour"),
                                      .value = themeText,
                                      .onTap = opens(QStringLiteral("chat"))}),
         row(QStringLiteral("privacy"), {.title = QStringLiteral("Privacy and Security"),
                                         .subtitle = QStringLiteral("Last seen, blocked users, passcode"),
                                         .value = me ? prettyWord(me->lastSeenVisibility) : QString(),
                                         .onTap = opens(QStringLiteral("privacy"))}),
         row(QStringLiteral("notifications"),
             {.title = QStringLiteral("Notifications"),
              .subtitle = QStringLiteral("Message and call alerts"),
              .value = SettingsService::pushOn(device) ? QStringLiteral("On") : QStringLiteral("Off"),
              .onTap = opens(QStringLiteral("notifications"))}),
         row(QStringLiteral("folders"), {.title = QStringLiteral("Chat Folders"),
                                         .subtitle = QStringLiteral("Sort chats into tabs"),
                                         .value = !m_folderCount        ? QString()
                                                  : *m_folderCount == 0 ? QStringLiteral("None")
                                                                        : QString::number(*m_folderCount),
                                         .busy = !m_folderCount,
                                         .onTap = opens(QStringLiteral("folders-home"))}),
         row(QStringLiteral("cloud"),
             {.title = QStringLiteral("Cloud Storage"),
              .subtitle = QStringLiteral("Your files, folders and links"),
              .value = figures ? DriveTexts::usageSummary(figures->used, figures->limit) : QString(),
              .busy = !figures,
              .onTap = opens(requests > 0 ? QStringLiteral("cloud-requests") : QStringLiteral("cloud")),
              .badgeCount = int(requests),
              .extra = new DriveUploadsLine(scope ? scope->driveIfMade() : nullptr)}),
         row(QStringLiteral("storage"),
             {.title = QStringLiteral("Data and Storage"),
              .subtitle = QStringLiteral("Auto-download, cache"),
              .value = SettingsService::powerSaving(device) ? QStringLiteral("Power saving") : QString(),
              .onTap = opens(QStringLiteral("storage"))}),
         row(QStringLiteral("devices"), {.title = QStringLiteral("Devices"),
                                         .subtitle = QStringLiteral("Where you are signed in"),
                                         .value = m_deviceCount ? QString::number(*m_deviceCount) : QString(),
                                         .busy = !m_deviceCount,
                                         .onTap = opens(QStringLiteral("devices"))}),
         row(QStringLiteral("language"), {.title = QStringLiteral("Language"),
                                          .subtitle = QStringLiteral("Interface language, translate button"),
                                          .value = QStringLiteral("English"),
                                          .onTap = opens(QStringLiteral("language"))})}));

    QList<QWidget *> help{
        row(QStringLiteral("support"),
            {.title = QStringLiteral("Ask a question"),
             .subtitle = QStringLiteral("A person on the team answers"),
             .value = store && store->supportUnseen() ? QStringLiteral("New reply") : QString(),
             .onTap = opens(QStringLiteral("support"))}),
        row(QStringLiteral("faq"), {.title = QStringLiteral("FAQ"), .onTap = opens(QStringLiteral("faq"))}),
        row(QStringLiteral("updates"),
            {.title = QStringLiteral("Check for updates"), .onTap = opens(QStringLiteral("updates"))})};
    // Renames the updates row from "settings-row-updates". This has to happen while it is still
    // the last entry, before the policy row may be appended, or the policy row would get the name.
    help.last()->setObjectName(QStringLiteral("check-updates"));
    // The address comes with the last step of loadRowValues(), so this row is absent at first and
    // appears on the redraw that follows.
    if (m_privacyPolicy)
        help.append(row(QStringLiteral("policy"), {.title = QStringLiteral("Privacy policy"),
                                                   .onTap = opens(QStringLiteral("policy"))}));
    column->addWidget(
        new SettingsSection({.title = QStringLiteral("Help"),
                             .footer = QStringLiteral("Emoji: Noto Emoji by Google — SIL OFL / CC BY 4.0")},
                            help));

    // While a sign-out runs, a progress mark stands in for both log-out rows, so neither can be
    // tapped again.
    if (m_loggingOut) {
        auto *busy = new QProgressBar();
        busy->setObjectName(QStringLiteral("settings-logging-out"));
        busy->setAccessibleName(QStringLiteral("Logging out"));
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
        // percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(28, 28);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    } else {
        // The outer lambda may capture by reference because it is used only inside this call. The
        // tap handler lives on in the row, so it copies all.
        const auto logoutRow = [&](const QString &key, const QString &title, bool all) {
            return row(key, {.title = title,
                             .onTap =
                                 [this, all] {
                                     runDetached(logout(all), kSettingsScreenArea,
                                                 QStringLiteral("log out failed"));
                                 },
                             .destructive = true});
        };
        column->addWidget(new SettingsSection(
            {.footer = QStringLiteral(
                 "Logging out of all devices ends every session for this account, including this one.")},
            {logoutRow(QStringLiteral("logout"), QStringLiteral("Log out"), false),
             logoutRow(QStringLiteral("logout-all"), QStringLiteral("Log out of all devices"), true)}));
    }
    column->addSpacing(16);
    // Takes up spare height, so that the rows stay at the top when the window is taller than they
    // are.
    column->addStretch(1);
    m_rowsPage->layout()->addWidget(scroll);
    if (old) {
        // Keep the reader's place when the rows redraw.
        auto *before = qobject_cast<QScrollArea *>(old);
        auto *after = qobject_cast<QScrollArea *>(scroll);
        // The new area has no scroll range until it has been laid out, and a value set now would
        // be cut to that range. The old position is read at once, say 240, and applied on the next
        // turn of the event loop. If the new area is gone by then, its role as context cancels the
        // timer.
        if (before && after)
            QTimer::singleShot(0, after, [after, y = before->verticalScrollBar()->value()] {
                after->verticalScrollBar()->setValue(y);
            });
        // Deferred deletion lets a signal handler of an old row that may still be on the call
        // stack finish before the row is destroyed.
        old->deleteLater();
    }
}

// Takes over a screen made without a parent: the navigator gets it, or it is deleted when there is
// none. Callers should not touch the pointer afterwards, so connections to the screen are made
// before the call.
void SettingsScreen::push(QWidget *screen)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(screen);
    else
        delete screen;
}

QWidget *SettingsScreen::placeholder(const QString &title)
{
    return new PlaceholderScreen(title);
}

// Tests the targets that need special handling first and returns from each, then asks
// SettingsTargets::build(), and last falls back to a placeholder. A new target that build() knows
// needs no branch here.
void SettingsScreen::open(const QString &target)
{
    if (target == QLatin1String("updates")) {
        AppUpdateDialog::showAppUpdateDialog(this);
        return;
    }
    if (target == QLatin1String("policy")) {
        // Does nothing until the address has been loaded. The coroutine lambda takes the page and
        // the URL as parameters, not captures: parameters are kept in the coroutine frame, while
        // captures would die with the temporary lambda at the first suspension.
        if (m_privacyPolicy)
            runDetached(
                [](QPointer<SettingsScreen> context, QUrl url) -> QCoro::Task<> {
                    co_await openLink(context, url);
                }(this, *m_privacyPolicy),
                kSettingsScreenArea, QStringLiteral("privacy policy failed"));
        return;
    }
    // Both names open the same dialog and differ in the section it starts on; the row picks the
    // second when requests are waiting.
    if (target == QLatin1String("cloud") || target == QLatin1String("cloud-requests")) {
        // Wide windows get the drive in a dialog with its own pages and messages.
        openCloudStorage(this, target == QLatin1String("cloud") ? DriveSection::All : DriveSection::Requests);
        return;
    }
    if (target == QLatin1String("folders-home")) {
        // Back from the folders, the counts are read again.
        auto *folders = new ChatFoldersScreen();
        // Connected before push(), which may delete the screen. Reading again on destruction
        // covers each way of leaving the folders, and with this as the receiver nothing is called
        // once the settings page itself is gone.
        connect(folders, &QObject::destroyed, this, [this] {
            runDetached(loadRowValues(), kSettingsScreenArea, QStringLiteral("row values failed"));
        });
        push(folders);
        return;
    }
    // Opens the same screen as "folders-home" but does not read the counts again afterwards.
    if (target == QLatin1String("folders")) {
        push(new ChatFoldersScreen());
        return;
    }
    if (target == QLatin1String("accounts")) {
        push(new AccountsScreen());
        return;
    }
    // A null result means build() has no screen for this name, and the placeholder below takes
    // over.
    if (QWidget *screen = SettingsTargets::build(target)) {
        push(screen);
        return;
    }
    push(placeholder(SettingsTargets::titleOf(target)));
}

// Runs its calls one after another, so values appear in that order instead of all at the end. It
// can be run again at any time: old values stay on show until a new one replaces them, and a
// failed call leaves the earlier value in place.
QCoro::Task<> SettingsScreen::loadRowValues()
{
    AppScope *scope = AppScope::of(this);
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    QPointer<SettingsService> service = scope ? scope->accountSettings() : nullptr;
    // Each value stays loading when its own call is refused (the account
    // list when the keyring cannot be read); the rest go on.
    const auto step = [this](auto task, auto apply) -> QCoro::Task<> {
        // The task is moved into this step's own frame. The lambda may capture this because step
        // is a local of the outer coroutine and lives as long as the awaits below.
        const auto done = co_await settleWhileAlive(this, std::move(task));
        if (done.ok()) {
            // Store first, redraw second: rebuildRows() reads the members that apply() sets.
            apply(*done.value);
            rebuildRows();
        } else {
            (void)SettingsPageKit::failureText(done.error, kSettingsScreenArea);
        }
    };
    // Without a session the account count stays busy, but the remaining values are still read.
    if (session)
        co_await step(session->accounts(), [this](const QList<SignedInAccount> &accounts) {
            m_accountCount = int(accounts.size());
        });
    // The QPointer is tested again after each wait because the service may have been destroyed
    // meanwhile; without the test the next call would go through a null pointer.
    if (!service)
        co_return;
    co_await step(service->devices(),
                  [this](const Page<Device> &page) { m_deviceCount = int(page.data.size()); });
    if (!service)
        co_return;
    // The result is ignored on purpose of the row's design: the Cloud Storage row takes its
    // figures from the store, and the redraw after this step reads them there.
    co_await step(service->loadStorageUsage(), [](bool) {});
    if (!service)
        co_return;
    co_await step(service->folderCount(), [this](int count) { m_folderCount = count; });
    if (!service)
        co_return;
    co_await step(service->help(),
                  [this](const HelpContent &help) { m_privacyPolicy = help.privacyPolicyUrl; });
}

// Gives true only after the notice has been shown, which tells logout() to stop. A missing service
// or a failed device call gives false, so the log-out goes on to its confirmation.
QCoro::Task<bool> SettingsScreen::refusedForQrDevice()
{
    AppScope *scope = AppScope::of(this);
    QPointer<SettingsService> service = scope ? scope->accountSettings() : nullptr;
    if (!service)
        co_return false;
    const auto listed = co_await settleWhileAlive(this, service->devices());
    if (!listed.ok())
        co_return false; // the check is skipped; the confirmation follows
    // Looks just at the entry for this device. Another device signed in by QR code does not block
    // the log-out.
    for (const Device &device : listed.value->data) {
        if (device.isCurrent && device.signedInVia == QLatin1String("qr")) {
            co_await notice(
                this, QStringLiteral("qr-logout-refused"), QStringLiteral("Can't log out other devices"),
                QStringLiteral("This device was signed in with a QR code, so it can only log itself "
                               "out. Use your phone to log out other devices."));
            co_return true;
        }
    }
    co_return false;
}

// Signs out after a confirmation and, for all devices, a check before it. Declining, being refused
// or having no session ends the call with nothing changed.
QCoro::Task<> SettingsScreen::logout(bool all)
{
    if (m_loggingOut)
        co_return;
    // The short circuit keeps the device call out of a plain log-out. The check comes before the
    // confirmation, so nobody confirms something that is then refused.
    if (all && co_await refusedForQrDevice())
        co_return;
    const bool sure = co_await whileAlive(
        this,
        confirmDialog(this, all ? QStringLiteral("Log out of all devices?") : QStringLiteral("Log out?"),
                      all ? QStringLiteral("Every signed-in device will be logged out.")
                          : QStringLiteral("You will need your phone number to sign back in."),
                      QStringLiteral("Log out"), true, QStringLiteral("confirm-logout")));
    if (!sure)
        co_return;
    // Looked up after the dialogs rather than before, so the session used is the one present once
    // the person has answered.
    AppScope *scope = AppScope::of(this);
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    // Set before the redraw, since rebuildRows() reads it to swap the log-out rows for the
    // progress mark. It also makes further logout() calls return at the top.
    m_loggingOut = true;
    rebuildRows();
    // The session replaces every page, this one included; what it could not
    // finish is told over the page that follows.
    QPointer<SettingsScreen> self(this);
    // On success nothing follows and m_loggingOut stays set. C++ forbids co_await inside a
    // handler, so the failure paths below use plain calls.
    try {
        co_await session->signOut(all ? SessionService::SignOutKind::Everywhere
                                      : SessionService::SignOutKind::ThisDevice);
    } catch (...) {
        // This branch touches no member, because the page may already have been replaced when the
        // exception arrives.
        if (SessionService::signOutIncomplete(std::current_exception())) {
            SettingsPageKit::tellSignOutIncomplete();
            co_return;
        }
        // The account is still here (its list could not be written): say so
        // and let the person try again.
        const QString told = SettingsPageKit::failureText(std::current_exception(), kSettingsScreenArea);
        // The page may be gone by now, so its members are used only behind this test. The flag is
        // cleared before the redraw; otherwise the progress mark would be drawn again and the
        // log-out rows would not return.
        if (self) {
            m_loggingOut = false;
            rebuildRows();
            showSnackBar(this, told, 4000);
        }
    }
}
