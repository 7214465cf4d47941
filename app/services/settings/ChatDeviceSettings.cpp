/*
 * Gives a screen a plain copy of this device's chat settings and passes single changes back to the
 * settings object. read() fills the whole copy at once, and value() looks a switch up in such a
 * copy, while the setters write straight to the settings. No state is kept in between, so a copy
 * taken earlier does not show a later change until read() is called again. Without a settings
 * object the reading side yields defaults and the setters do nothing.
 */
#include "services/settings/ChatDeviceSettings.h"

#include "core/config/AppSettings.h"

ChatDeviceSettings::Values ChatDeviceSettings::read(const AppSettings *settings)
{
    Values values;
    // The untouched struct goes back, so its member initialisers are the defaults, such as text
    // scale 1.0 and corner radius 18.
    if (!settings)
        return values;
    values.textScale = settings->textScale();
    values.cornerRadius = settings->messageCornerRadius();
    switch (settings->themeMode()) {
    case AppSettings::ThemeMode::Light:
        values.theme = QStringLiteral("light");
        break;
    case AppSettings::ThemeMode::Dark:
        values.theme = QStringLiteral("dark");
        break;
    // System and any mode without a case above read as "system". A new mode needs a case here and
    // a branch in setTheme, or it is lost on the way through the screen.
    default:
        values.theme = QStringLiteral("system");
    }
    values.density = settings->chatListDensity();
    values.swipe = settings->chatListSwipeAction();
    values.sendWithEnter = settings->sendWithEnter();
    values.inAppBrowser = settings->inAppBrowser();
    values.tapToShowNextMedia = settings->tapToShowNextMedia();
    values.videoInBackground = settings->videoInBackground();
    values.pauseMusic = settings->pauseMusicForMedia();
    values.reduceAnimations = settings->reduceAnimations();
    values.powerSaving = settings->powerSaving();
    return values;
}

bool ChatDeviceSettings::value(const Values &values, Switch which)
{
    switch (which) {
    case Switch::SendWithEnter:
        return values.sendWithEnter;
    case Switch::InAppBrowser:
        return values.inAppBrowser;
    case Switch::TapToShowNextMedia:
        return values.tapToShowNextMedia;
    case Switch::VideoInBackground:
        return values.videoInBackground;
    case Switch::PauseMusic:
        return values.pauseMusic;
    case Switch::ReduceAnimations:
        return values.reduceAnimations;
    }
    // Reached only for a value outside the enum, as each enumerator has its own return.
    return false;
}

void ChatDeviceSettings::setTextScale(AppSettings *settings, double scale)
{
    if (settings)
        settings->setTextScale(scale);
}

void ChatDeviceSettings::setCornerRadius(AppSettings *settings, double radius)
{
    if (settings)
        settings->setMessageCornerRadius(radius);
}

void ChatDeviceSettings::setTheme(AppSettings *settings, const QString &theme)
{
    if (!settings)
        return;
    // The match is exact and case-sensitive: "dark" switches the mode, "Dark" matches no branch
    // and leaves the mode as it was.
    if (theme == QLatin1String("system"))
        settings->setThemeMode(AppSettings::ThemeMode::System);
    else if (theme == QLatin1String("light"))
        settings->setThemeMode(AppSettings::ThemeMode::Light);
    else if (theme == QLatin1String("dark"))
        settings->setThemeMode(AppSettings::ThemeMode::Dark);
}

void ChatDeviceSettings::setDensity(AppSettings *settings, const QString &density)
{
    if (settings)
        settings->setChatListDensity(density);
}

void ChatDeviceSettings::setSwipe(AppSettings *settings, const QString &action)
{
    if (settings)
        settings->setChatListSwipeAction(action);
}

void ChatDeviceSettings::setSwitch(AppSettings *settings, Switch which, bool on)
{
    if (!settings)
        return;
    // A switch added to the enum needs a case here as well as in value(); without them the change
    // is dropped and the switch reads as off.
    switch (which) {
    case Switch::SendWithEnter:
        settings->setSendWithEnter(on);
        break;
    case Switch::InAppBrowser:
        settings->setInAppBrowser(on);
        break;
    case Switch::TapToShowNextMedia:
        settings->setTapToShowNextMedia(on);
        break;
    case Switch::VideoInBackground:
        settings->setVideoInBackground(on);
        break;
    case Switch::PauseMusic:
        settings->setPauseMusicForMedia(on);
        break;
    case Switch::ReduceAnimations:
        settings->setReduceAnimations(on);
        break;
    }
}
