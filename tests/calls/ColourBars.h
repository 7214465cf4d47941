#pragma once

// The test cameras' and screens' colour bars ("smpte" and "smpte75" test
// patterns): seven bars of white, yellow, cyan, green, magenta, red and blue
// from left to right across the upper part of the picture, at 75 % or full
// strength. A picture that shows them in their places came through whole
// and the right way round, which one flat colour or any picture at all
// would not show.
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>

#include <array>
#include <cstdlib>

namespace ColourBars {

// Each bar's red, green and blue: on or off.
inline constexpr std::array<QRgb, 7> kBars = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                              0xff00ff, 0xff0000, 0x0000ff};
// What the video codec and the colour conversions may do to a colour.
inline constexpr int kTolerance = 60;
// A channel that is on is at least this strong; one that is off at most
// as strong as the tolerance.
inline constexpr int kOn = 150;

inline bool near(const QColor &seen, QRgb colour)
{
    return std::abs(seen.red() - qRed(colour)) < kTolerance &&
           std::abs(seen.green() - qGreen(colour)) < kTolerance &&
           std::abs(seen.blue() - qBlue(colour)) < kTolerance;
}

inline bool isBar(const QColor &seen, QRgb bar)
{
    const auto channel = [](int value, int wanted) { return wanted ? value >= kOn : value < kTolerance; };
    return channel(seen.red(), qRed(bar)) && channel(seen.green(), qGreen(bar)) &&
           channel(seen.blue(), qBlue(bar));
}

// Whether `image` shows the bars where a picture drawn into `box` (in the
// image's coordinates) has them. Bars outside the image (a cropped
// picture) are not looked at, but at least four must be seen.
inline bool shownIn(const QImage &image, const QRectF &box)
{
    if (image.isNull() || box.isEmpty())
        return false;
    int seen = 0;
    for (int bar = 0; bar < int(kBars.size()); ++bar) {
        const QPoint at =
            QPointF(box.left() + box.width() * (2 * bar + 1) / 14.0, box.top() + box.height() / 4).toPoint();
        if (!image.rect().contains(at))
            continue;
        if (!isBar(image.pixelColor(at), kBars[size_t(bar)]))
            return false;
        ++seen;
    }
    return seen >= 4;
}

inline bool shown(const QImage &picture)
{
    return shownIn(picture, QRectF(picture.rect()));
}

} // namespace ColourBars
