/*
 * Paints a file row in two passes: the standard item without its own tick box, then a separate box
 * at the right end, with checkRect() giving the edge that both passes work from.
 */
#include "features/attach/FileRowDelegate.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

namespace FileRowDelegateLocal {

constexpr int kTrailingInset = 12;

QStyle *styleOf(const QWidget *widget)
{
    return widget ? widget->style() : QApplication::style();
}

} // namespace FileRowDelegateLocal

using namespace FileRowDelegateLocal;

QRect FileRowDelegate::checkRect(const QRect &row, const QWidget *widget)
{
    QStyle *style = styleOf(widget);
    const QSize box(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget),
                    style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget));
    // QRect::right() is the last pixel inside the row, hence the + 1. For a row from x 0 to 399
    // and a box 16 wide, the left edge is 399 - 12 - 16 + 1 = 372, so the box ends at 387 and 12
    // pixels stay free.
    return QRect(QPoint(row.right() - kTrailingInset - box.width() + 1, row.center().y() - box.height() / 2),
                 box);
}

void FileRowDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The box is drawn at the trailing end instead.
    option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
}

void FileRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const QRect box = checkRect(option.rect, option.widget);
    QStyleOptionViewItem rest(option);
    // The name and its line are cut short of the box.
    rest.rect.setRight(box.left() - kTrailingInset);
    // The base class calls initStyleOption() from here, which is what drops the standard box.
    QStyledItemDelegate::paint(painter, rest, index);

    QStyleOptionViewItem check(option);
    check.rect = box;
    // The copied state may already carry one of these flags, so all three go first. A partial
    // check or missing data then draws as unticked.
    check.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
    check.state |=
        index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    styleOf(option.widget)
        ->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, option.widget);
}
