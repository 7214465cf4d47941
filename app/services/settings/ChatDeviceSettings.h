#pragma once

#include <QtCore/QString>

class AppSettings;

// The chat settings that belong to this device (not to the account), as the
// chat settings screen reads and changes them; without device settings the
// defaults.
class ChatDeviceSettings {
public:
    ChatDeviceSettings() = delete;

    enum class Switch {
        SendWithEnter,
        InAppBrowser,
        TapToShowNextMedia,
        VideoInBackground,
        PauseMusic,
        ReduceAnimations
    };

    struct Values {
        double textScale = 1.0;
        double cornerRadius = 18;
        QString theme = QStringLiteral("system"); // "system", "light" or "dark"
        QString density = QStringLiteral("comfortable");
        QString swipe = QStringLiteral("archive");
        bool sendWithEnter = true;
        bool inAppBrowser = true;
        bool tapToShowNextMedia = false;
        bool videoInBackground = true;
        bool pauseMusic = true;
        bool reduceAnimations = false;
        bool powerSaving = false; // in force now
    };

    static Values read(const AppSettings *settings);
    static bool value(const Values &values, Switch which);

    static void setTextScale(AppSettings *settings, double scale);
    static void setCornerRadius(AppSettings *settings, double radius);
    // "system", "light" or "dark"; anything else is ignored.
    static void setTheme(AppSettings *settings, const QString &theme);
    static void setDensity(AppSettings *settings, const QString &density);
    static void setSwipe(AppSettings *settings, const QString &action);
    static void setSwitch(AppSettings *settings, Switch which, bool on);
};
