#pragma once

class QWidget;

// The layers laid over a window's pages keep one order, lowest first: the
// in-app message banner, then the full-window ring of a call. (The passcode
// lock keeps itself above all of them.) A layer that raises itself to show
// stays under the layers above it, so a message that comes in while a call
// rings is not drawn over the ring.
namespace OverlayOrder {

enum class Layer { Banner = 1, Ring = 2 };

// Raises the overlay over its siblings, then the siblings of a higher
// layer over it again, in their order.
void raise(QWidget *overlay, Layer layer);

} // namespace OverlayOrder
