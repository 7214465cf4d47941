#include "widgets/avatar/RowPictures.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace {

// A painted row that showed no picture yet: the widget and its area.
struct Spot {
    QPointer<QWidget> widget;
    QRect area;
    bool operator==(const Spot &other) const { return widget == other.widget && area == other.area; }
};

// The most places remembered for one address; the oldest goes first.
constexpr qsizetype kMostSpots = 32;

// The rows waiting for each address, repainted when it is announced.
class Waiting : public QObject {
public:
    static Waiting &instance()
    {
        static Waiting *one = new Waiting;
        return *one;
    }

    void add(const QString &url, Spot spot)
    {
        QList<Spot> &spots = m_spots[url];
        if (spots.contains(spot))
            return;
        // A picture that never comes would otherwise collect a spot for every
        // place a scrolled row was painted in, and for views long gone.
        spots.removeIf([](const Spot &each) { return !each.widget; });
        if (spots.size() >= kMostSpots)
            spots.removeFirst();
        spots.append(std::move(spot));
    }

private:
    Waiting() { connect(&CachedImage::instance(), &CachedImage::loaded, this, &Waiting::arrived); }

    void arrived(const QString &url)
    {
        // A row painted again before its picture arrives waits again: the
        // spots are taken, not kept.
        const QList<Spot> spots = m_spots.take(url);
        for (const Spot &spot : spots)
            if (spot.widget)
                spot.widget->update(spot.area);
    }

    QHash<QString, QList<Spot>> m_spots;
};

} // namespace

namespace RowPictures {

QImage peek(QPainter *painter, const QRect &row, const QString &url, int pixelWidth,
            CachedImage::RefreshUrl refresh)
{
    QImage picture = CachedImage::instance().peek(url, pixelWidth, std::move(refresh));
    if (!picture.isNull() || !painter || url.isEmpty())
        return picture;
    QPaintDevice *device = painter->device();
    if (device && device->devType() == QInternal::Widget) {
        // The area as the widget sees it: a row slid aside by a swipe, or
        // painted through a translated painter, is found where it stands.
        const QRect area = painter->combinedTransform().mapRect(row);
        Waiting::instance().add(url, Spot{static_cast<QWidget *>(device), area});
    }
    return picture;
}

} // namespace RowPictures
