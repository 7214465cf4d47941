#pragma once

#include <QtCore/QString>

class AppSettings;

// What the media viewers read of the app's configuration.
class ViewerSupport {
public:
    ViewerSupport() = delete;

    struct Preferences {
        bool tapToShowNext = false;
        bool reduceMotion = false;     // "Reduce animations" or power saving
        bool videoInBackground = true; // "Keep playing videos in the background"
    };
    // The defaults without settings.
    static Preferences preferences(const AppSettings *settings);
    // Whether the automatic download rules allow a video of that size now.
    static bool downloadsVideoNow(const AppSettings *settings, qint64 bytes);
    // A media address made absolute (relative ones are the API's).
    static QString absoluteMediaUrl(const QString &address);
};
