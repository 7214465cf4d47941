#pragma once

#include "BenchFigures.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

// Scrolls a list one step and paints its viewport as the next frame would;
// the time that took, in milliseconds.
inline double scrollStepMs(QListView &view, int y)
{
    return elapsedMs([&] {
        view.verticalScrollBar()->setValue(y);
        view.viewport()->repaint();
    });
}

// Median paint of the view's viewport at evenly spaced scroll positions.
inline double paintMedian(QAbstractItemView *view, int paints)
{
    QPixmap target(view->viewport()->size());
    QScrollBar *bar = view->verticalScrollBar();
    QList<double> times;
    for (int i = 0; i < paints; ++i) {
        bar->setValue(bar->maximum() * i / std::max(1, paints - 1));
        QCoreApplication::processEvents();
        times.append(elapsedMs([&] { view->viewport()->render(&target); }));
    }
    return median(times);
}
