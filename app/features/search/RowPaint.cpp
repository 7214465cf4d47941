/*
 * Draws the shared pieces of a painted row straight onto the painter, placing them from the
 * rectangle they are given. pill() takes its box from pillBox(), and the left edge it answers
 * bounds the text drawn beside it. pill() and twoLines() leave the pen and font changed, so a
 * caller that needs the old ones has to save and restore the painter.
 */
#include "features/search/RowPaint.h"

#include "widgets/avatar/RowPictures.h"
#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QToolTip>

namespace RowPaint {

void avatar(QPainter *p, const QRect &rect, const AvatarSpec &look, qreal radius)
{
    // QRect::center() rounds down for an even height, hence the added 1: in a row 62 high from 0
    // it answers 30, and a radius of 22 gives a box from 9 to 53, with 9 pixels free above and
    // below.
    const QRectF box(rect.left() + kPad, rect.center().y() - radius + 1, radius * 2, radius * 2);
    QImage photo;
    if (look.photoUrl)
        photo =
            RowPictures::peek(p, rect, *look.photoUrl, int(radius * 2 * p->device()->devicePixelRatioF()));
    paintAvatar(p, box, look, photo);
}

QRectF pillBox(const QRect &rect, const QString &label)
{
    // Leaves 12 pixels on each side of the label; the font must match the one pill() draws with.
    const int width = QFontMetrics(AppTheme::font(13, QFont::DemiBold)).horizontalAdvance(label) + 24;
    return {qreal(rect.right() - kPad - width), rect.center().y() - 14.0, qreal(width), 28};
}

int pill(QPainter *p, const QRect &rect, const QString &label, const AppColors &c)
{
    const QFont font = AppTheme::font(13, QFont::DemiBold);
    const QRectF box = pillBox(rect, label);
    p->setPen(Qt::NoPen);
    QColor fill = c.accent;
    fill.setAlphaF(0.12);
    p->setBrush(fill);
    p->drawRoundedRect(box, 14, 14);
    p->setPen(c.accent);
    p->setFont(font);
    p->drawText(box, Qt::AlignCenter, label);
    return int(box.left());
}

void twoLines(QPainter *p, const QRect &text, const QString &title, const QString &subtitle,
              const AppColors &c, const std::optional<QColor> &subtitleColor)
{
    const QFont titleFont = AppTheme::font(15, QFont::DemiBold);
    p->setFont(titleFont);
    p->setPen(c.text);
    const int titleHeight = QFontMetrics(titleFont).height();
    const QFont subFont = AppTheme::font(13);
    const int subHeight = subtitle.isEmpty() ? 0 : QFontMetrics(subFont).height() + 2;
    // Title, gap and second line are centred as one block: heights of 20 and 16 make 38, so a
    // centre at 30 puts the title at 11 and the second line at 33.
    int top = text.center().y() - (titleHeight + subHeight) / 2;
    PaintedLine::draw(p, QRect(text.left(), top, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
    if (subtitle.isEmpty())
        return;
    top += titleHeight + 2;
    p->setFont(subFont);
    p->setPen(subtitleColor.value_or(c.textMuted));
    PaintedLine::draw(p, QRect(text.left(), top, text.width(), subHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      subtitle);
}

void hoverShade(QPainter *p, const QStyleOptionViewItem &option, std::optional<QRect> area)
{
    if (!(option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)))
        return;
    QColor shade = colors().text;
    // Focus wins over hover when both are set.
    shade.setAlphaF(option.state & QStyle::State_HasFocus ? 0.08 : 0.05);
    p->fillRect(area.value_or(option.rect), shade);
}

bool buttonTip(QHelpEvent *event, QAbstractItemView *view, const QRect &area, const QString &text)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !area.contains(event->pos()))
        return false;
    // The area has to be in viewport coordinates: the tip is tied to the viewport and hides once
    // the pointer leaves that area.
    QToolTip::showText(event->globalPos(), text, view->viewport(), area);
    return true;
}

} // namespace RowPaint
