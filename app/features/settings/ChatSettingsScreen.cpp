/*
 * Builds the chat settings page as one column of sections under a live preview. Controls for
 * device values write to the device settings, and the page then redraws from what is stored: a
 * change notice runs rebuild(), or only refreshPreview() while a slider is storing its value.
 * Wallpaper and name colour go to the server through saveAccountValue(), one request at a time
 * under m_busy, and are shown from the signed-in user. Start at login is different: its state is
 * kept in the page, loaded by a coroutine the constructor starts and set back if the system
 * refuses a change.
 */
#include "features/settings/ChatSettingsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/settings/ChatLookPreview.h"
#include "features/settings/ColorSwatch.h"
#include "features/settings/SettingsPageKit.h"
#include "features/stickers/StickerManagerScreen.h"
#include "records/User.h"
#include "services/session/Autostart.h"
#include "services/settings/ChatDeviceSettings.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/SettingsService.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSlider.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

const QString kChatSettingsArea = QStringLiteral("chat settings");

struct Choice {
    const char *key;
    const char *label;
    const char *description;
};

// The key is what gets stored, compared with the current setting and added to the row's object
// name; the label and description are only shown. Rewording those is harmless, but a changed key
// no longer matches values already stored.
constexpr Choice kDensities[] = {
    {"comfortable", "Comfortable", "Roomier rows, easier to hit"},
    {"compact", "Compact", "Tighter rows — more conversations on screen"},
};

constexpr Choice kSwipes[] = {
    {"archive", "Archive", "Moves it out of the main list"},
    {"pin", "Pin", "Keeps it at the top"},
    {"mute", "Mute", "Asks how long to silence it"},
    {"read", "Mark as read", "Clears the unread badge"},
    {"folder", "Change folder", "Asks which folder to put it in"},
    {"none", "Nothing", "Swiping does nothing"},
};

// "default" is a key for this page only: wallpaperRow() saves it as an empty string and selects it
// when the account has no wallpaper.
constexpr std::pair<const char *, const char *> kWallpapers[] = {
    {"default", "None"}, {"plain", "Plain"},   {"dusk", "Dusk"},
    {"sand", "Sand"},    {"forest", "Forest"}, {"ink", "Ink"},
};

constexpr std::pair<const char *, const char *> kNameColors[] = {
    {"blue", "Blue"},   {"red", "Red"},   {"orange", "Orange"}, {"violet", "Violet"},
    {"green", "Green"}, {"cyan", "Cyan"}, {"pink", "Pink"},
};

// Null when the page has no AppScope around it, so the constructor checks the result before it
// subscribes to changes.
AppSettings *deviceOf(QWidget *page)
{
    AppScope *scope = AppScope::of(page);
    return scope ? scope->settings() : nullptr;
}

// Clearing an account value saves an empty string, so empty and absent must mean the same. Without
// this, an empty wallpaper would match neither "default" nor another key, and no swatch would be
// marked.
std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Hands the widget back so that a row can be named right inside the list passed to a section.
QWidget *named(QWidget *widget, const QString &name, const QString &accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

} // namespace

QString ChatSettingsScreen::textSizeLabel(double scale)
{
    // The preview draws message text at 15 times the scale too, so the label is the size it uses:
    // 0.8 gives 12 and 1.4 gives 21.
    return QString::number(std::lround(scale * 15));
}

ChatSettingsScreen::ChatSettingsScreen(QWidget *parent) : HomePage(QStringLiteral("Chat Settings"), parent)
{
    setObjectName(QStringLiteral("chat-settings-screen"));
    SettingsPageKit::followMe(this, [this] { rebuild(); });
    if (AppSettings *device = deviceOf(this))
        ScreenConfig::onChanged(device, this, [this] {
            // A rebuild here would replace the slider in the middle of a drag. The flag is up only
            // while the setter runs, so this branch depends on the change being announced before
            // the setter returns.
            if (m_sliding)
                refreshPreview();
            else
                rebuild();
        });
    rebuild();
    // Started after the first rebuild(), so the page is there at once with the start at login row
    // disabled; loadAutostart() rebuilds it when the answer comes.
    runDetached(loadAutostart(), kChatSettingsArea, QStringLiteral("autostart failed"));
}

void ChatSettingsScreen::refreshPreview()
{
    const ChatDeviceSettings::Values device = ChatDeviceSettings::read(deviceOf(this));
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    ChatLookPreview::Look look;
    look.textScale = device.textScale;
    look.cornerRadius = device.cornerRadius;
    // With nobody signed in the look keeps its own defaults: no wallpaper, no name colour and the
    // name "You". That name also stays when both the display name and the username are missing or
    // empty.
    if (me) {
        look.wallpaper = nonEmpty(me->wallpaper);
        look.nameColor = nonEmpty(me->nameColor);
        if (me->displayName && !me->displayName->isEmpty())
            look.ownName = *me->displayName;
        else if (me->username && !me->username->isEmpty())
            look.ownName = *me->username;
    }
    // During a slide the existing preview is updated in place. After rebuild() has cleared the
    // pointer, a new one is made without a parent, and rebuild() must add it to the column, which
    // takes ownership of it.
    if (m_preview)
        m_preview->setLook(look);
    else
        m_preview = new ChatLookPreview(look);
}

void ChatSettingsScreen::rebuild()
{
    // The column is made anew; the reader stays where they were.
    int scrolled = 0;
    // On the first call there may be no scroll area yet; the cast then gives null and the position
    // stays 0.
    if (auto *old = qobject_cast<QScrollArea *>(body()))
        scrolled = old->verticalScrollBar()->value();
    // The old preview belongs to the column being replaced. Clearing the pointer before
    // refreshPreview() makes that call create a new one for the new column.
    m_preview = nullptr;
    const ChatDeviceSettings::Values device = ChatDeviceSettings::read(deviceOf(this));
    const std::optional<User> me = SettingsPageKit::signedInUser(this);
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    refreshPreview();
    column->addWidget(m_preview);

    // Text and shape.
    const auto slide = [this](std::function<void()> set) {
        // Marks the time in which the setter runs, so that the change notice it causes refreshes
        // only the preview. Both sliders store their values through this.
        m_sliding = true;
        set();
        m_sliding = false;
    };
    // Twelve divisions from 0.8 to 1.4 are steps of 0.05, or 0.75 in the label's units. The labels
    // are whole numbers, so some neighbouring stops show the same one.
    auto *textSize =
        new SettingsSlider({.label = QStringLiteral("Message text size"),
                            .value = device.textScale,
                            .minimum = 0.8,
                            .maximum = 1.4,
                            .divisions = 12,
                            .valueLabel = [](double v) { return textSizeLabel(v); },
                            .onChanged =
                                [this, slide](double v) {
                                    slide([this, v] { ChatDeviceSettings::setTextScale(deviceOf(this), v); });
                                }});
    named(textSize, QStringLiteral("chat-text-size"), QStringLiteral("Message text size"));
    textSize->slider()->setAccessibleName(QStringLiteral("Message text size"));
    auto *corners = new SettingsSlider(
        {.label = QStringLiteral("Message corners"),
         .value = device.cornerRadius,
         .minimum = 0,
         .maximum = 20,
         .divisions = 20,
         .valueLabel = [](double v) { return QString::number(std::lround(v)); },
         .onChanged =
             [this, slide](double v) {
                 slide([this, v] { ChatDeviceSettings::setCornerRadius(deviceOf(this), v); });
             }});
    named(corners, QStringLiteral("chat-corners"), QStringLiteral("Message corners"));
    corners->slider()->setAccessibleName(QStringLiteral("Message corners"));
    column->addWidget(new SettingsSection({.title = QStringLiteral("Text and shape")}, {textSize, corners}));

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Theme"),
         .footer = QStringLiteral(
             "System default follows your phone, so the app turns dark when your phone does.")},
        {themeChoices()}));

    auto *stickers = new SettingsRow({.title = QStringLiteral("Stickers"),
                                      .subtitle = QStringLiteral("Your packs, and making your own"),
                                      .onTap = [this] {
                                          // The sticker screen is created only once a navigator is
                                          // found to take it; without one the tap does nothing.
                                          if (Navigator *navigator = Navigator::of(this))
                                              navigator->push(new StickerManagerScreen());
                                      }});
    column->addWidget(
        new SettingsSection({.title = QStringLiteral("Stickers")},
                            {named(stickers, QStringLiteral("settings-stickers"), "Stickers")}));

    // The list parameter is generic because the two tables are arrays of different lengths. The
    // setter is copied into each row's handler, since taps come long after this function has
    // returned. A tap only stores the key; the mark moves to the new row when the page is rebuilt
    // from the stored value.
    const auto choices = [this](const auto &list, const QString &current, const QString &prefix,
                                std::function<void(AppSettings *, const QString &)> store) {
        QList<QWidget *> rows;
        for (const Choice &choice : list) {
            const QString key = QString::fromUtf8(choice.key);
            // A stored value that is in none of the keys leaves all the rows unselected.
            auto *row = new SettingsChoiceRow({.title = QString::fromUtf8(choice.label),
                                               .subtitle = QString::fromUtf8(choice.description),
                                               .selected = current == key,
                                               .onTap = [this, key, store] { store(deviceOf(this), key); }});
            rows.append(named(row, prefix + key, QString::fromUtf8(choice.label)));
        }
        return rows;
    };
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Chat list")},
        choices(kDensities, device.density, QStringLiteral("density-"), &ChatDeviceSettings::setDensity)));
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Swipe a chat"),
         .footer = QStringLiteral("Swiping a row in the chat list does this. Every one is reversible, and "
                                  "the snackbar offers an undo.")},
        choices(kSwipes, device.swipe, QStringLiteral("swipe-"), &ChatDeviceSettings::setSwipe)));

    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Default wallpaper"),
         .footer =
             QStringLiteral("Used for chats you have not given a background of their own. This one follows "
                            "your account, not this device.")},
        {wallpaperRow(me ? nonEmpty(me->wallpaper) : std::nullopt)}));
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Your name colour"),
         .footer = QStringLiteral(
             "How your name appears to everybody else, in groups and channels. The preview above shows it.")},
        {nameColorRow(me ? nonEmpty(me->nameColor) : std::nullopt)}));
    column->addWidget(new SettingsSection({.title = QStringLiteral("System")}, {autostartRow()}));
    column->addWidget(behaviourSection());
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
    // Restoring the position waits for the next turn of the event loop, because the new area may
    // not be laid out yet and its scroll bar would clamp the value to a range that is still too
    // short. With the area as context, the call is dropped if another rebuild deletes it first.
    if (scrolled > 0)
        if (auto *area = qobject_cast<QScrollArea *>(body()))
            QTimer::singleShot(0, area, [area, scrolled] { area->verticalScrollBar()->setValue(scrolled); });
}

QWidget *ChatSettingsScreen::themeChoices()
{
    const QString current = ChatDeviceSettings::read(deviceOf(this)).theme;
    auto *segments = new QWidget();
    segments->setObjectName(QStringLiteral("theme-choices"));
    auto *layout = new QHBoxLayout(segments);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the others.
    auto *group = new QButtonGroup(segments);
    const AppColors &c = colors();
    int index = 0;
    for (const QString &label : {QStringLiteral("System"), QStringLiteral("Light"), QStringLiteral("Dark")}) {
        // The lower-case label is also the stored value: "Dark" is compared and saved as "dark".
        // Translating or rewording a label would therefore change what is stored.
        const QString mode = label.toLower();
        auto *button = new QPushButton(label);
        button->setObjectName(QStringLiteral("theme-") + label.toLower());
        button->setAccessibleName(label + QStringLiteral(" theme"));
        button->setCheckable(true);
        button->setChecked(mode == current);
        // Only the outer ends are rounded, so the three buttons look like one bar. This text goes
        // in after "border-radius: 0" in the style and so overrides it for those corners. The 2 is
        // the index of the last label and must follow the length of the list.
        const QString corner =
            index == 0   ? QStringLiteral("border-top-left-radius: 8px; border-bottom-left-radius: 8px;")
            : index == 2 ? QStringLiteral("border-top-right-radius: 8px; border-bottom-right-radius: 8px;")
                         : QString();
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; padding: 7px 12px; background: "
                           "transparent; color: %2; border-radius: 0; %3 }"
                           "QPushButton:checked { background: %4; color: white; }")
                .arg(c.accent.name(), c.text.name(), corner, c.accent.name()));
        group->addButton(button);
        layout->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this,
                [this, mode] { ChatDeviceSettings::setTheme(deviceOf(this), mode); });
        ++index;
    }
    return segments;
}

QWidget *ChatSettingsScreen::wallpaperRow(const std::optional<QString> &current)
{
    const Brightness brightness = AppTheme::instance().brightness();
    const QString selected = current.value_or(QStringLiteral("default"));
    QList<ColorSwatch *> swatches;
    for (const auto &[key, label] : kWallpapers) {
        const QString k = QString::fromUtf8(key);
        // "None" shows the plain page background, and so does a key that wallpaperColor() has no
        // colour for.
        const QColor color = k == QLatin1String("default")
                                 ? colors().background
                                 : wallpaperColor(k, brightness).value_or(colors().background);
        auto *swatch = new ColorSwatch(QString::fromUtf8(label), color, selected == k);
        swatch->setObjectName(QStringLiteral("wallpaper-") + k);
        // Clicks during a running save are ignored, not queued. The swatch does not mark itself
        // here; the mark follows the account's value at the next rebuild.
        connect(swatch, &ColorSwatch::clicked, this, [this, k] {
            if (m_busy)
                return;
            runDetached(
                saveAccountValue(QStringLiteral("wallpaper"), k == QLatin1String("default") ? QString() : k),
                kChatSettingsArea, QStringLiteral("wallpaper failed"));
        });
        swatches.append(swatch);
    }
    return named(ColorSwatch::row(swatches), QStringLiteral("wallpaper-swatches"),
                 QStringLiteral("Default wallpaper"));
}

QWidget *ChatSettingsScreen::nameColorRow(const std::optional<QString> &current)
{
    QList<ColorSwatch *> swatches;
    // Shows the accent colour, the same fallback that is passed to nameColorFor(), and is selected
    // when the account has no name colour.
    auto *byDefault = new ColorSwatch(QStringLiteral("Default"), colors().accent, !current);
    byDefault->setObjectName(QStringLiteral("name-color-default"));
    swatches.append(byDefault);
    for (const auto &[key, label] : kNameColors) {
        const QString k = QString::fromUtf8(key);
        auto *swatch =
            new ColorSwatch(QString::fromUtf8(label), nameColorFor(k, colors().accent), current == k);
        swatch->setObjectName(QStringLiteral("name-color-") + k);
        swatches.append(swatch);
    }
    for (ColorSwatch *swatch : swatches) {
        // The key is read back from the object name by cutting off "name-color-", which is 11
        // characters: "name-color-red" gives "red". The prefix and the number must change
        // together. The default swatch gives an empty string, which clears the value.
        const QString value = swatch == byDefault ? QString() : swatch->objectName().mid(11);
        connect(swatch, &ColorSwatch::clicked, this, [this, value] {
            if (m_busy)
                return;
            runDetached(saveAccountValue(QStringLiteral("name_color"), value), kChatSettingsArea,
                        QStringLiteral("name colour failed"));
        });
    }
    return named(ColorSwatch::row(swatches), QStringLiteral("name-color-swatches"),
                 QStringLiteral("Your name colour"));
}

QWidget *ChatSettingsScreen::autostartRow()
{
#ifdef Q_OS_WIN
    const QString title = QStringLiteral("Start with Windows");
    QString subtitle = QStringLiteral("Kestrano starts in the tray when you sign in to Windows");
#else
    const QString title = QStringLiteral("Open at login");
    QString subtitle = QStringLiteral("Kestrano opens when you log in");
#endif
    // Tells "not asked yet" from "no answer to be had": before loading ends the row is disabled
    // with its usual subtitle, and only a finished load without a value says it is not available.
    if (m_autostartLoaded && !m_autostart)
        subtitle = QStringLiteral("Not available on this system");
    const bool known = m_autostart.has_value();
    // Without a known value the row shows off, has no handler and is disabled, so a guess can't be
    // sent to the system.
    auto *row = new SettingsSwitchRow({.title = title,
                                       .subtitle = subtitle,
                                       .value = m_autostart.value_or(false),
                                       .onChanged = known ? std::function<void(bool)>([this](bool on) {
                                           runDetached(setAutostart(on), kChatSettingsArea,
                                                       QStringLiteral("autostart failed"));
                                       })
                                                          : std::function<void(bool)>()});
    row->setEnabled(known);
    return named(row, QStringLiteral("autostart"), title);
}

QWidget *ChatSettingsScreen::behaviourSection()
{
    using Switch = ChatDeviceSettings::Switch;
    const ChatDeviceSettings::Values device = ChatDeviceSettings::read(deviceOf(this));
    // The values are captured by reference, which works because this lambda runs only inside this
    // method. The handler it creates runs later and so copies the switch it stands for.
    const auto row = [this, &device](const QString &name, Switch which, const QString &title,
                                     const QString &subtitle, bool enabled = true) {
        auto *sw = new SettingsSwitchRow(
            {.title = title,
             .subtitle = subtitle,
             .value = ChatDeviceSettings::value(device, which) || (!enabled && device.powerSaving),
             .onChanged = enabled ? std::function<void(bool)>([this, which](bool on) {
                 ChatDeviceSettings::setSwitch(deviceOf(this), which, on);
             })
                                  : std::function<void(bool)>()});
        sw->setEnabled(enabled);
        return named(sw, name, title);
    };
    QList<QWidget *> rows{
        row(QStringLiteral("send-with-enter"), Switch::SendWithEnter, QStringLiteral("Send with Enter"),
            QStringLiteral("Off: Ctrl+Enter sends. Shift+Enter always starts a new line")),
        row(QStringLiteral("in-app-browser"), Switch::InAppBrowser, QStringLiteral("Open links in the app"),
            QStringLiteral("Off opens them in your browser instead")),
        row(QStringLiteral("tap-next-media"), Switch::TapToShowNextMedia,
            QStringLiteral("Tap to show next media"),
            QStringLiteral("In the photo viewer, tap the right side for the next photo and the left for the "
                           "one before")),
        row(QStringLiteral("video-background"), Switch::VideoInBackground,
            QStringLiteral("Keep playing videos in the background"),
            QStringLiteral("A video's sound goes on with the screen off or the app in the background")),
        row(QStringLiteral("pause-music"), Switch::PauseMusic,
            QStringLiteral("Pause music while playing media"),
            device.pauseMusic ? QStringLiteral("Other audio pauses for a voice message or track")
                              : QStringLiteral("Other audio is only turned down")),
        // Power saving in force holds animations back whatever is stored.
        row(QStringLiteral("reduce-animations"), Switch::ReduceAnimations,
            QStringLiteral("Reduce animations"),
            device.powerSaving ? QStringLiteral("Already on because power saving is")
                               : QStringLiteral("Screens change without sliding"),
            !device.powerSaving),
    };
    return new SettingsSection({.title = QStringLiteral("Behaviour")}, rows);
}

// The strings are taken by value because a coroutine's reference parameters could dangle after it
// suspends. With a save already running, or without a settings service, it returns and sends
// nothing.
QCoro::Task<> ChatSettingsScreen::saveAccountValue(QString key, QString value)
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (m_busy || !settings)
        co_return;
    MeUpdate update;
    // Only the chosen field is set in the update. Any key other than "wallpaper" is written as the
    // name colour, so a third account value needs a branch of its own.
    if (key == QLatin1String("wallpaper"))
        update.wallpaper = value;
    else
        update.nameColor = value;
    // Set before the first suspension, so a second click can't get past the check above. It is
    // cleared as soon as the request has settled, also on failure, so that the swatches work
    // again.
    m_busy = true;
    const auto done = co_await settleWhileAlive(this, settings->updateMe(std::move(update)));
    m_busy = false;
    // Success needs nothing more here, as the page draws the value from the signed-in user. A
    // failure for which refusalText() gives no text shows no snack bar.
    if (!done.ok())
        if (const std::optional<QString> refusal =
                SettingsPageKit::refusalText(done.error, kChatSettingsArea))
            showSnackBar(this, *refusal, 4000);
}

QCoro::Task<> ChatSettingsScreen::loadAutostart()
{
    // The result may be empty, which autostartRow() shows as not available. Both fields must be
    // set before the rebuild, as the row is drawn from them.
    m_autostart = co_await whileAlive(this, Autostart::enabled());
    m_autostartLoaded = true;
    rebuild();
}

QCoro::Task<> ChatSettingsScreen::setAutostart(bool on)
{
    // The switch shows the new state at once, before the system has answered. If the change is
    // refused, the opposite of the requested value is put back, so callers should pass only a
    // value that differs from the present one.
    m_autostart = on;
    rebuild();
    const bool done = co_await whileAlive(this, Autostart::set(on));
    if (done)
        co_return;
    // Reached only on refusal: the attempt is logged, the row is redrawn with the earlier state,
    // and the snack bar explains why the switch jumped back.
    logLine(kChatSettingsArea, QStringLiteral("could not change start at login"),
            QStringLiteral("the host refused"));
    m_autostart = !on;
    rebuild();
    showSnackBar(this, QStringLiteral("Couldn't change that setting."), 4000);
}
