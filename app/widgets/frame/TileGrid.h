#pragma once

class QListView;

// A list shown as a grid of fixed tiles (emoji, GIFs): static icon mode that
// reflows with the width, no frame, no selection, smooth vertical scrolling
// and hover tracking for the tiles' highlight.
namespace TileGrid {

void setUp(QListView *grid);

} // namespace TileGrid
