#include "features/drive/DriveListView.h"

#include "features/drive/DriveTileDelegate.h"
#include "widgets/access/PaintedRows.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QScrollBar>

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
}

void DriveListView::setTileDelegate(DriveTileDelegate *delegate)
{
    m_delegate = delegate;
    setItemDelegate(delegate);
    PaintedRows::attach(this);
}

void DriveListView::setRoom(int around, int below)
{
    // The free space below belongs to the scrolled content: as a viewport
    // margin it would cut off the bottom of the last visible row.
    if (viewportMargins() == QMargins(around, around, around, 0) && m_below == below)
        return;
    setViewportMargins(around, around, around, 0);
    m_below = below;
    updateGeometries();
}

void DriveListView::updateGeometries()
{
    QListView::updateGeometries();
    // Only a list that scrolls already gets the room: growing the range of
    // one that fits would show the scroll bar, narrow the viewport and lay
    // the rows out again without end.
    QScrollBar *bar = verticalScrollBar();
    if (m_below > 0 && bar->maximum() > 0)
        bar->setRange(0, bar->maximum() + m_below);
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
