#pragma once

#include "records/Message.h"

// Whether a message continues the run of the message before it: one sender,
// one local day, at most five minutes apart (either order). A message whose
// time does not parse stands alone.
bool continuesRun(const Message &before, const Message &after);

// The four corner radii of a bubble. The corners on the sender's edge (right
// for own bubbles, left for others) follow the bubble's place in its run; the
// last bubble of a run gets the sharp tail corner.
struct BubbleCorners {
    qreal topLeft = 0;
    qreal topRight = 0;
    qreal bottomRight = 0;
    qreal bottomLeft = 0;

    bool operator==(const BubbleCorners &) const = default;
};

// radius is the device setting for message corners (0 to 20).
BubbleCorners bubbleCorners(bool firstInRun, bool lastInRun, bool own, qreal radius);
