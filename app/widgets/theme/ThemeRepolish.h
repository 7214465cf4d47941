#pragma once

#include "widgets/theme/AppColors.h"

#include <QtGui/QPalette>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

// Carries every open widget into a new colour set in one walk. Screens set
// style sheets and palettes from the theme's colours when they are built;
// rather than each screen rebuilding its looks on a change, the walk swaps
// each of the old set's colours for the same colour of the new set. Only the
// screen colours take part (accent to divider): they are distinct within each
// set, so a colour names its role without doubt, where the bubble colours
// repeat them.
class ThemeRepolish {
public:
    // The role (an index into the screen colours) a colour has in the set.
    static std::optional<int> roleOf(const QColor &color, const AppColors &colors);
    // The colour of a role in the set, with the given alpha.
    static QColor colorOf(int role, const AppColors &colors, int alpha = 255);

    // A style sheet with each "#rrggbb" or "#aarrggbb" of the old set
    // turned into the new set's colour (the alpha kept).
    static QString sheet(const QString &sheet, const AppColors &from, const AppColors &to);
    // A widget's own palette likewise, for the roles the widget set.
    static QPalette palette(const QPalette &palette, const AppColors &from, const AppColors &to);

    // Every widget of the application, from the old set to the new.
    static void walk(const AppColors &from, const AppColors &to);
    // One widget only (the walk does this for each).
    static void repolish(QWidget *widget, const AppColors &from, const AppColors &to);

    // Shows in the label the picture `draw` makes in the colour, and draws
    // it again in the new set whenever the theme changes (pictures are not
    // carried by the walk); a colour that is not one of the set's stays.
    static void drawInTheme(QLabel *label, const QColor &color, std::function<QPixmap(const QColor &)> draw);

private:
    static void movePalette(QWidget *widget, const AppColors &from, const AppColors &to);
    static void moveSheet(QWidget *widget, const AppColors &from, const AppColors &to);
};
