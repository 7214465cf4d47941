/*
 * Lays out and paints one comment as a column of author, wrapped text and time. layoutOf()
 * computes the rectangles and the total height in coordinates that start at the row's own corner;
 * sizeHint() takes the height from it and paint() the rectangles. Both have to work with the same
 * width, or the text would wrap into more lines than the row has room for.
 */
#include "features/channels/CommentRowDelegate.h"

#include "features/search/RowPaint.h"
#include "models/CommentsModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QListView>

namespace CommentRowParts {
constexpr int kCommentSide = 16;

// Measuring and painting both take the font from here, since italics can wrap differently from
// upright text.
QFont commentTextFont(bool gone)
{
    QFont font = AppTheme::font(15);
    font.setItalic(gone);
    return font;
}
} // namespace CommentRowParts

using namespace CommentRowParts;

CommentRowDelegate::CommentRowDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view)
{
}

CommentRowDelegate::Layout CommentRowDelegate::layoutOf(int width, const QModelIndex &index) const
{
    Layout layout;
    // The floor of 40 keeps a usable wrapping width when the list is very narrow or not laid out
    // yet. A width of 400 gives 368.
    const int inner = std::max(40, width - 2 * kCommentSide);
    int top = 10;
    if (index.data(CommentsModel::AuthorRole).isValid()) {
        layout.author =
            QRect(kCommentSide, top, inner, QFontMetrics(AppTheme::font(13, QFont::DemiBold)).height());
        top = layout.author.bottom() + 3;
    }
    const QFontMetrics text(commentTextFont(index.data(CommentsModel::GoneRole).toBool()));
    // The large height only serves as room to wrap in; the result is the height the text really
    // needs.
    const QRect bound = text.boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap,
                                          index.data(CommentsModel::TextRole).toString());
    // An empty text still gets the height of one line.
    layout.text = QRect(kCommentSide, top, inner, std::max(text.height(), bound.height()));
    top = layout.text.bottom() + 3;
    if (!index.data(CommentsModel::TimeRole).toString().isEmpty()) {
        layout.time = QRect(kCommentSide, top, inner, QFontMetrics(AppTheme::font(12)).height());
        top = layout.time.bottom() + 1;
    }
    // Without an author, a text 18 high and a time 15 high give 10 to 27, then 30 to 44, and a row
    // of 55.
    layout.height = top + 10;
    return layout;
}

QSize CommentRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The viewport's width is used and not the option's, so a height is right only for the list's
    // width at the time of asking.
    const int width = m_view->viewport()->width();
    return {width, layoutOf(width, index).height};
}

void CommentRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect rect = option.rect;
    const Layout layout = layoutOf(rect.width(), index);
    const bool gone = index.data(CommentsModel::GoneRole).toBool();
    p->save();
    RowPaint::hoverShade(p, option);
    // The shade above works in the list's coordinates; from here on drawing is relative to the
    // row, as layoutOf() expects, until restore() undoes the shift.
    p->translate(rect.topLeft());
    if (!layout.author.isNull()) {
        const QFont font = AppTheme::font(13, QFont::DemiBold);
        p->setFont(font);
        p->setPen(c.accent);
        p->drawText(layout.author, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(index.data(CommentsModel::AuthorRole).toString(),
                                                  Qt::ElideRight, layout.author.width()));
    }
    p->setFont(commentTextFont(gone));
    p->setPen(gone ? c.textMuted : c.text);
    p->drawText(layout.text, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                index.data(CommentsModel::TextRole).toString());
    if (!layout.time.isNull()) {
        p->setFont(AppTheme::font(12));
        p->setPen(c.textMuted);
        p->drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(CommentsModel::TimeRole).toString());
    }
    // Dividers stand between comments, none under the last.
    if (index.row() + 1 < index.model()->rowCount(index.parent()))
        p->fillRect(QRect(0, rect.height() - 1, rect.width(), 1), c.divider);
    p->restore();
}
