#pragma once

#include "widgets/theme/AppColors.h"

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtGui/QFont>
#include <QtGui/QPalette>

#include <optional>

class QApplication;

// The app's one theme: the current colour set and brightness, the fonts, the
// palette and the style sheet every widget draws with. The application frame
// chooses light or dark; screens read colors() and repaint on changed(). A
// change carries the style sheets, palettes and icons of every open widget
// into the new set (ThemeRepolish), so a screen that set its looks when it
// was built needs no handler of its own.
class AppTheme : public QObject {
    Q_OBJECT
public:
    static AppTheme &instance();

    const AppColors &colors() const { return m_colors; }
    Brightness brightness() const { return m_brightness; }

    // Applies the set to the whole application (palette, font, style sheet).
    void apply(Brightness brightness);
    // The text size the user chose (1 is the design's): every font the theme
    // gives is scaled by it, whatever the system's text size. A change
    // applies the theme again.
    void setTextScale(double scale);
    double textScale() const { return m_textScale; }

    // The UI font family (stands in for the platform font of the design),
    // with the emoji fallback; sizes are logical pixels.
    static QString uiFamily();
    static QFont font(int pixelSize, int weight = QFont::Normal);
    // A style sheet or rich text with its "font-size: Npx" sizes scaled as
    // font() scales them: a size written into a sheet would otherwise stay at
    // the design's size whatever text size the user chose.
    static QString scaled(const QString &sheet);
    // A size of the design in the pixels the chosen text size makes of it.
    static int scaledPixels(int pixelSize);

    static QString styleSheet(const AppColors &colors, Brightness brightness);

    // The palette the platform gave the application before the theme first
    // replaced it (the current one until then).
    static QPalette platformPalette();

    // Reads the system's list of fonts on a worker while the start goes on;
    // otherwise the first text laid out reads it, on the UI thread, before
    // the first frame. Call once the application object exists; the
    // application waits for the read before it goes.
    static void readFontsAhead();

    struct ToastPlacement {
        int width;
        int bottomOffset;
    };
    // Snack bars shown as centred toasts: the screen width minus 24, at most
    // 360, kept 30 % of the screen height above the bottom edge.
    static ToastPlacement toastPlacement(QSize screen);

signals:
    void changed();

private:
    AppTheme();

    AppColors m_colors;
    Brightness m_brightness = Brightness::Light;
    double m_textScale = 1.0;
    std::optional<QPalette> m_platformPalette;
};

// The current theme's colours (the accessor every screen uses).
inline const AppColors &colors()
{
    return AppTheme::instance().colors();
}
