#include "features/drive/DriveListView.h"

#include "features/drive/DriveTileDelegate.h"
#include "widgets/access/PaintedRows.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace {

// The height a head or tail takes at the view's width; none while hidden.
int heightOf(const QWidget *end, int width)
{
    if (!end || end->isHidden())
        return 0;
    const int hint = end->hasHeightForWidth() ? end->heightForWidth(width) : end->sizeHint().height();
    return std::max(hint, end->minimumHeight());
}

} // namespace

DriveListView::DriveListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("drive-list"));
    setAccessibleName(QStringLiteral("Files"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setMouseTracking(true);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(500);
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (!m_pressed.isValid())
            return;
        m_held = true;
        emit longPressed(m_pressed);
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { revealFocus(now); });
}

void DriveListView::setTileDelegate(DriveTileDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    PaintedRows::attach(this);
}

void DriveListView::setRoom(int around, int below)
{
    // The grid's room around is kept by the offsets, not viewport margins:
    // the viewport reaches every edge, so the head and tail laid over it
    // line up with it and rows are never cut off above an empty band.
    if (m_around == around && m_below == below)
        return;
    m_around = around;
    m_below = below;
    updateGeometries();
    viewport()->update();
}

void DriveListView::setEnds(QWidget *head, QWidget *tail)
{
    for (QWidget *end : {head, tail}) {
        end->installEventFilter(this);
        end->raise();
    }
    m_head = head;
    m_tail = tail;
    updateGeometries();
}

void DriveListView::setTailFills(bool fills)
{
    if (m_tailFills == fills)
        return;
    m_tailFills = fills;
    updateGeometries();
}

void DriveListView::updateGeometries()
{
    // Not the list's own: it sets the range of the rows alone and lays the
    // scroll bars out at once, so with a head that range would hide the bar
    // the whole needs, the viewport would widen and the rows be laid out
    // again without end. The rows' layout is kept as it stands.
    QAbstractItemView::updateGeometries();
    horizontalScrollBar()->setRange(0, 0);
    QScrollBar *bar = verticalScrollBar();
    const int room = viewport()->height();
    const int width = viewport()->width();
    const QModelIndex first = model() ? model()->index(0, 0, rootIndex()) : QModelIndex();
    if (first.isValid())
        bar->setSingleStep(gridSize().isValid() ? gridSize().height() : sizeHintForIndex(first).height());
    bar->setPageStep(room);
    const int headHeight = heightOf(m_head, width);
    m_rowsHeight = first.isValid() ? contentsSize().height() + 2 * m_around : 0;
    m_tailHeight = heightOf(m_tail, width);
    if (m_tailFills)
        m_tailHeight = std::max(m_tailHeight, room - headHeight - m_rowsHeight);
    int total = headHeight + m_rowsHeight + m_tailHeight;
    // Only a list that scrolls already gets the room below: growing the
    // range of one that fits would show the scroll bar for nothing.
    if (first.isValid() && total > room)
        total += m_below;
    bar->setRange(0, std::max(0, total - room));
    if (headHeight != m_headHeight) {
        m_headHeight = headHeight;
        viewport()->update();
    }
    placeEnds();
}

int DriveListView::horizontalOffset() const
{
    return QListView::horizontalOffset() - m_around;
}

int DriveListView::verticalOffset() const
{
    return QListView::verticalOffset() - m_headHeight - m_around;
}

void DriveListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeEnds();
}

void DriveListView::placeEnds()
{
    const int top = -verticalScrollBar()->value();
    const QRect area = viewport()->geometry();
    const auto place = [this, area](QWidget *end, int y, int height) {
        if (end && end->parentWidget())
            end->setGeometry(QRect(mapTo(end->parentWidget(), area.topLeft() + QPoint(0, y)),
                                   QSize(area.width(), height)));
    };
    place(m_head, top, m_headHeight);
    place(m_tail, top + m_headHeight + m_rowsHeight, m_tailHeight);
}

bool DriveListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_head && watched != m_tail)
        return QListView::eventFilter(watched, event);
    if (event->type() == QEvent::Wheel) {
        // The wheel over a head or tail scrolls the list they belong to.
        QCoreApplication::sendEvent(verticalScrollBar(), event);
        return true;
    }
    if (event->type() == QEvent::LayoutRequest && !m_endsPending) {
        // Measured once the request has laid the end out again.
        m_endsPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_endsPending = false;
                updateGeometries();
            },
            Qt::QueuedConnection);
    }
    return false;
}

void DriveListView::revealFocus(QWidget *focused)
{
    const bool inEnd =
        focused && ((m_head && m_head->isAncestorOf(focused)) || (m_tail && m_tail->isAncestorOf(focused)));
    if (!inEnd)
        return;
    const QRect area = viewport()->geometry();
    const QRect at(mapFromGlobal(focused->mapToGlobal(QPoint(0, 0))), focused->size());
    QScrollBar *bar = verticalScrollBar();
    if (at.top() < area.top())
        bar->setValue(bar->value() - (area.top() - at.top()));
    else if (at.bottom() > area.bottom())
        bar->setValue(bar->value() + std::min(at.bottom() - area.bottom(), at.top() - area.top()));
}

void DriveListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        setCurrentIndex(index);
    m_pressed = index;
    m_held = false;
    if (event->button() == Qt::LeftButton && index.isValid())
        m_hold->start();
    if (event->button() == Qt::RightButton && index.isValid())
        emit menuRequested(index, event->globalPosition().toPoint());
    event->accept();
}

void DriveListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_hold->isActive() && indexAt(event->position().toPoint()) != m_pressed)
        m_hold->stop();
    QListView::mouseMoveEvent(event);
}

void DriveListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_hold->stop();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || m_held || !index.isValid() || index != m_pressed) {
        event->accept();
        return;
    }
    const QRect more = m_delegate ? m_delegate->menuButtonRect(visualRect(index), index) : QRect();
    if (more.contains(event->position().toPoint()))
        emit menuRequested(index, viewport()->mapToGlobal(more.center()));
    else
        emit tapped(index);
    event->accept();
}

void DriveListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit tapped(index);
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Space) {
        emit longPressed(index);
        return;
    }
    if (index.isValid() && menuKey) {
        emit menuRequested(index, viewport()->mapToGlobal(visualRect(index).center()));
        return;
    }
    QListView::keyPressEvent(event);
}
