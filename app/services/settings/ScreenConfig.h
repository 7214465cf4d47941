#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

class AppSettings;
class QObject;

// What screens read (and the few things they keep) of this device's
// settings, its preferences file and the app's configuration, so that no
// screen holds those stores itself. Each settings read gives the default
// when there are no settings.
class ScreenConfig {
public:
    ScreenConfig() = delete;

    // The chat list's "compact" density.
    static bool compactChatList(const AppSettings *settings);
    // "Reduce animations", or power saving in force.
    static bool reduceMotion(const AppSettings *settings);
    static bool sendWithEnter(const AppSettings *settings);
    // What a swipe of a chat row does ("archive" by default, "none" for nothing).
    static QString chatListSwipe(const AppSettings *settings);
    // The night theme, else the day one (from the drawer's switch).
    static void setNightTheme(AppSettings *settings, bool night);
    // Calls changed, for the receiver's life, after every change of a setting.
    static void onChanged(AppSettings *settings, QObject *receiver, std::function<void()> changed);

    // A screen's own value in the preferences file; a value of the wrong type
    // reads as absent (empty for a list).
    static std::optional<double> readReal(const QString &key);
    static QStringList readList(const QString &key);
    // A failed write is logged under area.
    static void write(const QString &key, const QVariant &value, const QString &area);

    // The name of this system ("Linux") and the platform word the server knows.
    static QString osWord();
    static QString platformWord();
    // The service's public web address.
    static QString webBaseUrl();
};
