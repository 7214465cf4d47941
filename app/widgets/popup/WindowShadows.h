#pragma once

#include <optional>

class QPainterPath;
class QWidget;

// Whether a popup may draw its own see-through shadow around itself. A
// translucent window is shown see-through only by a compositing manager:
// on an X11 desktop without one its transparent margin turns black, so a
// popup there goes without the margin. Wayland and other platforms always
// composite.
class WindowShadows {
public:
    static bool available();
    // Shows only `shown` of the window (its own coordinates) when shadows
    // are not available, the whole window when they are.
    static void fit(QWidget *window, const QPainterPath &shown);
    // Answers `available` in place of the desktop (tests); none: the desktop.
    static void setOverride(std::optional<bool> available);
};
