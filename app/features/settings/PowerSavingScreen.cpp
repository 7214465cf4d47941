/*
 * Lets the user choose when power saving applies and shows what it holds back. Each rebuild copies
 * the power state of the device settings into m_shown, and the sections are built from that copy
 * alone. Tapping a choice or a switch only writes to the settings; the change callback then
 * compares the new state with m_shown and rebuilds the page if they differ.
 */
#include "features/settings/PowerSavingScreen.h"

#include "AppScope.h"
#include "features/settings/SettingsPageKit.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

namespace {

// Plain character pointers let the table be constexpr. The first is the key that is stored and
// compared, the other two are shown to the user.
struct PowerMode {
    const char *mode;
    const char *title;
    const char *subtitle;
};

constexpr PowerMode kPowerModes[] = {
    {"off", "Off", "Never hold back"},
    {"auto", "When the battery is low", "Turns itself on below the level you pick"},
    {"on", "Always on", "Hold back all the time"}};
// Battery percentages offered for the automatic mode. A stored threshold that isn't in this list
// leaves every row unselected.
constexpr int kPowerThresholds[] = {5, 10, 20, 30, 50};

// Null when the page has no AppScope. It is looked up again at each use, also inside the tap
// handlers, so no pointer to the settings is kept.
AppSettings *powerDeviceOf(QWidget *page)
{
    AppScope *scope = AppScope::of(page);
    return scope ? scope->settings() : nullptr;
}

QString powerOnOff(bool on)
{
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// Gives a choice row its object name, which is a fixed key, and an accessible name equal to the
// visible title.
QWidget *namedChoice(const QString &name, SettingsChoiceRow::Options options)
{
    const QString title = options.title;
    auto *row = new SettingsChoiceRow(options);
    row->setObjectName(name);
    row->setAccessibleName(title);
    return row;
}

} // namespace

PowerSavingScreen::PowerSavingScreen(QWidget *parent) : HomePage(QStringLiteral("Power saving"), parent)
{
    setObjectName(QStringLiteral("power-saving-screen"));
    // Without settings there is nothing to follow, and the page is then built just once, below.
    if (AppSettings *device = powerDeviceOf(this))
        ScreenConfig::onChanged(device, this, [this] { settingsChanged(); });
    rebuild();
}

void PowerSavingScreen::settingsChanged()
{
    // A change that leaves the power state equal keeps the present widgets, so the page isn't torn
    // down under the user for nothing.
    if (SettingsService::powerState(powerDeviceOf(this)) != m_shown)
        rebuild();
}

void PowerSavingScreen::rebuild()
{
    // Has to come first: the sections below read m_shown, and settingsChanged() later compares
    // against it.
    m_shown = SettingsService::powerState(powerDeviceOf(this));
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    column->addWidget(modeSection());
    // The threshold matters only in automatic mode. Choosing that mode changes the state, and the
    // rebuild that follows brings this section in.
    if (m_shown.mode == QLatin1String("auto"))
        column->addWidget(thresholdSection());
    column->addWidget(effectsSection());
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
}

QWidget *PowerSavingScreen::modeSection()
{
    QList<QWidget *> rows;
    for (const PowerMode &mode : kPowerModes) {
        // The same key names the row, decides whether it is selected and is the value written on a
        // tap. The handler captures it by value because it runs long after this loop has ended.
        const QString key = QString::fromLatin1(mode.mode);
        QWidget *row = namedChoice(
            QStringLiteral("power-mode-") + key,
            {.title = QString::fromUtf8(mode.title),
             .subtitle = QString::fromUtf8(mode.subtitle),
             .selected = m_shown.mode == key,
             .onTap = [this, key] { SettingsService::setPowerSavingMode(powerDeviceOf(this), key); }});
        // Without a battery level the automatic mode has nothing to watch.
        row->setEnabled(key != QLatin1String("auto") || m_shown.battery.has_value());
        rows.append(row);
    }
    // The footer tells the actual effect, not the chosen mode. With the automatic mode selected, a
    // level of 40 and nothing in force, it reads "Battery is at 40% right now, and power saving is
    // off."
    const QString footer =
        m_shown.battery
            ? QStringLiteral("Battery is at %1% right now, and power saving is %2.")
                  .arg(*m_shown.battery)
                  .arg(m_shown.inForce ? QStringLiteral("on") : QStringLiteral("off"))
            : QStringLiteral(
                  "This device does not report a battery level, so the automatic setting has nothing "
                  "to watch.");
    auto *section =
        new SettingsSection({.title = QStringLiteral("When to hold back"), .footer = footer}, rows);
    section->setObjectName(QStringLiteral("power-modes"));
    return section;
}

QWidget *PowerSavingScreen::thresholdSection()
{
    QList<QWidget *> rows;
    // For 20 this gives a row named "power-threshold-20" with the title "20%"; a tap writes the
    // number itself.
    for (const int percent : kPowerThresholds)
        rows.append(namedChoice(QStringLiteral("power-threshold-") + QString::number(percent),
                                {.title = QString::number(percent) + QLatin1Char('%'),
                                 .selected = m_shown.threshold == percent,
                                 .onTap = [this, percent] {
                                     SettingsService::setPowerSavingThreshold(powerDeviceOf(this), percent);
                                 }}));
    auto *section = new SettingsSection({.title = QStringLiteral("Turn on below")}, rows);
    section->setObjectName(QStringLiteral("power-thresholds"));
    return section;
}

QWidget *PowerSavingScreen::effectsSection()
{
    // A row that only states something: it has no tap handler and no chevron, and its value is the
    // word "On" or "Off".
    const auto fact = [](const QString &name, const QString &title, const QString &subtitle, bool on) {
        auto *row = new SettingsRow(
            {.title = title, .subtitle = subtitle, .value = powerOnOff(on), .chevron = false});
        row->setObjectName(name);
        row->setAccessibleName(title);
        return static_cast<QWidget *>(row);
    };
    const QString paused = QStringLiteral("Paused while power saving is on");
    // Builds a switch for one autoplay setting. The outer lambda may capture by reference because
    // it is called only within this method; onChanged outlives the method, so it takes its flag by
    // value.
    const auto autoplay = [&](const QString &name, const QString &title, const QString &subtitle, bool stored,
                              bool videos) {
        // While power saving is in force the switch shows off and is disabled, but the stored
        // choice is left alone. A stored "on" therefore shows again as soon as the hold ends.
        const bool held = m_shown.inForce;
        auto *row = new SettingsSwitchRow({.title = title,
                                           .subtitle = held ? paused : subtitle,
                                           .value = !held && stored,
                                           .onChanged = [this, videos](bool on) {
                                               // The flag picks which of the two settings is
                                               // written: true for videos, false for GIFs.
                                               SettingsService::setAutoplay(powerDeviceOf(this), videos, on);
                                           }});
        row->setObjectName(name);
        row->setAccessibleName(title);
        row->setEnabled(!held);
        return static_cast<QWidget *>(row);
    };
    // The first fact has two causes, so it can read "On" through reduceAnimations while power
    // saving is off. The second follows inForce alone.
    return new SettingsSection(
        {.title = QStringLiteral("What it does"),
         .footer =
             QStringLiteral("These are the expensive things the app does on its own. It cannot slow the "
                            "processor down or change what the system does — a setting that claimed to would "
                            "be claiming something it has no way to deliver.")},
        {fact(QStringLiteral("power-no-sliding"), QStringLiteral("Screens change without sliding"),
              QStringLiteral("Also switchable on its own, in Chat Settings"),
              m_shown.reduceAnimations || m_shown.inForce),
         fact(QStringLiteral("power-media-waits"), QStringLiteral("Video and files wait to be tapped"),
              QStringLiteral("Photos still load as usual"), m_shown.inForce),
         autoplay(QStringLiteral("power-autoplay-videos"), QStringLiteral("Autoplay videos"),
                  QStringLiteral(
                      "Silently, when one scrolls into view, on networks where video downloads by itself"),
                  m_shown.autoplayVideos, true),
         autoplay(QStringLiteral("power-autoplay-gifs"), QStringLiteral("Autoplay GIFs"),
                  QStringLiteral("Off shows a still until you tap it"), m_shown.autoplayGifs, false)});
}
