/*
 * Configures the given list view in place; it sets no model, delegate or tile size.
 */
#include "widgets/frame/TileGrid.h"

#include <QtWidgets/QListView>

namespace TileGrid {

void setUp(QListView *grid)
{
    grid->setViewMode(QListView::IconMode);
    grid->setMovement(QListView::Static);
    grid->setResizeMode(QListView::Adjust);
    // The view may then take one item's size for all, so every tile must have the same size.
    grid->setUniformItemSizes(true);
    grid->setSpacing(0);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setMouseTracking(true);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->viewport()->setAutoFillBackground(false);
}

} // namespace TileGrid
