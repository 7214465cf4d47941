#include "features/settings/SupportBubbleDelegate.h"

#include "models/SupportMessagesModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>

#include <cmath>

namespace {

constexpr int kBubbleMax = 320;
constexpr int kListPad = 12;
constexpr int kPadX = 12;
constexpr int kPadY = 8;
constexpr int kGap = 4;
constexpr int kRadius = 12;
const QString kStaffLabel = QStringLiteral("Kestrano Support");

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

int SupportBubbleDelegate::bodyWidth(int rowWidth)
{
    return std::max(40, std::min(kBubbleMax, rowWidth - 2 * kListPad) - 2 * kPadX);
}

QRect SupportBubbleDelegate::bodyRect(const QString &body, int width)
{
    QTextLayout layout(body, bodyFont());
    return layOut(layout, width);
}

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
    return {0, 0, int(std::ceil(widest)), int(std::ceil(height))};
}

QSize SupportBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = rowWidthOf(option);
    const QString key =
        index.data(SupportMessagesModel::IdRole).toString() + QLatin1Char('@') + QString::number(width);
    if (const auto it = m_sizes.constFind(key); it != m_sizes.cend())
        return *it;
    const bool staff = index.data(SupportMessagesModel::FromStaffRole).toBool();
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
    int contentWidth =
        std::max(bodyRect(body, inner).width(), QFontMetrics(timeFont()).horizontalAdvance(time));
    if (staff)
        contentWidth = std::max(contentWidth, QFontMetrics(labelFont()).horizontalAdvance(kStaffLabel));
    const int width = std::min(inner, contentWidth) + 2 * kPadX;
    const int left = staff ? row.left() + kListPad : row.right() + 1 - kListPad - width;
    return {left, row.top() + kGap / 2, width, row.height() - kGap};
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
    const int bodyHeight = layOut(layout, bodyWidth(option.rect.width())).height();
    painter->setPen(c.text);
    layout.draw(painter, QPointF(textLeft, y));
    y += bodyHeight + 2;
    painter->setFont(timeFont());
    painter->setPen(c.textMuted);
    painter->drawText(QRect(textLeft, y, textWidth, QFontMetrics(timeFont()).height()),
                      Qt::AlignRight | Qt::AlignVCenter,
                      index.data(SupportMessagesModel::TimeRole).toString());
    painter->restore();
}
