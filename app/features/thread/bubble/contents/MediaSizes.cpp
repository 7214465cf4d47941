/*
 * Turns a media item's shape and the width on offer into bubble sizes and album tiles, with no
 * state kept. Photos, videos and GIFs take a share of that width and pass through one fitting step
 * with its own caps. Albums, files and audio get a width alone, and the mosaic is cut from the
 * width its caller passes.
 */
#include "features/thread/bubble/contents/MediaSizes.h"

#include <algorithm>
#include <cmath>

namespace MediaSizes {
namespace {

struct Bounds {
    qreal wideCap;
    qreal maxHeight;
    qreal wideMaxHeight;
    qreal lower;
};

// Fills the allowed width first and turns to the height cap when that makes the box too tall. With
// 400 available and a share of 0.58, a ratio of 0.5 gives 232 × 464, which a cap of 400 turns into
// 200 × 400.
QSizeF fitted(qreal aspect, bool wide, qreal available, qreal share, const Bounds &b)
{
    qreal maxWidth = available * share;
    if (wide)
        maxWidth = std::min(maxWidth, b.wideCap);
    const qreal maxHeight = wide ? b.wideMaxHeight : b.maxHeight;
    qreal height = maxWidth / aspect;
    qreal width = maxWidth;
    if (height > maxHeight) {
        height = maxHeight;
        width = aspect * maxHeight;
    }
    // The sides are clamped separately, so an extreme ratio is not kept: a photo of ratio 10 at
    // 304 wide is 30.4 high and is raised to 120.
    return {std::clamp(width, std::min(b.lower, maxWidth), maxWidth), std::clamp(height, b.lower, maxHeight)};
}

qreal shareOf(bool wide, qreal available, qreal share, qreal wideCap)
{
    const qreal width = available * share;
    return wide ? std::min(width, wideCap) : width;
}

} // namespace

std::optional<qreal> aspectOf(const Media &media)
{
    if (media.width.value_or(0) >= 1 && media.height.value_or(0) >= 1)
        return qreal(*media.width) / qreal(*media.height);
    return std::nullopt;
}

QSizeF mediaBubbleSize(const Media &media, bool wide, qreal available)
{
    const qreal aspect = aspectOf(media).value_or(0.8);
    if (media.isGif())
        return gifBubbleSize(aspect, wide, available);
    const Bounds bounds{360, 400, 420, 120};
    return fitted(aspect, wide, available, aspect >= 1 ? 0.76 : 0.58, bounds);
}

QSizeF gifBubbleSize(std::optional<qreal> aspect, bool wide, qreal available)
{
    const Bounds bounds{240, 220, 240, 80};
    return fitted(aspect.value_or(0.8), wide, available, 0.5, bounds);
}

qreal albumWidth(bool wide, qreal available)
{
    return shareOf(wide, available, 0.76, 420);
}
qreal fileBubbleWidth(bool wide, qreal available)
{
    return shareOf(wide, available, 0.76, 320);
}
qreal audioBubbleWidth(bool wide, qreal available)
{
    return shareOf(wide, available, 0.65, 320);
}

QList<QRectF> albumMosaic(int count, qreal width, const QList<std::optional<qreal>> &ratios)
{
    constexpr qreal kGap = 2;
    auto ratio = [&](int i, qreal fallback) {
        return i < ratios.size() && ratios[i] ? *ratios[i] : fallback;
    };
    QList<QRectF> tiles;
    if (count < 1)
        return tiles;
    if (count == 1) {
        const bool known = !ratios.isEmpty() && ratios[0];
        tiles.append({0, 0, width, known ? std::clamp(width / *ratios[0], 120.0, 400.0) : 0.75 * width});
        return tiles;
    }
    qreal top = 0;
    int first = 0;
    if (count >= 3) {
        const qreal height = std::clamp(width / ratio(0, 4.0 / 3.0), std::min(120.0, width), width);
        tiles.append({0, 0, width, height});
        top = height + kGap;
        first = 1;
    }
    const int rest = count - first;
    const int rows = (rest + 2) / 3;
    // How many rows hold two tiles, so that the items come out even: 4 left make 2 + 2, 5 make 2 +
    // 3. At least two are left here, so no tile stands alone in a row.
    const int pairs = 3 * rows - rest;
    int item = first;
    for (int row = 0; row < rows; ++row) {
        const int perRow = row < pairs ? 2 : 3;
        const qreal usable = width - (perRow - 1) * kGap;
        qreal sum = 0;
        for (int j = 0; j < perRow; ++j)
            sum += std::clamp(ratio(item + j, 1.0), 0.5, 2.0);
        // The first term keeps the tiles' clamped ratios, the second stops wide pictures from
        // making a flat row: two tiles of ratio 2 in 262 usable would be 65.5 high and become
        // about 119.
        const qreal height = std::clamp(std::max(usable / sum, usable / perRow / 1.1), 60.0, 400.0);
        qreal left = 0;
        for (int j = 0; j < perRow; ++j) {
            const qreal tileWidth = std::clamp(ratio(item + j, 1.0), 0.5, 2.0) * usable / sum;
            tiles.append({left, top, tileWidth, height});
            left += tileWidth + kGap;
        }
        item += perRow;
        top += height + kGap;
    }
    return tiles;
}

} // namespace MediaSizes
