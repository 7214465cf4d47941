/*
 * Lays out, paints and describes for screen readers a run of files sent as one album. rows places
 * the members from the top using rowHeight, and height is read from that same layout, so the two
 * agree. paint and parts work on tiles that already carry their rectangle and content kind. Both
 * pass that rectangle on to ContentPainter, so the buttons announced for a row are placed in the
 * same box as the row that is painted.
 */
#include "features/thread/bubble/contents/FileStack.h"

#include "features/thread/bubble/contents/ContentPainter.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/media/MediaTypes.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

bool FileStack::isStack(const QList<Message> &members)
{
    // The first member speaks for the whole album. The size is tested before it, so first() is not
    // reached on an empty list.
    return members.size() >= 2 && !MessageContents::isVisual(MessageContents::contentKindOf(members.first()));
}

qreal FileStack::rowHeight(const Message &member, bool own)
{
    const ContentKind kind = MessageContents::contentKindOf(member);
    // A file its owner removed grows by its request line.
    if (kind == ContentKind::RemovedByOwner)
        return MessageContents::removedByOwnerHeight(MessageContents::removedByOwnerText(member, own));
    // The width does not change a file row's height.
    return MessageContents::contentSize(member, false, 0).height();
}

QList<QRectF> FileStack::rows(const QList<Message> &members, qreal width, bool own)
{
    QList<QRectF> out;
    qreal top = 0;
    for (const Message &member : members) {
        const qreal height = rowHeight(member, own);
        out.append(QRectF(0, top, width, height));
        // The gap is added after each row but counts only where another row follows, because
        // height takes the bottom of the last one. Two rows 60 high start at 0 and 64, and the
        // stack is 124 high.
        top += height + kGap;
    }
    return out;
}

qreal FileStack::height(const QList<Message> &members, bool own)
{
    // Width 0 will do, since only the vertical edges are read.
    const QList<QRectF> laid = rows(members, 0, own);
    return laid.isEmpty() ? 0 : laid.last().bottom();
}

void FileStack::paint(QPainter *painter, const std::vector<BubbleLayout::AlbumTile> &rows, BubbleMedia *media,
                      bool own)
{
    for (const BubbleLayout::AlbumTile &row : rows) {
        if (row.content != ContentKind::Missing) {
            // The corner radius of 8 is the same as that of the placeholder drawn below.
            ContentPainter(painter, media, own, 8).paint(row.message, row.content, row.rect);
            continue;
        }
        // A member whose file record is missing: a broken file in its place.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors().surface);
        painter->drawRoundedRect(row.rect, 8, 8);
        ViewerGlyphs::paint(painter, QRectF(row.rect.center() - QPointF(12, 12), QSizeF(24, 24)),
                            ViewerGlyphs::Glyph::BrokenImage, colors().textMuted);
        painter->restore();
    }
}

QString FileStack::rowText(const BubbleLayout::AlbumTile &row, bool own)
{
    const Media *file = row.message->media.get();
    // The removed kinds are tested before the file record, so such a row says why the file is gone
    // even when no record is left.
    if (row.content == ContentKind::Removed)
        return u"Media removed by a moderator"_s;
    if (row.content == ContentKind::RemovedByOwner)
        return MessageContents::removedByOwnerText(row.message, own).line;
    if (!file)
        return u"Unsupported message type"_s;
    return ContentGeometry::documentName(*file) + u", "_s + MediaTypes::formatBytes(file->fileSize);
}

QList<RowPart> FileStack::parts(const std::vector<BubbleLayout::AlbumTile> &rows, const QRectF &stack,
                                BubbleMedia *media, bool own)
{
    QList<RowPart> out;
    // toAlignedRect rounds outwards to whole pixels, so the part covers the painted area
    // completely.
    RowPart whole{RowPart::Kind::Text, QString::number(rows.size()) + u" files"_s, stack.toAlignedRect()};
    whole.key = u"file-stack"_s;
    out.append(whole);
    for (const BubbleLayout::AlbumTile &row : rows) {
        // Each row's text is followed at once by its own buttons, so the list runs from top to
        // bottom as it is read. The message id in the key tells apart rows whose files have the
        // same name.
        RowPart line{RowPart::Kind::Text, rowText(row, own), row.rect.toAlignedRect()};
        line.key = u"file-row-"_s + row.message->id;
        out.append(line);
        out.append(ContentPainter::buttons(row.message, row.content, row.rect, media));
    }
    return out;
}
