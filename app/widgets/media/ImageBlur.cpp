#include "widgets/media/ImageBlur.h"

#include <QtCore/QtMath>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Widths of the three boxes whose succession has the variance of a Gaussian
// of `sigma` (the usual split between two odd sizes).
std::array<int, 3> boxWidths(qreal sigma)
{
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m = (12 * sigma * sigma - 3 * lower * lower - 4 * 3 * lower - 3 * 3) / (-4 * lower - 4);
    const int smaller = int(std::round(m));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[size_t(i)] = i < smaller ? lower : upper;
    return widths;
}

// One box pass along `count` lines of `length` pixels, reading `from` and
// writing `to`; `step` is the distance between neighbours within a line and
// `stride` between the starts of lines. Channels are premultiplied ARGB.
void boxPass(const QRgb *from, QRgb *to, int length, int count, int step, int stride, int radius)
{
    const int window = 2 * radius + 1;
    for (int line = 0; line < count; ++line) {
        const QRgb *in = from + qptrdiff(line) * stride;
        QRgb *out = to + qptrdiff(line) * stride;
        const auto at = [&](int i) { return in[qptrdiff(std::clamp(i, 0, length - 1)) * step]; };
        int sums[4] = {0, 0, 0, 0};
        for (int i = -radius; i <= radius; ++i) {
            const QRgb px = at(i);
            sums[0] += qAlpha(px);
            sums[1] += qRed(px);
            sums[2] += qGreen(px);
            sums[3] += qBlue(px);
        }
        for (int i = 0; i < length; ++i) {
            out[qptrdiff(i) * step] =
                qRgba(sums[1] / window, sums[2] / window, sums[3] / window, sums[0] / window);
            const QRgb leaving = at(i - radius);
            const QRgb entering = at(i + radius + 1);
            sums[0] += qAlpha(entering) - qAlpha(leaving);
            sums[1] += qRed(entering) - qRed(leaving);
            sums[2] += qGreen(entering) - qGreen(leaving);
            sums[3] += qBlue(entering) - qBlue(leaving);
        }
    }
}

} // namespace

QImage ImageBlur::gaussian(const QImage &image, qreal sigma)
{
    if (image.isNull() || sigma <= 0)
        return image;
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = work.width();
    const int height = work.height();
    // Lines are read from one buffer and written to the other; the image's
    // own rows are contiguous (ARGB32 rows carry no padding).
    std::vector<QRgb> other(size_t(width) * size_t(height));
    auto *pixels = reinterpret_cast<QRgb *>(work.bits());
    for (const int box : boxWidths(sigma)) {
        const int radius = (box - 1) / 2;
        boxPass(pixels, other.data(), width, height, 1, width, radius);
        boxPass(other.data(), pixels, height, width, width, 1, radius);
    }
    return work;
}
