/*
 * Draws the rows of the sticker manager from a StickerPackListModel and tells others where the
 * remove button is. Painting, the tooltip and the part list take the button's place from
 * removeButton(), so what is drawn and what responds stay in step. Its only state is the pointer
 * to the model, which it doesn't own.
 */
#include "features/stickers/StickerPackRowDelegate.h"

#include "features/stickers/StickerPicture.h"
#include "models/StickerPackListModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolTip>

StickerPackRowDelegate::StickerPackRowDelegate(const StickerPackListModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

// QRect::right() is left + width - 1. In a 400 by 60 row at the origin the button starts at x =
// 399 - 48 = 351 and y = (60 - 40) / 2 = 10.
QRect StickerPackRowDelegate::removeButton(const QRect &row)
{
    return {row.right() - 48, row.top() + (row.height() - 40) / 2, 40, 40};
}

void StickerPackRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // The pack is looked up by row number in m_model, not through index, so the view must show
    // that model itself, with no sorting or filtering model in between. A row without a pack stays
    // blank.
    const StickerPack *pack = m_model->packAt(index.row());
    if (!pack)
        return;
    const AppColors &c = colors();
    // The painter is shared with the rest of the view, so the pen, brush and font set here are put
    // back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    // The rows stand on the section's surface: the pointer washes a row
    // lightly in the text colour, and a divider parts it from the one above.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        QColor wash = c.text;
        wash.setAlphaF(0.05f);
        painter->fillRect(row, wash);
    }
    if (index.row() > 0)
        painter->fillRect(QRect(row.left() + 16, row.top(), row.width() - 16, 1), c.divider);
    const QRectF picture(row.left() + 16, row.top() + (row.height() - 40) / 2.0, 40, 40);
    if (pack->stickers.isEmpty()) {
        Icons::paint(painter, picture.adjusted(6, 6, -6, -6), QStringLiteral("frames"), c.textMuted);
    } else {
        // An item view draws on its viewport, so that is the widget handed over when there is one.
        auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        StickerPicture::paint(painter, picture, pack->stickers.first().media,
                              view ? view->viewport() : const_cast<QWidget *>(option.widget));
    }
    const QRect remove = removeButton(row);
    // QRectF::right() is left + width, without the -1 of QRect. In a row 400 px wide the picture
    // ends at 56, the text starts at 70 and has 351 - 8 - 70 = 273 px.
    const int textLeft = int(picture.right()) + 14;
    const QRect text(textLeft, row.top(), remove.left() - 8 - textLeft, row.height());
    QFont title = AppTheme::font(15, QFont::Medium);
    painter->setFont(title);
    painter->setPen(c.text);
    const QFontMetrics titleMetrics(title);
    painter->drawText(QRect(text.left(), text.top() + 10, text.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(pack->title, Qt::ElideRight, text.width()));
    const QFont small = AppTheme::font(13);
    painter->setFont(small);
    painter->setPen(c.textMuted);
    const QFontMetrics smallMetrics(small);
    painter->drawText(
        QRect(text.left(), text.bottom() - 10 - smallMetrics.height(), text.width(), smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(StickerPackListModel::subtitleFor(*pack), Qt::ElideRight, text.width()));
    // A minus in a circle: the pack leaves the person's stickers, nothing is deleted.
    const QRectF ring = QRectF(remove).adjusted(8, 8, -8, -8);
    painter->setPen(QPen(c.danger, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    // The ring is 40 - 16 = 24 px wide, so the minus reaches 6 px to each side.
    const qreal half = ring.width() / 4;
    painter->setPen(QPen(c.danger, 2, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(ring.center() - QPointF(half, 0), ring.center() + QPointF(half, 0));
    painter->restore();
}

QSize StickerPackRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

QList<RowPart> StickerPackRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    RowPart remove;
    remove.name = removeLabel();
    remove.rect = removeButton(rowRect);
    // The key carries the pack's id, not its row number, so it stays with the pack when rows move.
    remove.key = QStringLiteral("manager-remove-") + index.data(StickerPackListModel::PackIdRole).toString();
    return {remove};
}

bool StickerPackRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && removeButton(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), removeLabel(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
