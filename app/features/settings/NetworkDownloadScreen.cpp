/*
 * Draws the automatic download rules of one network and writes changes to the device settings.
 * rebuild() reads each kind's rule and cap through a DeviceStorage and lays out the rows. The
 * switches and the cap sheet only write: neither redraws the page, which is left to the
 * ScreenConfig listener set up in the constructor. Every read and write passes m_network, so
 * screens for different networks share this code.
 */
#include "features/settings/NetworkDownloadScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/settings/SettingsPageKit.h"
#include "services/media/MediaTypes.h"
#include "services/settings/AutoDownloadLabels.h"
#include "services/settings/DeviceStorage.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/SettingsService.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"

#include <QtWidgets/QVBoxLayout>

namespace {

const QString kStorageArea = QStringLiteral("storage");

} // namespace

NetworkDownloadScreen::NetworkDownloadScreen(QString network, const QString &label, QWidget *parent)
    : HomePage(label, parent), m_network(std::move(network)), m_label(label)
{
    setObjectName(QStringLiteral("network-download-screen"));
    // Without settings there is nothing to listen to, and the page is drawn just once, by the call
    // below.
    if (AppSettings *settings = device())
        ScreenConfig::onChanged(settings, this, [this] { rebuild(); });
    rebuild();
}

const QList<qint64> &NetworkDownloadScreen::capChoices()
{
    // Sizes in bytes, in the order the sheet lists them: 1048576 is 1024 * 1024, and the last,
    // 104857600, is a hundred times that.
    static const QList<qint64> caps{1048576, 3145728, 10485760, 15728640, 52428800, 104857600};
    return caps;
}

AppSettings *NetworkDownloadScreen::device() const
{
    // AppScope::of() takes a non-const widget, hence the cast; the lookup is all it is used for
    // here.
    AppScope *scope = AppScope::of(const_cast<NetworkDownloadScreen *>(this));
    return scope ? scope->settings() : nullptr;
}

DeviceStorage NetworkDownloadScreen::storage() const
{
    return DeviceStorage(device());
}

void NetworkDownloadScreen::rebuild()
{
    const DeviceStorage settings = storage();
    QList<QWidget *> rows;
    for (const AutoDownloadLabels::Entry &kind : AutoDownloadLabels::kinds()) {
        const bool on = settings.autoDownloadRule(m_network, kind.key);
        // The key is copied into the handler because the tap comes long after the loop variable is
        // gone. The handler also asks for a new storage() instead of keeping the one this function
        // reads from.
        auto *toggle = new SettingsSwitchRow(
            {.title = kind.label, .value = on, .onChanged = [this, key = kind.key](bool value) {
                 storage().setAutoDownloadRule(m_network, key, value);
             }});
        toggle->setObjectName(QStringLiteral("auto-download-") + kind.key);
        toggle->setAccessibleName(kind.label);
        rows.append(toggle);
        const std::optional<qint64> cap = settings.autoDownloadCap(m_network, kind.key);
        // The limit row needs both a rule that is on and a cap. Switching a kind off therefore
        // hides its limit without writing to the stored cap.
        if (!on || !cap)
            continue;
        auto *limit = new SettingsRow(
            {.title = QStringLiteral("Up to"),
             .subtitle = QStringLiteral("Larger ") + kind.label.toLower() + QStringLiteral(" wait for a tap"),
             .value = MediaTypes::formatBytes(*cap),
             .onTap = [this, key = kind.key] {
                 runDetached(chooseCap(key), kStorageArea, QStringLiteral("cap sheet failed"));
             }});
        limit->setObjectName(QStringLiteral("auto-download-cap-") + kind.key);
        limit->setAccessibleName(QStringLiteral("Up to ") + MediaTypes::formatBytes(*cap) +
                                 QStringLiteral(" for ") + kind.label.toLower());
        rows.append(limit);
    }
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Load by itself"),
         .footer = QStringLiteral("Anything switched off still arrives — it waits for a tap. Power saving "
                                  "overrides video wherever it is set.")},
        rows));
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

// The kind is taken by value, so the coroutine owns its copy while the sheet is open, even if the
// row that started it has been replaced.
QCoro::Task<> NetworkDownloadScreen::chooseCap(QString kind)
{
    // An empty cap equals none of the choices, so the sheet then opens with no row checked. The
    // same goes for a stored size that is not in capChoices().
    const std::optional<qint64> current = storage().autoDownloadCap(m_network, kind);
    QList<SheetDialog::Row> rows;
    // The byte count doubles as the row key: 10485760 goes out as "10485760" and is turned back
    // into a number by toLongLong() below.
    for (const qint64 cap : capChoices())
        rows.append({.key = QString::number(cap),
                     .label = MediaTypes::formatBytes(cap),
                     .objectName = QStringLiteral("cap-") + QString::number(cap),
                     .checked = current == cap,
                     .radio = true});
    const QString title = QStringLiteral("Largest ") +
                          AutoDownloadLabels::labelOf(AutoDownloadLabels::kinds(), kind).toLower() +
                          QStringLiteral(" to load by itself on ") + m_label;
    const std::optional<QString> chosen =
        co_await whileAlive(this, SheetDialog::ask(this, title, rows, QStringLiteral("cap-sheet")));
    // No choice means the sheet was left without an answer, and the stored cap stays as it is.
    if (!chosen)
        co_return;
    storage().setAutoDownloadCap(m_network, kind, chosen->toLongLong());
}
