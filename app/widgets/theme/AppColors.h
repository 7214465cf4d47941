#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <optional>

// The sixteen named colours of the app, in a light and a dark set. Screens
// read them through AppTheme::colors(); no screen holds colour literals.
struct AppColors {
    QColor accent;
    QColor accentDeep;
    QColor background;
    QColor surface;
    QColor text;
    QColor textMuted;
    QColor danger;
    QColor success;
    QColor divider;
    QColor bubbleOut;
    QColor bubbleOutText;
    QColor bubbleOutMeta;
    QColor bubbleOutAccent;
    QColor readTick;
    QColor bubbleIn;
    QColor bubbleInAccent;

    static const AppColors &light();
    static const AppColors &dark();

    // Channel by channel, linearly: t = 0 gives this set, t = 1 the other.
    AppColors lerp(const AppColors &other, double t) const;

    bool operator==(const AppColors &other) const = default;
};

enum class Brightness { Light, Dark };

// The background of a chat with a built-in wallpaper; none for other keys.
std::optional<QColor> wallpaperColor(const std::optional<QString> &key, Brightness brightness);

// The colour of a user's name from its name-colour key, else the fallback.
QColor nameColorFor(const std::optional<QString> &key, const QColor &fallback);

// Font fallback for text that may contain emoji.
const QStringList &emojiFallback();
