/*
 * Handles scrolling and input for the bubbles of a secret chat, with the delegate telling which
 * part of a bubble was hit. m_stick remembers whether the list stands at its bottom, and
 * m_keepFromBottom the distance from it while rows go in at the top; the scroll bar's range change
 * then uses them to set the position. A left press on a bubble starts a timer, and either its
 * timeout asks for the menu or the release counts as a tap. The outcome leaves as signals that
 * carry the row's index.
 */
#include "features/secret/SecretMessageView.h"

#include "features/secret/SecretBubbleDelegate.h"
#include "widgets/access/PaintedRows.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

SecretMessageView::SecretMessageView(SecretBubbleDelegate *delegate, QWidget *parent)
    : QListView(parent), m_delegate(delegate)
{
    setObjectName(QStringLiteral("secret-messages"));
    setAccessibleName(QStringLiteral("Messages"));
    setItemDelegate(delegate);
    // A view does not own its item delegate, so it is made a child here.
    delegate->setParent(this);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setResizeMode(QListView::Adjust);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Holding a bubble half a second opens its menu, as a long press does.
    m_longPress = new QTimer(this);
    m_longPress->callOnTimeout(this, [this] {
        // Marks the press as used, so the release that follows is no tap.
        m_longPressed = m_pressed.isValid();
        if (m_longPressed)
            emit menuRequested(m_pressed);
    });
    connect(delegate, &SecretBubbleDelegate::menuRequested, this, &SecretMessageView::menuRequested);
    PaintedRows::attach(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_stick = atBottom();
        checkTop();
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // Keeps the reader's place by its distance from the bottom when older rows arrive: at 100
        // of 1000 it is 900, so a new maximum of 1600 gives 700. The distance is used once, then
        // reset.
        if (m_keepFromBottom && !m_stick)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum() - *m_keepFromBottom);
        else if (m_stick)
            scrollToBottom();
        m_keepFromBottom.reset();
        checkTop();
    });
}

// olderWanted can come repeatedly: each scroll or range change near the top queues one, also when
// the list is shorter than the viewport, so receivers must bear repeats.
void SecretMessageView::checkTop()
{
    // Older rows are asked for while less than a screen is left above, once
    // the list has settled (never from inside its layout).
    QTimer::singleShot(0, this, [view = QPointer<SecretMessageView>(this)] {
        if (view && view->model() && view->verticalScrollBar()->value() < view->viewport()->height())
            emit view->olderWanted();
    });
}

void SecretMessageView::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    if (!model)
        return;
    // Rows that change size (a countdown starting, media arriving) are laid
    // out again; the view keeps no stale heights.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { scheduleDelayedItemsLayout(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex &, int first) {
        // Taken before the rows go in, while the maximum still has its old value. The first fill
        // is left out, since there is no place to keep yet.
        if (first == 0 && this->model()->rowCount() > 0)
            m_keepFromBottom = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    });
    // A list not on screen yet has no width of its own: its rows are laid out
    // once it is shown at its size, and it goes to the bottom then.
    if (isVisible())
        scrollToBottom();
}

bool SecretMessageView::atBottom() const
{
    // Four pixels of slack: 996 of 1000 still counts as the bottom.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 4;
}

void SecretMessageView::showEvent(QShowEvent *event)
{
    QListView::showEvent(event);
    // Rows laid out while hidden stood in with estimates.
    scheduleDelayedItemsLayout();
    if (m_stick)
        scrollToBottom();
}

void SecretMessageView::resizeEvent(QResizeEvent *event)
{
    // Saved because the base call can move the scroll bar, whose handler overwrites m_stick.
    const bool stick = m_stick;
    QListView::resizeEvent(event);
    if (stick)
        scrollToBottom();
}

void SecretMessageView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressed = index;
    m_longPressed = false;
    if (index.isValid()) {
        setCurrentIndex(index);
        // Empty space beside a bubble starts no long press.
        if (event->button() == Qt::LeftButton &&
            m_delegate->hitAt(visualRect(index), index, event->position().toPoint()) !=
                SecretBubbleDelegate::Hit::None)
            m_longPress->start();
    }
    QListView::mousePressEvent(event);
}

void SecretMessageView::mouseReleaseEvent(QMouseEvent *event)
{
    m_longPress->stop();
    const QModelIndex index = indexAt(event->position().toPoint());
    // A tap is a left release on the row that was pressed, before the long press fired.
    const bool tap =
        event->button() == Qt::LeftButton && !m_longPressed && index.isValid() && index == m_pressed;
    m_pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (!tap)
        return;
    switch (m_delegate->hitAt(visualRect(index), index, event->position().toPoint())) {
    case SecretBubbleDelegate::Hit::Retry:
        emit retryRequested(index);
        break;
    case SecretBubbleDelegate::Hit::Media:
        emit mediaActivated(index);
        break;
    case SecretBubbleDelegate::Hit::Bubble:
    case SecretBubbleDelegate::Hit::None:
        break;
    }
}

void SecretMessageView::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu opened from the keyboard has no pointer position to go by, so it takes the current
    // row, which a press sets.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (index.isValid())
        emit menuRequested(index);
    event->accept();
}

void SecretMessageView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Goes out for the current row without a check that it has media.
        emit mediaActivated(index);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
