/*
 * Measures, paints and hit-tests support chat messages as bubbles, staff on the left with a label
 * and other messages on the right. All three jobs share bodyWidth and layOut, so text wraps the
 * same way when a row's height is computed, when it is drawn and when a point is turned into a
 * text position. The vertical steps are written out separately in sizeHint, bodyBox and paint and
 * must be changed together. The selection is held here and only affects painting.
 */
#include "features/settings/SupportBubbleDelegate.h"

#include "models/SupportMessagesModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>

#include <cmath>

namespace {

// Pixel measures. The maximum includes the bubble's side padding, and the gap is split evenly
// above and below each bubble.
constexpr int kBubbleMax = 320;
constexpr int kListPad = 12;
constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kGap = 4;
constexpr int kRadius = 12;
const QString kStaffLabel = QStringLiteral("Kestrano Support");

// Fonts come from one function each, because measuring with one font and painting with another
// would clip or misplace the text.
QFont labelFont()
{
    return AppTheme::font(12, QFont::DemiBold);
}
QFont bodyFont()
{
    return AppTheme::font(15);
}
QFont timeFont()
{
    return AppTheme::font(11);
}

// The viewport is preferred because the option's rectangle need not hold the final row width while
// sizes are being asked for.
int rowWidthOf(const QStyleOptionViewItem &option)
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

} // namespace

SupportBubbleDelegate::SupportBubbleDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
}

// Width at which text wraps. A 500 wide row gives min(320, 476) − 24 = 296, and a 200 wide one
// gives 176 − 24 = 152. A 60 wide row would leave 12, so the floor of 40 applies.
int SupportBubbleDelegate::bodyWidth(int rowWidth)
{
    return std::max(40, std::min(kBubbleMax, rowWidth - 2 * kListPad) - 2 * kPadX);
}

QRect SupportBubbleDelegate::bodyRect(const QString &body, int width)
{
    QTextLayout layout(body, bodyFont());
    return layOut(layout, width);
}

// Stacks the lines from y = 0 and returns the space they really use, which may be narrower than
// the width given. The layout stays filled, so the caller can draw it or query its lines.
QRect SupportBubbleDelegate::layOut(QTextLayout &layout, int width)
{
    // Words wrap; a word longer than the bubble breaks where it must.
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    qreal height = 0;
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up, so a fractional width or height never cuts off the last pixel.
    return {0, 0, int(std::ceil(widest)), int(std::ceil(height))};
}

QSize SupportBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = rowWidthOf(option);
    // Sizes are cached by message id and width, so resizing the view measures again while
    // scrolling does not.
    const QString key =
        index.data(SupportMessagesModel::IdRole).toString() + QLatin1Char('@') + QString::number(width);
    if (const auto it = m_sizes.constFind(key); it != m_sizes.cend())
        return *it;
    const bool staff = index.data(SupportMessagesModel::FromStaffRole).toBool();
    // Padding, body, a gap of 2, time, padding and the outer gap: a body of 36 and a time of 14
    // give 8 + 36 + 2 + 14 + 8 + 4 = 72. Staff rows add the label's height and 2 more.
    int height = kPadY + bodyRect(index.data(Qt::DisplayRole).toString(), bodyWidth(width)).height() + 2 +
                 QFontMetrics(timeFont()).height() + kPadY + kGap;
    if (staff)
        height += QFontMetrics(labelFont()).height() + 2;
    const QSize size(1, height); // as wide as the view
    m_sizes.insert(key, size);
    return size;
}

QRect SupportBubbleDelegate::bubbleRect(const QRect &row, const QModelIndex &index)
{
    const bool staff = index.data(SupportMessagesModel::FromStaffRole).toBool();
    const QString body = index.data(Qt::DisplayRole).toString();
    const QString time = index.data(SupportMessagesModel::TimeRole).toString();
    const int inner = bodyWidth(row.width());
    // The bubble shrinks to its widest part, so a short message still has room for its time and,
    // from staff, for the label.
    int contentWidth =
        std::max(bodyRect(body, inner).width(), QFontMetrics(timeFont()).horizontalAdvance(time));
    if (staff)
        contentWidth = std::max(contentWidth, QFontMetrics(labelFont()).horizontalAdvance(kStaffLabel));
    const int width = std::min(inner, contentWidth) + 2 * kPadX;
    // QRect::right() is one less than the true edge, hence the + 1. In a 400 wide row starting at
    // 0, a 124 wide bubble begins at 400 − 12 − 124 = 264.
    const int left = staff ? row.left() + kListPad : row.right() + 1 - kListPad - width;
    return {left, row.top() + kGap / 2, width, row.height() - kGap};
}

QRect SupportBubbleDelegate::bodyBox(const QRect &row, const QModelIndex &index)
{
    const QRect bubble = bubbleRect(row, index);
    int top = bubble.top() + kPadY;
    if (index.data(SupportMessagesModel::FromStaffRole).toBool())
        top += QFontMetrics(labelFont()).height() + 2;
    // The full wrapping width, not the shrunken bubble's, because positionAt lays the text out
    // again with it and must get the same line breaks.
    const int width = bodyWidth(row.width());
    return {bubble.left() + kPadX, top, width,
            bodyRect(index.data(Qt::DisplayRole).toString(), width).height()};
}

// Turns a point into a cursor position in the body. Points above the text give 0 and points below
// it give the end, so a drag that leaves the body still selects up to its edge.
int SupportBubbleDelegate::positionAt(const QRect &row, const QModelIndex &index, QPoint point)
{
    const QRect box = bodyBox(row, index);
    const QString body = index.data(Qt::DisplayRole).toString();
    if (point.y() < box.top())
        return 0;
    if (point.y() > box.bottom())
        return int(body.size());
    QTextLayout layout(body, bodyFont());
    layOut(layout, box.width());
    const qreal y = point.y() - box.top();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (y < line.y() + line.height() || i == layout.lineCount() - 1)
            return line.xToCursor(point.x() - box.left());
    }
    return 0;
}

// The ends may come in either order: a backward drag from 9 to 4 is stored as 4 to 9. The
// persistent index keeps following its message when rows are inserted above it.
void SupportBubbleDelegate::setSelection(const QPersistentModelIndex &index, int from, int to)
{
    m_selected = index;
    m_selectedFrom = std::min(from, to);
    m_selectedTo = std::max(from, to);
}

void SupportBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    const AppColors &c = colors();
    const bool staff = index.data(SupportMessagesModel::FromStaffRole).toBool();
    const QRect bubble = bubbleRect(option.rect, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = c.accent;
    fill.setAlphaF(0.15f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(staff ? c.surface : fill);
    painter->drawRoundedRect(bubble, kRadius, kRadius);
    if (option.state & QStyle::State_HasFocus) {
        // A 2 pixel pen spreads 1 pixel to each side of its path, so the outline is inset by 1 to
        // stay within the bubble.
        painter->setPen(QPen(c.accent, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(bubble.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

    const int textLeft = bubble.left() + kPadX;
    const int textWidth = bubble.width() - 2 * kPadX;
    int y = bubble.top() + kPadY;
    if (staff) {
        painter->setFont(labelFont());
        painter->setPen(c.accent);
        const int h = QFontMetrics(labelFont()).height();
        painter->drawText(QRect(textLeft, y, textWidth, h), Qt::AlignLeft | Qt::AlignVCenter, kStaffLabel);
        y += h + 2;
    }
    QTextLayout layout(index.data(Qt::DisplayRole).toString(), bodyFont());
    // Wrapped at the row's body width and not at textWidth, which may be smaller, so the line
    // breaks match those sizeHint counted.
    const int bodyHeight = layOut(layout, bodyWidth(option.rect.width())).height();
    painter->setPen(c.text);
    QList<QTextLayout::FormatRange> selected;
    // Equal ends mean nothing is selected. The range takes a start and a length, so 4 to 9 becomes
    // 4 and 5.
    if (m_selected.isValid() && m_selected == index && m_selectedTo > m_selectedFrom) {
        QColor shade = c.accent;
        shade.setAlphaF(0.35f);
        QTextCharFormat marked;
        marked.setBackground(shade);
        selected.append({m_selectedFrom, m_selectedTo - m_selectedFrom, marked});
    }
    layout.draw(painter, QPointF(textLeft, y), selected);
    y += bodyHeight + 2;
    painter->setFont(timeFont());
    painter->setPen(c.textMuted);
    painter->drawText(QRect(textLeft, y, textWidth, QFontMetrics(timeFont()).height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      index.data(SupportMessagesModel::TimeRole).toString());
    painter->restore();
}
