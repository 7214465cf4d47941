/*
 * Measures and paints the rows of the log list from the model's roles, keeping no state of its
 * own. buttonRect serves the painting, the list's mouse handling and the parts given by rowParts,
 * so the drawn button and the clickable one agree. sizeHint must reserve the heights that paint
 * then fills.
 */
#include "features/groups/RecentActionsDelegate.h"

#include "features/search/RowPaint.h"
#include "models/RecentActionsModel.h"
#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace RecentActionsPaint {

using Model = RecentActionsModel;

constexpr int kPad = 16;
// With an error this is added to the footer's height, to the button's top and to the running top
// in paint; the three must move together.
constexpr int kErrorLine = 24;
// 12 above, 40 for the button or the note, and 12 below.
constexpr int kFooterHeight = 64;

bool isFooter(const QModelIndex &index)
{
    return Model::Kind(index.data(Model::KindRole).toInt()) == Model::Kind::Footer;
}

bool hasError(const QModelIndex &index)
{
    return !index.data(Model::FooterErrorRole).toString().isEmpty();
}

} // namespace RecentActionsPaint

using namespace RecentActionsPaint;

// An empty result contains no point, so a caller can test a click without first asking whether
// there is a button. For a footer with an error at (0, 100) and 400 wide, the top is 100 + 12 + 24
// = 136 and the left is 199 - 80 = 119.
QRect RecentActionsDelegate::buttonRect(const QModelIndex &index, const QRect &row)
{
    if (!isFooter(index) || !index.data(Model::HasOlderRole).toBool())
        return {};
    const int top = row.top() + 12 + (hasError(index) ? kErrorLine : 0);
    const int width = 160;
    return QRect(row.center().x() - width / 2, top, width, 40);
}

QSize RecentActionsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (isFooter(index))
        return {option.rect.width(), kFooterHeight + (hasError(index) ? kErrorLine : 0)};
    return {option.rect.width(),
            index.data(Model::DetailRole).toString().isEmpty() ? kRowHeight : kDetailRowHeight};
}

void RecentActionsDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (isFooter(index)) {
        int top = rect.top() + 12;
        if (hasError(index)) {
            p->setFont(AppTheme::font(13));
            p->setPen(c.danger);
            // The text box is 4 pixels lower in height than the space it takes, which leaves a gap
            // above the button.
            const QRect line(rect.left() + kPad, top, rect.width() - 2 * kPad, kErrorLine - 4);
            p->drawText(line, Qt::AlignCenter,
                        p->fontMetrics().elidedText(index.data(Model::FooterErrorRole).toString(),
                                                    Qt::ElideRight, line.width()));
            top += kErrorLine;
        }
        const QRect button = buttonRect(index, rect);
        if (button.isNull()) {
            p->setFont(AppTheme::font(12));
            p->setPen(c.textMuted);
            p->drawText(QRect(rect.left(), top, rect.width(), 40), Qt::AlignCenter,
                        index.data(Qt::DisplayRole).toString());
        } else {
            const bool loading = index.data(Model::LoadingOlderRole).toBool();
            QColor edge = loading ? c.textMuted : c.accent;
            p->setPen(QPen(edge, 1));
            p->setBrush(Qt::NoBrush);
            // Half a pixel inwards puts the 1-pixel outline on pixel centres, so antialiasing does
            // not spread it over two. A radius of 20 on a height of 40 gives fully round ends.
            p->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
            if (option.state & QStyle::State_HasFocus) {
                p->setPen(QPen(c.accent, 2));
                p->drawRoundedRect(QRectF(button).adjusted(-2, -2, 2, 2), 22, 22);
            }
            p->setFont(AppTheme::font(14, QFont::Medium));
            p->setPen(edge);
            p->drawText(button, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        }
        // The footer leaves early and needs its own restore to balance the save above.
        p->restore();
        return;
    }
    RowPaint::hoverShade(p, option);
    const QString detail = index.data(Model::DetailRole).toString();
    const int width = rect.width() - 2 * kPad;
    int y = rect.top() + 10;
    p->setFont(AppTheme::font(15, QFont::DemiBold));
    p->setPen(c.text);
    // Metrics belong to the painter's current font, so the font is set before a height is read.
    const int line = p->fontMetrics().height();
    PaintedLine::draw(p, QRect(rect.left() + kPad, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Model::HeadlineRole).toString());
    y += line + 2;
    if (!detail.isEmpty()) {
        p->setFont(AppTheme::font(14));
        p->setPen(c.text);
        const int h = p->fontMetrics().height();
        PaintedLine::draw(p, QRect(rect.left() + kPad, y, width, h), Qt::AlignLeft | Qt::AlignVCenter,
                          detail);
        y += h + 2;
    }
    p->setFont(AppTheme::font(13));
    p->setPen(c.textMuted);
    PaintedLine::draw(p, QRect(rect.left() + kPad, y, width, p->fontMetrics().height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(Model::TimeRole).toString(),
                      Qt::ElideNone);
    p->setPen(c.divider);
    // QRect::bottom is top + height - 1, the row's own last pixel line, so the divider stays out
    // of the next row.
    p->drawLine(rect.left() + kPad, rect.bottom(), rect.right() - kPad, rect.bottom());
    p->restore();
}

QList<RowPart> RecentActionsDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    if (!isFooter(index))
        return {};
    QList<RowPart> parts;
    if (hasError(index))
        parts.append({RowPart::Kind::Text, index.data(Model::FooterErrorRole).toString(), rowRect});
    const QRect button = buttonRect(index, rowRect);
    // The last value is false while an older page loads, in step with the muted button in paint.
    if (!button.isNull())
        parts.append({RowPart::Kind::Button, index.data(Qt::DisplayRole).toString(), button,
                      !index.data(Model::LoadingOlderRole).toBool()});
    return parts;
}
