#pragma once

#include "BenchFigures.h"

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
