/*
 * Draws a scrolling grid of stickers and turns pointer input over it into signals. The model
 * splits sections into title rows and sticker rows; the delegate paints a row cell by cell, and
 * the view finds the cell under a point from the same cellRect and columnOf, so painting and
 * hit-testing stay in step. The hovered cell is held as a row and a sticker index, which columnOf
 * turns into a painted column. The viewport's width goes through fitCells into the model, which
 * lays out the cells. A timer turns the spinners of pending cells while the view is visible.
 */
#include "features/stickers/StickerGridView.h"

#include "AppScope.h"
#include "features/stickers/StickerPicture.h"
#include "services/media/HoverPicture.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QCursor>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <utility>

#include <algorithm>

namespace StickerGridLocal {

constexpr int kPadding = 4;
// How long, in milliseconds, a left press must be held before it opens the sticker's menu instead
// of counting as a tap.
constexpr int kLongPressMs = 500;
constexpr int kSpinnerSide = 28;

} // namespace StickerGridLocal

StickerGridDelegate::StickerGridDelegate(StickerGridView *view) : QStyledItemDelegate(view), m_view(view)
{
}

// A title row is drawn and returned from early; a sticker row is painted from left to right as the
// add cell, the stickers and then the spinners of pending cells. The painter is shared with the
// other rows, so both paths must restore what was saved at the top.
void StickerGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const StickerGridModel *model = m_view->gridModel();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (model->kind(index.row()) == StickerGridModel::RowKind::Header) {
        painter->setFont(AppTheme::font(13, QFont::DemiBold));
        painter->setPen(colors().textMuted);
        const QRect text = option.rect.adjusted(12, 0, -12, 0);
        // The title is cut to the room between the two 12 px margins: a 300 px row leaves 276 px
        // before the ellipsis sets in.
        const QString title = painter->fontMetrics().elidedText(
            index.data(StickerGridModel::TitleRole).toString(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
        return;
    }
    if (model->addCellAt(index.row()))
        paintAddCell(painter, m_view->cellRect(option.rect, 0));
    const QList<Sticker> stickers = model->stickersAt(index.row());
    const auto [hotRow, hotColumn] = m_view->hovered();
    for (int column = 0; column < stickers.size(); ++column) {
        // The loop counts stickers, not painted columns. In a row with an add cell, columnOf moves
        // sticker 0 to column 1.
        const QRect cell = m_view->cellRect(option.rect, m_view->columnOf(index.row(), column));
        if (hotRow == index.row() && hotColumn == column) {
            QColor highlight = colors().textMuted;
            highlight.setAlphaF(0.14f);
            painter->setPen(Qt::NoPen);
            painter->setBrush(highlight);
            painter->drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QRect inner = cell.adjusted(StickerGridLocal::kPadding, StickerGridLocal::kPadding,
                                          -StickerGridLocal::kPadding, -StickerGridLocal::kPadding);
        // The picture gets a centred square as wide as the shorter inner side: an 80 px cell loses
        // 4 px at each edge and leaves 72.
        const int side = std::min(inner.width(), inner.height());
        const QRectF box(QPointF(inner.center()) - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
        const bool hot = hotRow == index.row() && hotColumn == column;
        // Just the cell under the pointer is given the view's one HoverPicture; the rest pass
        // null, so a single player serves the whole grid.
        StickerPicture::paint(painter, box, stickers.at(column).media, m_view->viewport(),
                              hot ? m_view->hoverPicture() : nullptr);
    }
    const int pending = model->pendingAt(index.row());
    // Pending cells go on where the stickers end: with 3 stickers and 2 pending, the loop runs
    // over 3 and 4.
    for (int column = int(stickers.size()); column < stickers.size() + pending; ++column) {
        const QRectF cell = m_view->cellRect(option.rect, m_view->columnOf(index.row(), column));
        // A spinner is 28 px wide but takes at most half the cell: a 72 px cell gets 28, a 40 px
        // cell gets 20.
        const qreal side = std::min<qreal>(StickerGridLocal::kSpinnerSide, cell.width() / 2);
        ProgressIndicator::paintSpinner(
            *painter, QRectF(cell.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
            colors().accent, m_view->spinnerPhase());
    }
    painter->restore();
}

QSize StickerGridDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The model decides the row heights. viewportSizeHint adds up the same role, so the rows and
    // the height the view asks for agree.
    return index.data(Qt::SizeHintRole).toSize();
}

bool StickerGridDelegate::rowIsHeading(const QModelIndex &index) const
{
    return m_view->gridModel()->kind(index.row()) == StickerGridModel::RowKind::Header;
}

// Lists the parts in the order paint draws them and with the same rectangles, so assistive tools
// meet what is on screen. A change to the cell layout in one of the two has to be made in the
// other.
QList<RowPart> StickerGridDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    QList<RowPart> parts;
    if (m_view->gridModel()->addCellAt(index.row())) {
        RowPart add;
        add.name = StickerGridView::addName();
        add.rect = m_view->cellRect(rowRect, 0);
        // An add cell that cannot be pressed is still listed, but disabled, to match its faded
        // look.
        add.enabled = m_view->addEnabled();
        add.key = StickerGridView::addKey();
        parts.append(std::move(add));
    }
    const QList<Sticker> stickers = m_view->gridModel()->stickersAt(index.row());
    for (int column = 0; column < stickers.size(); ++column) {
        RowPart tile;
        tile.name = tileName(stickers.at(column));
        tile.rect = m_view->cellRect(rowRect, m_view->columnOf(index.row(), column));
        tile.enabled = m_view->tapsEnabled();
        tile.key = m_view->gridModel()->cellKey(index.row(), column);
        parts.append(std::move(tile));
    }
    const int pending = m_view->gridModel()->pendingAt(index.row());
    for (int column = int(stickers.size()); column < stickers.size() + pending; ++column) {
        RowPart progress;
        // A pending cell is text rather than a button, as there is no sticker behind it to press
        // yet.
        progress.kind = RowPart::Kind::Text;
        progress.name = StickerGridView::pendingName();
        progress.rect = m_view->cellRect(rowRect, m_view->columnOf(index.row(), column));
        parts.append(std::move(progress));
    }
    return parts;
}

void StickerGridDelegate::paintAddCell(QPainter *painter, const QRect &cell) const
{
    const AppColors &c = colors();
    painter->save();
    // A full pack takes no more: the cell stays in place, faded.
    painter->setOpacity(m_view->addEnabled() ? 1.0 : 0.4);
    // The extra half pixel puts the 1 px outline on pixel centres, which keeps it sharp under
    // antialiasing.
    const QRectF box =
        QRectF(cell).adjusted(StickerGridLocal::kPadding + 0.5, StickerGridLocal::kPadding + 0.5,
                              -StickerGridLocal::kPadding - 0.5, -StickerGridLocal::kPadding - 0.5);
    painter->setPen(QPen(c.divider, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(box, 12, 12);
    const QFont font = AppTheme::font(13, QFont::DemiBold);
    const int lineHeight = QFontMetrics(font).height();
    // Icon, a 4 px gap and the label are centred as one block. In an 80 px cell the box is 71 px
    // high, so the icon gets 23 px; with a 17 px line the block is 44 px high and starts 22 px
    // above the centre.
    const int iconSide = std::min(24, int(box.height() / 3));
    const qreal top = box.center().y() - (iconSide + 4 + lineHeight) / 2.0;
    const QRect icon(int(box.center().x() - iconSide / 2.0), int(top), iconSide, iconSide);
    Icons::icon(QStringLiteral("plus"), c.accent).paint(painter, icon);
    painter->setFont(font);
    painter->setPen(c.accent);
    painter->drawText(QRectF(box.left(), top + iconSide + 4, box.width(), lineHeight), Qt::AlignCenter,
                      QStringLiteral("Add"));
    painter->restore();
}

QString StickerGridDelegate::tileName(const Sticker &sticker)
{
    return sticker.emoji ? *sticker.emoji + QStringLiteral(" sticker") : QStringLiteral("Sticker");
}

StickerGridView::StickerGridView(QWidget *parent)
    : QListView(parent), m_model(new StickerGridModel(this)), m_playing(new HoverPicture(this)),
      m_spinner(new QTimer(this))
{
    m_spinner->setInterval(ProgressIndicator::kFrameMs);
    connect(m_spinner, &QTimer::timeout, this, &StickerGridView::turnSpinners);
    // A reset can change both the pending cells and the number of rows, so it rechecks the spinner
    // timer and has layouts ask for the size hint again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &StickerGridView::followPending);
    connect(m_model, &QAbstractItemModel::modelReset, this, &QWidget::updateGeometry);
    // Only the sticker under the pointer plays; its cell alone repaints.
    connect(m_playing, &HoverPicture::frameChanged, this, [this] {
        const auto [row, column] = m_hovered;
        if (row >= 0)
            viewport()->update(cellRect(visualRect(m_model->index(row)), column));
    });
    setModel(m_model);
    setItemDelegate(new StickerGridDelegate(this));
    PaintedRows::attach(this);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // jumpTo sets the scroll bar to pixel offsets; with scrolling per item the same value would
    // count rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, move events arrive only while a button is held, and the highlight would
    // not follow the pointer.
    setMouseTracking(true);
    // Titles and sticker rows can differ in height, so the view has to ask for the size of each
    // row.
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Stickers"));
}

void StickerGridView::setMaxCell(int side)
{
    m_maxCell = side;
    fitCells();
}

void StickerGridView::setSpacing(int spacing)
{
    // A negative spacing counts as none; otherwise the cells would overlap.
    m_spacing = std::max(0, spacing);
    fitCells();
}

// Runs again after each resize and each change of the spacing or the largest cell. With a 320 px
// viewport and 8 px spacing the model gets 328; four strides of 82 then give cells of 74, and the
// last one ends at 3 × 82 + 74 = 320. A largest cell of 0 is passed on without the spacing, so it
// still means no limit.
void StickerGridView::fitCells()
{
    // The model lays out strides: a cell with the room after it. The last
    // column's room falls past the edge, so the width gains one room.
    m_model->setWidth(viewport()->width() + m_spacing, m_maxCell > 0 ? m_maxCell + m_spacing : 0);
}

int StickerGridView::cellSide() const
{
    // The model's side is a stride, spacing included. The floor of 1 keeps the cell from vanishing
    // when the spacing is as large as the stride.
    return std::max(1, m_model->cellSide() - m_spacing);
}

void StickerGridView::setAddEnabled(bool enabled)
{
    if (enabled == m_addEnabled)
        return;
    m_addEnabled = enabled;
    viewport()->update();
}

QString StickerGridView::addName()
{
    return QStringLiteral("Add stickers");
}

QString StickerGridView::addKey()
{
    return QStringLiteral("sticker-add");
}

int StickerGridView::columnOf(int row, int index) const
{
    return index + (m_model->addCellAt(row) ? 1 : 0);
}

QRect StickerGridView::cellRect(const QRect &row, int column) const
{
    // Columns step by the stride while the cell is only cellSide wide, which leaves the spacing
    // outside it: a stride of 80 with a spacing of 8 puts column 2 at 160 to 231.
    return {row.left() + column * m_model->cellSide(), row.top(), cellSide(), cellSide()};
}

// Gives the row and the index of the sticker within it, or {-1, -1} over a title, the add cell, a
// pending cell or the room between cells.
std::pair<int, int> StickerGridView::cellIndexAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || m_model->kind(index.row()) != StickerGridModel::RowKind::Stickers)
        return {-1, -1};
    const QRect row = visualRect(index);
    // Dividing by the stride gives the painted column, and columnOf(row, 0) takes off the add
    // cell. With a stride of 80 and an add cell, x = 170 falls in painted column 2, which is
    // sticker 1. With 8 px spacing x = 235 also falls in column 2, but that cell ends at 231, so
    // the contains check below turns it down.
    const int column = (point.x() - row.left()) / std::max(1, m_model->cellSide()) - columnOf(index.row(), 0);
    if (column < 0 || column >= m_model->stickersAt(index.row()).size() ||
        !cellRect(row, columnOf(index.row(), column)).contains(point))
        return {-1, -1};
    return {index.row(), column};
}

bool StickerGridView::addCellAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() && m_model->addCellAt(index.row()) &&
           cellRect(visualRect(index), 0).contains(point);
}

std::optional<Sticker> StickerGridView::stickerAt(const QPoint &point) const
{
    const auto [row, column] = cellIndexAt(point);
    if (row < 0)
        return std::nullopt;
    return m_model->stickersAt(row).at(column);
}

// Searches from the top and returns the first match, so a sticker that stands in several sections
// gives its topmost cell. The rectangle is not clipped and can lie outside the viewport when its
// row is scrolled away.
QRect StickerGridView::cellOf(const QString &stickerId) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QList<Sticker> stickers = m_model->stickersAt(row);
        for (int column = 0; column < stickers.size(); ++column) {
            if (stickers.at(column).id == stickerId)
                return cellRect(visualRect(m_model->index(row)), columnOf(row, column));
        }
    }
    return {};
}

void StickerGridView::jumpTo(const QString &sectionKey)
{
    const QMap<QString, int> offsets =
        StickerGridModel::sectionOffsets(m_model->sections(), m_model->cellSide() * m_model->columns());
    // An unknown section or a hidden grid leaves the scroll position as it is.
    if (!offsets.contains(sectionKey) || !isVisible())
        return;
    QScrollBar *bar = verticalScrollBar();
    // A section near the end can start further down than the bar can go. The clamp makes the end
    // of the range the target, so the animation does not run on against it.
    const int target = std::clamp(offsets.value(sectionKey), bar->minimum(), bar->maximum());
    // With motion turned down, here or on the desktop, the grid is simply there.
    if (SkeletonList::animationsDisabled() ||
        ScreenConfig::reduceMotion(AppScope::serviceOf(this, &AppScope::settings))) {
        bar->setValue(target);
        return;
    }
    // No start value is set, so the animation begins at the bar's current position. It deletes
    // itself once it stops.
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(250);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize StickerGridView::viewportSizeHint() const
{
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += m_model->index(row).data(Qt::SizeHintRole).toSize().height();
    return {QListView::viewportSizeHint().width(), height};
}

void StickerGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitCells();
}

// Moving, scrolling, leaving and hiding all change the hover through here, so playback stops
// whenever no sticker is under the pointer. An unchanged cell returns early, which spares a
// repaint on each small mouse move.
void StickerGridView::setHovered(std::pair<int, int> cell)
{
    if (cell == m_hovered)
        return;
    m_hovered = cell;
    if (cell.first < 0)
        m_playing->stop();
    viewport()->update();
}

void StickerGridView::hideEvent(QHideEvent *event)
{
    // Dropping the hover stops the playing picture, which would otherwise run on out of sight.
    setHovered({-1, -1});
    QListView::hideEvent(event);
    followPending();
}

void StickerGridView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    followPending();
}

QString StickerGridView::pendingName()
{
    return QStringLiteral("Uploading sticker");
}

void StickerGridView::followPending()
{
    if (m_model->pendingCells() > 0 && isVisible())
        m_spinner->start();
    else
        m_spinner->stop();
}

void StickerGridView::turnSpinners()
{
    // The phase wraps around, so paintSpinner gets values from 0 to kCycleFrames - 1.
    m_spinnerPhase = (m_spinnerPhase + 1) % ProgressIndicator::kCycleFrames;
    // Only the pending cells move: the rows that hold them repaint.
    for (int row = m_model->rowCount() - 1; row >= 0; --row) {
        // The walk goes up from the last row and ends at the first one without pending cells, so
        // it counts on them being the last cells of the grid. They stand side by side, so joining
        // the first and last rectangles covers them all.
        const int pending = m_model->pendingAt(row);
        if (pending == 0)
            break;
        const QRect rowRect = visualRect(m_model->index(row));
        const int first = columnOf(row, int(m_model->stickersAt(row).size()));
        viewport()->update(cellRect(rowRect, first) | cellRect(rowRect, first + pending - 1));
    }
}

void StickerGridView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The pointer rests over another cell now.
    const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
    // Scrolling moves the cells without a mouse move, so the cursor is asked for its position. If
    // it is outside the viewport, the hover is cleared.
    setHovered(viewport()->underMouse() ? cellIndexAt(at) : std::pair{-1, -1});
}

void StickerGridView::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(cellIndexAt(event->position().toPoint()));
    QListView::mouseMoveEvent(event);
}

void StickerGridView::leaveEvent(QEvent *event)
{
    setHovered({-1, -1});
    QListView::leaveEvent(event);
}

// A left press is only noted here; the release or the long-press timer decides what it becomes.
// The base class does not see it, while other buttons are passed on.
void StickerGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    m_pressAt = at;
    // Held long enough, the press opens the sticker's actions instead.
    QTimer::singleShot(StickerGridLocal::kLongPressMs, this, [this, at] {
        // A release before the time is up empties m_pressAt, and a newer press elsewhere holds
        // another point; either way this timer does nothing.
        if (!m_pressAt || *m_pressAt != at)
            return;
        // Cleared before the signal, so the release that ends a long press does not count as a tap
        // too.
        m_pressAt.reset();
        if (const std::optional<Sticker> sticker = stickerAt(at))
            emit stickerMenuRequested(*sticker, viewport()->mapToGlobal(at));
    });
    event->accept();
}

void StickerGridView::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is taken and cleared in one step, so the early returns below leave none behind.
    const std::optional<QPoint> pressAt = std::exchange(m_pressAt, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressAt) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // A pointer that moved more than 8 px makes no tap. From (100, 100), a release at (105, 102)
    // is 7 away and counts; one at (106, 103) is 9 away and does not.
    if ((at - *pressAt).manhattanLength() > 8)
        return;
    // Checked before m_taps, so the add cell works even in a grid whose stickers ignore taps.
    if (addCellAt(at)) {
        if (m_addEnabled)
            emit addTapped();
        return;
    }
    if (!m_taps)
        return;
    if (const std::optional<Sticker> sticker = stickerAt(at))
        emit stickerTapped(*sticker);
}

void StickerGridView::contextMenuEvent(QContextMenuEvent *event)
{
    // Does not depend on m_taps: the menu can be asked for where a tap does nothing. Outside a
    // sticker no signal is sent.
    if (const std::optional<Sticker> sticker = stickerAt(event->pos()))
        emit stickerMenuRequested(*sticker, event->globalPos());
}
