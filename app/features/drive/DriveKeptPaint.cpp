#include "features/drive/DriveKeptPaint.h"

#include "widgets/icons/Icons.h"

#include <QtCore/QCache>
#include <QtCore/QHashFunctions>
#include <QtGui/QPaintDevice>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cmath>

namespace DriveKeptPaintParts {

// Bytes of kept pictures: every look of a few screens of tiles.
constexpr qsizetype kBudget = 16 * 1024 * 1024;
// Room around the box for antialiased edges and strokes that spill.
constexpr int kMargin = 2;
// Device lines copied at once.
constexpr int kBand = 64;

struct Key {
    DriveKeptPaint::Look look;
    QSizeF size;
    QPointF fraction;
    qreal ratio;
    int hints;

    bool operator==(const Key &other) const
    {
        return look == other.look && size == other.size && fraction == other.fraction &&
               ratio == other.ratio && hints == other.hints;
    }
};

size_t qHash(const Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.look.name, key.look.color, key.look.fill, key.look.variant, key.look.image,
                      key.size.width(), key.size.height(), key.fraction.x(), key.fraction.y(), key.ratio,
                      key.hints);
}

QCache<Key, QPixmap> &kept()
{
    static QCache<Key, QPixmap> cache(kBudget);
    return cache;
}

void drawDirectly(QPainter *painter, const QRectF &box,
                  const std::function<void(QPainter *, const QRectF &)> &draw)
{
    painter->save();
    draw(painter, box);
    painter->restore();
}

} // namespace DriveKeptPaintParts

namespace DriveKeptPaint {

void picture(QPainter *painter, const QRectF &box, const Look &look,
             const std::function<void(QPainter *, const QRectF &)> &draw)
{
    using namespace DriveKeptPaintParts;
    const QPaintDevice *device = painter->device();
    if (!device || painter->transform().type() > QTransform::TxTranslate ||
        painter->compositionMode() != QPainter::CompositionMode_SourceOver || box.isEmpty()) {
        drawDirectly(painter, box, draw);
        return;
    }
    // The box's place within a device pixel, so the copy lands where the
    // drawing would have.
    const qreal ratio = device->devicePixelRatioF();
    const QPointF at = painter->transform().map(box.topLeft()) * ratio;
    const QPointF fraction =
        QPointF(at.x() - std::floor(at.x()), at.y() - std::floor(at.y())) / ratio + QPointF(kMargin, kMargin);
    const Key key{look, box.size(), fraction, ratio, int(painter->renderHints())};
    const QPixmap *image = kept().object(key);
    if (!image) {
        const QSizeF room = box.size() + QSizeF(2 * kMargin + 1, 2 * kMargin + 1);
        auto made = std::make_unique<QPixmap>(
            QSize(int(std::ceil(room.width() * ratio)), int(std::ceil(room.height() * ratio))));
        made->setDevicePixelRatio(ratio);
        made->fill(Qt::transparent);
        {
            QPainter p(made.get());
            p.setRenderHints(painter->renderHints());
            draw(&p, QRectF(fraction, box.size()));
        }
        const qsizetype cost = qsizetype(made->width()) * made->height() * 4;
        image = made.get();
        if (!kept().insert(key, made.release(), cost)) {
            drawDirectly(painter, box, draw);
            return;
        }
    }
    // In bands: a copy of about a hundred lines or more is handed to helper
    // threads, which costs far more than the copy itself.
    const QPointF origin = box.topLeft() - fraction;
    for (int y = 0; y < image->height(); y += kBand) {
        const int lines = std::min(kBand, image->height() - y);
        painter->drawPixmap(origin + QPointF(0, y / ratio), *image, QRectF(0, y, image->width(), lines));
    }
}

void icon(QPainter *painter, const QRectF &box, const QString &name, const QColor &color)
{
    picture(painter, box, Look{name, color.rgba(), 0, 0, 0},
            [&](QPainter *p, const QRectF &inner) { Icons::paint(p, inner, name, color); });
}

} // namespace DriveKeptPaint
