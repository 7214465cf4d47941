/*
 * Sizes and paints the tiles of the source grid. fit() turns the grid's width into a column count,
 * a cell size and a tile size, at construction and again when the grid is resized or restyled.
 * tileRect() then finds a tile from its cell and row number; paint() and rowParts() both go
 * through it, so the drawn tile and the reported one coincide.
 */
#include "features/calls/ScreenSourceDelegate.h"

#include "services/calls/ScreenSources.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

#include <cmath>

namespace {

constexpr int kNameGap = 4;

QFont nameFont()
{
    return AppTheme::font(13);
}

} // namespace

ScreenSourceDelegate::ScreenSourceDelegate(QListView *grid) : QStyledItemDelegate(grid), m_grid(grid)
{
    // The gaps are already part of the cell size, so any spacing added by the view would break the
    // column count.
    grid->setSpacing(0);
    grid->installEventFilter(this);
    fit();
}

// Watches without consuming: the event still goes on to the grid, which by then has the new cell
// size.
bool ScreenSourceDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange))
        fit();
    return QStyledItemDelegate::eventFilter(watched, event);
}

void ScreenSourceDelegate::fit()
{
    // The view keeps room for its vertical scroll bar whether or not it
    // shows (unless the style lays the bar over the items), and wraps a
    // row once a cell would reach its last pixel.
    QScrollBar *bar = m_grid->verticalScrollBar();
    const QStyle *style = m_grid->style();
    int width = m_grid->maximumViewportSize().width() - 1;
    if (m_grid->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        !style->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar))
        width -= style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
    // A floor of 90 keeps the tile size positive while the grid has little or no width.
    width = std::max(width, kMaxColumn / 2);
    // Solves n * 180 + (n - 1) * 12 >= width for the smallest n. A width of 540 gives 552 / 192 =
    // 2.875, so 3 columns.
    m_columns = int(std::ceil(qreal(width + kGap) / (kMaxColumn + kGap)));
    const int cellWidth = width / m_columns;
    // For 540 in 3 columns the cells are 180 wide and the tiles (540 - 24) / 3 = 172, about 143.3
    // high; the cell height is then 144 + 12 = 156.
    const qreal tileWidth = (qreal(cellWidth * m_columns) - (m_columns - 1) * kGap) / m_columns;
    m_tile = {tileWidth, tileWidth / kAspect};
    m_cell = {cellWidth, int(std::ceil(m_tile.height())) + kGap};
    // Setting the grid size makes the view lay out again, so an unchanged size is not set.
    if (m_grid->gridSize() != m_cell)
        m_grid->setGridSize(m_cell);
}

// Relies on the view filling rows with exactly m_columns cells. With 180-pixel cells and 172-pixel
// tiles, columns 0, 1 and 2 shift by 0, 4 and 8, so the last tile ends at 360 + 8 + 172 = 540.
QRectF ScreenSourceDelegate::tileRect(const QRect &cell, int row) const
{
    const int column = row % m_columns;
    const qreal shift = column * (m_tile.width() + kGap) - column * m_cell.width();
    return {QPointF(cell.left() + shift, cell.top()), m_tile};
}

void ScreenSourceDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect(option.rect, index.row());
    const qreal nameHeight = QFontMetricsF(nameFont()).height();
    // The half-pixel inset centres a one-pixel border on the pixel grid, which keeps it crisp.
    const QRectF box = QRectF(tile.left(), tile.top(), tile.width(), tile.height() - kNameGap - nameHeight)
                           .adjusted(0.5, 0.5, -0.5, -0.5);
    const bool selected = option.state & (QStyle::State_Selected | QStyle::State_HasFocus);
    painter->setPen(QPen(selected ? colors().accent : colors().divider, selected ? 2 : 1));
    painter->setBrush(colors().surface);
    painter->drawRoundedRect(box, 10, 10);
    const QImage thumbnail = index.data(ThumbnailRole).value<QImage>();
    if (!thumbnail.isNull()) {
        QPainterPath clip;
        clip.addRoundedRect(box.adjusted(4, 4, -4, -4), 6, 6);
        painter->setClipPath(clip);
        // Fits the picture whole inside the 4-pixel inset on each side, hence 8 off both
        // dimensions; a smaller picture is enlarged.
        const QSizeF fitted = QSizeF(thumbnail.size()).scaled(box.size() - QSizeF(8, 8), Qt::KeepAspectRatio);
        QRectF place(QPointF(), fitted);
        place.moveCenter(box.center());
        painter->drawImage(place, thumbnail);
        // The clip has to go before the name is drawn, as the name lies outside the box.
        painter->setClipping(false);
    } else {
        const bool window = index.data(KindRole).toInt() == int(ScreenSource::Kind::Window);
        QRectF icon(0, 0, 40, 40);
        icon.moveCenter(box.center());
        Icons::paint(painter, icon, window ? QStringLiteral("window") : QStringLiteral("monitor"),
                     colors().textMuted);
    }
    painter->setPen(colors().text);
    painter->setFont(nameFont());
    const QRectF nameBox(tile.left(), tile.bottom() - nameHeight, tile.width(), nameHeight);
    const QString name =
        QFontMetricsF(nameFont())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameBox.width());
    painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->restore();
}

QSize ScreenSourceDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_cell;
}

QList<RowPart> ScreenSourceDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    RowPart tile;
    tile.name = index.data(Qt::DisplayRole).toString();
    // Rounded outwards, so the whole-pixel rectangle covers the fractional tile.
    tile.rect = tileRect(QRect(rowRect.topLeft(), m_cell), index.row()).toAlignedRect();
    // Keyed by id rather than row, so the key stays with the source if the order changes.
    tile.key = QStringLiteral("screen-source-") + index.data(IdRole).toString();
    return {tile};
}
