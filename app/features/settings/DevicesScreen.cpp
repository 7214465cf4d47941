#include "features/settings/DevicesScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/settings/ScanLoginScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "records/IsoTime.h"
#include "services/settings/SettingsService.h"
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
#include <QtWidgets/QVBoxLayout>

namespace {
const QString kDevicesScreenArea = QStringLiteral("devices");
} // namespace

QString DevicesScreen::lastActive(const Device &device)
{
    const std::optional<QDateTime> seen = parseIsoTime(device.lastSeenAt);
    if (!seen)
        return device.appVersion.value_or(device.platform);
    const QString relative = relativeTime(seen->toLocalTime());
    const QString activity = relative == QLatin1String("Just now")
                                 ? QStringLiteral("Active now")
                                 : QStringLiteral("Last active ") + relative;
    return device.appVersion ? *device.appVersion + QStringLiteral(" · ") + activity : activity;
}

QString DevicesScreen::iconFor(const QString &platform)
{
    // The icon set has no device glyphs of its own: phones, the desktop and
    // the laptop borrow the nearest ones; anything else is the web.
    if (platform == QLatin1String("android") || platform == QLatin1String("ios"))
        return QStringLiteral("phone");
    if (platform == QLatin1String("windows"))
        return QStringLiteral("frames");
    if (platform == QLatin1String("macos"))
        return QStringLiteral("document");
    return QStringLiteral("compass");
}

DevicesScreen::DevicesScreen(QWidget *parent) : HomePage(QStringLiteral("Devices"), parent)
{
    setObjectName(QStringLiteral("devices-screen"));
    rebuild();
    runDetached(load(), kDevicesScreenArea, QStringLiteral("load failed"));
}

bool DevicesScreen::signedInByQr() const
{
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
    auto *add = new SettingsRow({.icon = Icons::icon(QStringLiteral("plus"), Qt::white),
                                 .iconColor = c.accent,
                                 .title = QStringLiteral("Add a device"),
                                 .subtitle = QStringLiteral("Scan a sign-in code from a computer or browser"),
                                 .onTap = [this] {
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
    QList<QWidget *> current;
    QList<QWidget *> others;
    for (const Device &device : m_devices) {
        const bool tappable = !device.isCurrent && !byQr && !m_revokingOthers && m_revoking != device.id;
        SettingsRow::Options options{.icon = Icons::icon(iconFor(device.platform), Qt::white),
                                     .iconColor = device.isCurrent ? c.accent : c.textMuted,
                                     .title = device.deviceName,
                                     .subtitle = lastActive(device),
                                     .chevron = tappable};
        if (!device.isCurrent && !byQr) {
            options.value = QStringLiteral("Revoke");
            options.busy = m_revoking == device.id;
            if (tappable)
                options.onTap = [this, id = device.id] {
                    runDetached(revoke(id), kDevicesScreenArea, QStringLiteral("revoke failed"));
                };
        }
        auto *row = new SettingsRow(options);
        row->setObjectName(QStringLiteral("device-") + device.id);
        row->setAccessibleName(device.deviceName);
        (device.isCurrent ? current : others).append(row);
    }
    if (!current.isEmpty())
        column->addWidget(new SettingsSection({.title = QStringLiteral("This device")}, current));
    if (others.isEmpty()) {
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
            others));
        if (!byQr) {
            auto *all = new SettingsRow({.icon = Icons::icon(QStringLiteral("lock"), Qt::white),
                                         .iconColor = c.danger,
                                         .title = QStringLiteral("Sign out all other devices"),
                                         .busy = m_revokingOthers,
                                         .onTap =
                                             [this] {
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
    m_loading = true;
    m_error.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->devices());
    if (done.ok())
        m_devices = done.value->data;
    else
        m_error = SettingsPageKit::failureText(done.error, kDevicesScreenArea);
    m_loading = false;
    rebuild();
}

QCoro::Task<> DevicesScreen::revoke(QString deviceId)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
    m_revoking = deviceId;
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->revokeDevice(deviceId));
    if (done.ok())
        m_devices.removeIf([&](const Device &device) { return device.id == deviceId; });
    else
        m_error = SettingsPageKit::failureText(done.error, kDevicesScreenArea);
    m_revoking.reset();
    rebuild();
}

QCoro::Task<> DevicesScreen::revokeOthers()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (!settings)
        co_return;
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
    if (!sure || !settings)
        co_return;
    m_revokingOthers = true;
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->revokeOtherDevices());
    m_revokingOthers = false;
    if (!done.ok()) {
        m_error = SettingsPageKit::failureText(done.error, kDevicesScreenArea);
        rebuild();
        co_return;
    }
    const qint64 count = *done.value;
    showSnackBar(this,
                 count == 1 ? QStringLiteral("1 device signed out.")
                            : QString::number(count) + QStringLiteral(" devices signed out."),
                 3000);
    co_await load();
}
