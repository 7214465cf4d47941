#pragma once

#include "features/thread/bubble/BubbleLayout.h"
#include "widgets/access/RowPart.h"

#include <QtCore/QList>
#include <QtCore/QRectF>

#include <vector>

class BubbleMedia;
class QPainter;

// Documents sent together are one bubble: their rows one under another, each
// the file's own row with its own download, open and menu, so a run of scans
// reads as one sending rather than as a wall of bubbles.
class FileStack {
public:
    static constexpr qreal kGap = 4;

    // Whether an album's members are a run of documents (drawn as a stack)
    // rather than photos and videos (drawn as a mosaic).
    static bool isStack(const QList<Message> &members);
    // The members' rows `width` wide from the stack's top, in member order.
    static QList<QRectF> rows(const QList<Message> &members, qreal width, bool own);
    static qreal height(const QList<Message> &members, bool own);

    // Each row's file as a single document of its own would show it.
    static void paint(QPainter *painter, const std::vector<BubbleLayout::AlbumTile> &rows, BubbleMedia *media,
                      bool own);
    // The stack, each row (the file's name and size) and the row's buttons,
    // in the bubble's coordinates.
    static QList<RowPart> parts(const std::vector<BubbleLayout::AlbumTile> &rows, const QRectF &stack,
                                BubbleMedia *media, bool own);

private:
    static qreal rowHeight(const Message &member, bool own);
    // What a screen reader says of a row: the file's name and size, or why
    // it cannot be had.
    static QString rowText(const BubbleLayout::AlbumTile &row, bool own);
};
