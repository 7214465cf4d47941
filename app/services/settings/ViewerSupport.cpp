/*
 * Turns the app's settings and configuration into the plain values the media viewers ask for;
 * every function is static and keeps no state.
 */
#include "services/settings/ViewerSupport.h"

#include "core/config/AppConfig.h"
#include "core/config/AppSettings.h"
#include "services/settings/ScreenConfig.h"

ViewerSupport::Preferences ViewerSupport::preferences(const AppSettings *settings)
{
    // Without settings, the empty braces keep the struct's own defaults.
    if (!settings)
        return {};
    return {settings->tapToShowNextMedia(), ScreenConfig::reduceMotion(settings),
            settings->videoInBackground()};
}

QString ViewerSupport::absoluteMediaUrl(const QString &address)
{
    return AppConfig::resolveMediaUrl(address);
}

bool ViewerSupport::downloadsVideoNow(const AppSettings *settings, qint64 bytes)
{
    // Null settings mean no automatic download.
    return settings && settings->autoDownloadNow(QStringLiteral("video"), bytes);
}
