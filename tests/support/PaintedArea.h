#pragma once

#include <QtCore/QObject>
#include <QtGui/QPaintEvent>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

// Everything a widget was asked to paint since the spy was made or last
// cleared: the union of its paint events' regions.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget *watched) { watched->installEventFilter(this); }

    const QRegion &region() const { return m_region; }
    void clear() { m_region = QRegion(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

private:
    QRegion m_region;
};
