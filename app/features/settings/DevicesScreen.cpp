/*
 * Shows the account's devices and carries out revoking them. load() fetches the list into
 * m_devices, refreshModels() passes it to two models, one for each section, and rebuild() makes
 * the page from those models and the loading, error and revoking fields. The models belong to the
 * screen and outlive the list views, which are made anew for each full page. The order matters:
 * m_devices first, then the models, then rebuild(), because it reads the row counts. Revoking one
 * device mostly changes just its row, while revoking all others ends in a fresh load().
 */
#include "features/settings/DevicesScreen.h"

#include "core/Async.h"
#include "features/home/RefreshAction.h"
#include "features/settings/DeviceDelegate.h"
#include "features/settings/ScanLoginScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/SettingsService.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kDevicesScreenArea = QStringLiteral("devices");
} // namespace

// The flag is the only difference between the two models; both are later given the whole device
// list.
DevicesScreen::DevicesScreen(QWidget *parent)
    : HomePage(QStringLiteral("Devices"), parent), m_current(new DevicesModel(true, this)),
      m_others(new DevicesModel(false, this))
{
    setObjectName(QStringLiteral("devices-screen"));
    addAction(RefreshAction::install(this, this, QStringLiteral("devices-refresh"), [this] {
        runDetached(load(), kDevicesScreenArea, QStringLiteral("reload failed"));
    }));
    // Gives the page its loading body at once, as m_loading starts out true. load() returns before
    // it touches the page when there is no service.
    rebuild();
    runDetached(load(), kDevicesScreenArea, QStringLiteral("load failed"));
}

void DevicesScreen::refreshModels()
{
    m_current->setDevices(m_devices);
    m_others->setDevices(m_devices);
    // Needs m_devices to be up to date already, since signedInByQr() searches it.
    m_others->setRevocable(!signedInByQr());
}

QListView *DevicesScreen::deviceList(DevicesModel *model, const QString &name, const QString &accessibleName)
{
    auto *view = new QListView;
    view->setObjectName(name);
    view->setAccessibleName(accessibleName);
    view->setModel(model);
    // setItemDelegate() does not take ownership, so the delegate is made a child of the view and
    // goes with it.
    auto *delegate = new DeviceDelegate(view);
    view->setItemDelegate(delegate);
    PaintedRows::attach(view);
    view->setFrameShape(QFrame::NoFrame);
    view->setUniformItemSizes(true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setStyleSheet(QStringLiteral("QListView { background: %1; }").arg(colors().surface.name()));
    // The page scrolls, not the list: it is as tall as its rows.
    const auto fit = [view, model] { view->setFixedHeight(model->rowCount() * DeviceDelegate::rowHeight()); };
    fit();
    // The model outlives this view, so the view is the context object: the connections end with it
    // and fit does not run on a deleted view. Three rows give a height of 3 × 64 = 192. Insertions
    // are not connected, so a model that announced them would need that here.
    connect(model, &QAbstractItemModel::rowsRemoved, view, fit);
    connect(model, &QAbstractItemModel::modelReset, view, fit);
    connect(delegate, &DeviceDelegate::deviceClicked, this, &DevicesScreen::onDeviceActivated);
    // Activation from the keyboard ends in the same slot as a click.
    connect(view, &QListView::activated, this, &DevicesScreen::onDeviceActivated);
    return view;
}

void DevicesScreen::onDeviceActivated(const QModelIndex &index)
{
    // The activated signal does not ask whether a row can be tapped, so the role is checked here
    // as well as in the delegate.
    if (index.data(DevicesModel::TappableRole).toBool())
        runDetached(revoke(index.data(DevicesModel::IdRole).toString()), kDevicesScreenArea,
                    QStringLiteral("revoke failed"));
}

bool DevicesScreen::signedInByQr() const
{
    // Without a current device in the list, as before the first load, the answer is false and the
    // others are treated as revocable.
    for (const Device &device : m_devices)
        if (device.isCurrent && device.signedInVia == QLatin1String("qr"))
            return true;
    return false;
}

void DevicesScreen::rebuild()
{
    if (m_loading) {
        setBody(new LoadingState(QStringLiteral("Loading devices…")));
        return;
    }
    // A failure takes the whole page only when there is nothing else to show. With devices from an
    // earlier load the list stays and the error becomes a line above it.
    if (!m_error.isEmpty() && m_devices.isEmpty()) {
        auto *view = new ErrorStateView(
            m_error, [this] { runDetached(load(), kDevicesScreenArea, QStringLiteral("load failed")); });
        view->setObjectName(QStringLiteral("devices-error"));
        setBody(view);
        return;
    }
    const AppColors &c = colors();
    const bool byQr = signedInByQr();
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    if (!m_error.isEmpty()) {
        auto *line = SettingsPageKit::note(m_error, true, nullptr);
        line->setObjectName(QStringLiteral("devices-error-line"));
        column->addWidget(line);
    }
    auto *add = new SettingsRow({.icon = Icons::icon(QStringLiteral("qr-scan"), Qt::white),
                                 .iconColor = c.accent,
                                 .title = QStringLiteral("Add a device"),
                                 .subtitle = QStringLiteral("Scan a sign-in code from a computer or browser"),
                                 .onTap = [this] {
                                     // The navigator is looked up at the tap; without one the tap
                                     // does nothing.
                                     if (Navigator *navigator = Navigator::of(this))
                                         navigator->push(new ScanLoginScreen());
                                 }});
    add->setObjectName(QStringLiteral("devices-add"));
    add->setAccessibleName(QStringLiteral("Add a device"));
    column->addWidget(new SettingsSection(
        {.footer = QStringLiteral(
             "Show the code on the other device first, then scan it here. You will be asked to "
             "confirm before anything is signed in.")},
        {add}));
    if (m_current->rowCount() > 0)
        column->addWidget(new SettingsSection(
            {.title = QStringLiteral("This device")},
            {deviceList(m_current, QStringLiteral("devices-current"), QStringLiteral("This device"))}));
    if (m_others->rowCount() == 0) {
        auto *none =
            SettingsPageKit::note(QStringLiteral("You are not signed in anywhere else."), false, nullptr);
        none->setObjectName(QStringLiteral("devices-none"));
        column->addWidget(none);
    } else {
        column->addWidget(new SettingsSection(
            {.title = QStringLiteral("Also signed in"),
             .footer =
                 byQr ? QStringLiteral("This device was signed in with a QR code, so it can't sign out other "
                                       "devices. Use your phone to manage them.")
                      : QStringLiteral("Revoking a device ends its session. An app already open there keeps "
                                       "working for up to 15 minutes before it is signed out.")},
            {deviceList(m_others, QStringLiteral("devices-others"), QStringLiteral("Also signed in"))}));
        // The same rule as setRevocable() in refreshModels(): after a QR sign-in neither single
        // rows nor all others together can be revoked from here.
        if (!byQr) {
            auto *all = new SettingsRow({.icon = Icons::icon(QStringLiteral("shield"), Qt::white),
                                         .iconColor = c.danger,
                                         .title = QStringLiteral("Sign out all other devices"),
                                         .busy = m_revokingOthers,
                                         .onTap =
                                             [this] {
                                                 // The row's spinner and chevron are fixed when it is
                                                 // built, so the tap checks the flag as it is now and
                                                 // does not start a second request.
                                                 if (!m_revokingOthers)
                                                     runDetached(revokeOthers(), kDevicesScreenArea,
                                                                 QStringLiteral("revoke failed"));
                                             },
                                         .destructive = true,
                                         .chevron = !m_revokingOthers});
            all->setObjectName(QStringLiteral("devices-revoke-others"));
            all->setAccessibleName(QStringLiteral("Sign out all other devices"));
            column->addWidget(new SettingsSection({}, {all}));
        }
    }
    column->addStretch(1);
}

QCoro::Task<> DevicesScreen::load()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // The rebuild() below swaps the page for the loading state, but m_devices is kept, so after a
    // failure the earlier devices come back with the error above them.
    m_loading = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->devices());
    if (done.ok()) {
        // The models must be filled before the last rebuild(), which chooses the sections by their
        // row counts.
        m_devices = done.value->data;
        refreshModels();
    } else
        m_error = SettingsPageKit::failureText(done.error, kDevicesScreenArea);
    m_loading = false;
    rebuild();
}

// The id is taken by value because the coroutine goes on after the call returns:
// onDeviceActivated() passes a temporary that is gone by the time the server answers.
QCoro::Task<> DevicesScreen::revoke(QString deviceId)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // Only the row changes: its spinner, then its removal.
    m_others->setRevoking(deviceId);
    const auto done = co_await settleWhileAlive(this, settings->revokeDevice(deviceId));
    // Cleared whatever the outcome, so that a refused row loses its spinner as well.
    m_others->setRevoking(std::nullopt);
    if (done.ok()) {
        // Removed from m_devices too, since revokeOthers() counts the devices to sign out from
        // that list.
        m_devices.removeIf([&](const Device &device) { return device.id == deviceId; });
        m_others->removeDevice(deviceId);
        // While rows are left, a new height for the list is enough. With the last one gone the
        // section must give way to the note that there are no others, which takes a rebuild.
        if (m_others->rowCount() == 0)
            rebuild();
        co_return;
    }
    // Without a refusal text the error becomes empty, so the page shows no error line and an older
    // one goes too.
    m_error = SettingsPageKit::refusalText(done.error, kDevicesScreenArea).value_or(QString());
    rebuild();
}

QCoro::Task<> DevicesScreen::revokeOthers()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    // Counted from the local list for the question alone: 1 gives "Sign out 1 other device?" and 3
    // gives "devices". The number reported at the end comes from the server's answer and may
    // differ.
    const qsizetype n =
        std::count_if(m_devices.cbegin(), m_devices.cend(), [](const Device &d) { return !d.isCurrent; });
    const bool sure = co_await whileAlive(
        this,
        confirmDialog(this,
                      QStringLiteral("Sign out ") + QString::number(n) + QStringLiteral(" other ") +
                          (n == 1 ? QStringLiteral("device") : QStringLiteral("devices")) + QLatin1Char('?'),
                      QStringLiteral("They will need your phone number to sign back in. This device stays "
                                     "signed in."),
                      QStringLiteral("Sign them out"), true, QStringLiteral("confirm-revoke-others")));
    // The service can go away while the dialog is open; the QPointer is then null, so it is
    // checked again.
    if (!sure || !settings)
        co_return;
    // Set only after the confirmation, so a cancelled dialog leaves nothing to undo, and before
    // the rebuild, so the page is drawn with its busy row.
    m_revokingOthers = true;
    m_others->setLocked(true);
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->revokeOtherDevices());
    m_revokingOthers = false;
    m_others->setLocked(false);
    if (!done.ok()) {
        m_error = SettingsPageKit::refusalText(done.error, kDevicesScreenArea).value_or(QString());
        rebuild();
        co_return;
    }
    const qint64 count = *done.value;
    showSnackBar(this,
                 count == 1 ? QStringLiteral("1 device signed out.")
                            : QString::number(count) + QStringLiteral(" devices signed out."),
                 3000);
    // Success needs no rebuild of its own: load() replaces the page, busy row included, and
    // fetches the devices that are left.
    co_await load();
}
