#pragma once

#include <QtCore/QEvent>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>

#include <algorithm>

// Collects the parts of a widget each paint is asked for, while installed as
// its event filter.
class PaintedRegions : public QObject {
public:
    QList<QRegion> regions;

    // How many paints asked for nothing outside `area`.
    qsizetype within(const QRect &area) const
    {
        return std::count_if(regions.cbegin(), regions.cend(),
                             [&](const QRegion &region) { return area.contains(region.boundingRect()); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};
