/*
 * Answers a screen's small questions from three sources: the settings object it passes in, the
 * preferences file and the app's configuration. The settings may be null and are checked in each
 * call, while the preferences are opened afresh for each read or write. Nothing is cached, so a
 * screen that shows a setting uses onChanged to learn when to read it again.
 */
#include "services/settings/ScreenConfig.h"

#include "core/config/AppConfig.h"
#include "core/config/AppSettings.h"
#include "core/config/Preferences.h"

bool ScreenConfig::compactChatList(const AppSettings *settings)
{
    return settings && settings->compactChatList();
}

bool ScreenConfig::reduceMotion(const AppSettings *settings)
{
    // Power saving wins over the user's own switch: with "reduce animations" off and power saving
    // in force this is still true.
    return settings && (settings->reduceAnimations() || settings->powerSaving());
}

bool ScreenConfig::sendWithEnter(const AppSettings *settings)
{
    return settings ? settings->sendWithEnter() : true;
}

QString ScreenConfig::chatListSwipe(const AppSettings *settings)
{
    return settings ? settings->chatListSwipeAction() : QStringLiteral("archive");
}

void ScreenConfig::setNightTheme(AppSettings *settings, bool night)
{
    // Switching night off selects Light, not System, so either position ends following the
    // system's theme.
    if (settings)
        settings->setThemeMode(night ? AppSettings::ThemeMode::Dark : AppSettings::ThemeMode::Light);
}

void ScreenConfig::onChanged(AppSettings *settings, QObject *receiver, std::function<void()> changed)
{
    // Without settings no connection is made and the callback is never called.
    if (settings)
        QObject::connect(settings, &AppSettings::changed, receiver, std::move(changed));
}

std::optional<double> ScreenConfig::readReal(const QString &key)
{
    return Preferences::readReal(*Preferences::open(), key);
}

QStringList ScreenConfig::readList(const QString &key)
{
    // A missing key gives an invalid QVariant, which converts to an empty list.
    return Preferences::open()->value(key).toStringList();
}

void ScreenConfig::write(const QString &key, const QVariant &value, const QString &area)
{
    const std::unique_ptr<QSettings> settings = Preferences::open();
    // The value is set and flushed on the same object, which has to live until the flush is done.
    settings->setValue(key, value);
    Preferences::flush(*settings, area);
}

QString ScreenConfig::osWord()
{
    return AppConfig::osWord();
}

QString ScreenConfig::platformWord()
{
    return AppConfig::platformWord();
}

QString ScreenConfig::webBaseUrl()
{
    return AppConfig::webBaseUrl();
}
