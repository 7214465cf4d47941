#pragma once

#include "features/thread/bubble/BubbleLayout.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QList>

#include <functional>

class BubbleMedia;

// The painted parts of one thread row as assistive tools and the keyboard
// reach them, each with the element key its place in the row carries: the
// unread divider, the failure mark, the sender's avatar, the headers and
// the reply quote, the content's own controls (album tiles, a file's tile
// and links, a player's time), code blocks, the link card and the reaction
// chips with their faces. Rectangles are in row coordinates; a part without
// `press` is pressed by a click at its centre, which the delegate's own hit
// handling answers as a pointer's click.
namespace BubbleParts {

struct Actions {
    // Opens an album tile's photo or video in the viewer.
    std::function<void(const Message &)> openTile;
    // Copies a code block's text (its copy button).
    std::function<void(const QString &code)> copyCode;
};

// Everything above the message: the unread divider.
QList<RowPart> aboveMessage(const RowGeometry &g);
// The message itself (a bubble, big emoji or a sticker), in painting order.
QList<RowPart> ofMessage(const RowGeometry &g, const RowFacts &facts, const BubbleContext &context,
                         BubbleMedia *media, const Actions &actions);
// A pending media bubble: its summary, rings and buttons.
QList<RowPart> ofOutgoing(const RowGeometry &g);

// The text of a code block as it is copied.
QString codeOf(const BubbleLayout &layout, const TextPiece &piece);
// The copy button's key, and what its tooltip and name say.
QString copyCodeLabel();

} // namespace BubbleParts
