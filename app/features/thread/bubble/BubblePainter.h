#pragma once

#include "features/thread/bubble/BubbleLayout.h"

#include <algorithm>
#include <optional>
#include <utility>

class QPainter;

// Where a point inside a bubble falls in its text.
struct BubbleHit {
    int piece = -1;
    int cursor = 0; // position inside the piece's text
    LinkifiedText::Segment segment{-1};
};

// The text position under a point (relative to the bubble). With `clamp` a
// point outside the text snaps to the nearest position of `onlyPiece`.
std::optional<BubbleHit> hitText(const BubbleLayout &layout, QPointF at, bool clamp, int onlyPiece = -1);

// Draws one row from its geometry; allocates no text layouts.
class BubblePainter {
public:
    // Selected text: from `start` in piece `piece` to `end` in piece
    // `lastPiece`, the pieces between whole.
    struct Selection {
        int piece = -1;
        int start = 0;
        int lastPiece = -1;
        int end = 0;
        // The selected range of piece `index`, whose text is `length` long.
        std::pair<int, int> rangeIn(int index, int length) const
        {
            if (index < piece || index > lastPiece)
                return {0, 0};
            return {index == piece ? std::min(start, length) : 0,
                    index == lastPiece ? std::min(end, length) : length};
        }
    };

    BubblePainter(QPainter *painter, const RowFacts &facts, const BubbleContext &context,
                  const BubbleLooks &looks)
        : m_painter(painter), m_facts(facts), m_context(context), m_looks(looks)
    {
    }

    void paintRow(const RowGeometry &geometry, const Selection &selection) const;

private:
    void paintDayLine(const RowGeometry &g) const;
    void paintDivider(const RowGeometry &g) const;
    void paintService(const BubbleLayout &layout, const Selection &selection) const;
    void paintPlaceholder(const BubbleLayout &layout) const;
    void paintBubble(const BubbleLayout &layout, const Selection &selection) const;
    void paintBigEmoji(const BubbleLayout &layout) const;
    void paintSticker(const BubbleLayout &layout) const;
    void paintMenuButton(const BubbleLayout &layout) const;
    void paintMenuButton(const QRectF &button, bool onMedia) const;
    void paintLoadOlder(const RowGeometry &g) const;
    void paintHeaders(const BubbleLayout &layout) const;
    void paintQuote(const BubbleLayout &layout) const;
    void paintThumb(const QRectF &box, const Message &quoted) const;
    void paintMedia(const BubbleLayout &layout) const;
    void paintCall(const BubbleLayout &layout) const;
    void paintLinkCard(const BubbleLayout &layout) const;
    void paintPieces(const BubbleLayout &layout, const Selection &selection, const QColor &text) const;
    void paintChips(const BubbleLayout &layout, bool ownSide) const;
    void paintMeta(const BubbleLayout &layout) const;
    void paintComments(const BubbleLayout &layout) const;
    void paintAvatar(const RowGeometry &g) const;
    void paintUserAvatar(const QRectF &box, const AvatarSpec &look) const;

    QPainter *m_painter;
    const RowFacts &m_facts;
    const BubbleContext &m_context;
    const BubbleLooks &m_looks;
};

// The outline of a bubble with its four corner radii.
QPainterPath bubblePath(const QRectF &rect, const BubbleCorners &corners);
