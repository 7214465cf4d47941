/*
 * Turns mouse, wheel and key input on the chat rows into row signals, and tracks the one row being
 * pulled sideways. A press remembers its row and starts the long-press timer; movement then
 * becomes a swipe or stops the timer, and the release decides between a tap, the end of a swipe
 * and nothing. Mouse drags and sideways scrolling both move the row through pull() and finish in
 * letGo(). The swiped row is kept as a persistent index and as a chat id, so a model rebuilt in
 * the middle of a swipe does not lose it.
 */
#include "features/home/ChatListView.h"

#include "core/text/SmoothScrollController.h"
#include "features/home/ChatRowDelegate.h"
#include "models/ChatListModel.h"
#include "widgets/access/PaintedRows.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

ChatListView::ChatListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("chat-list"));
    setAccessibleName(QStringLiteral("Chats"));
    setUniformItemSizes(true);
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalScrollBar()->setSingleStep(24);
    PaintedRows::attach(this);
    m_smoothScroll = new SmoothScrollController(verticalScrollBar(), 0, this);
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    // The pressed row can leave the model while the timer runs, which makes the persistent index
    // invalid. m_longPressed keeps the later release from counting as a tap.
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed.isValid()) {
            m_longPressed = true;
            emit rowLongPressed(m_pressed);
        }
    });
    // A touchpad sends no release, so each sideways wheel event restarts this timer, and 160 ms
    // without one counts as letting go.
    m_wheelEnd = new QTimer(this);
    m_wheelEnd->setObjectName(QStringLiteral("swipe-wheel-end"));
    m_wheelEnd->setSingleShot(true);
    m_wheelEnd->setInterval(160);
    connect(m_wheelEnd, &QTimer::timeout, this, &ChatListView::letGo);
    m_slideBack = new QVariantAnimation(this);
    m_slideBack->setDuration(160);
    m_slideBack->setEasingCurve(QEasingCurve::OutCubic);
    // Runs from the negative offset up to 0; on arrival the row is forgotten, so swipeOffset()
    // answers 0 for every row again.
    connect(m_slideBack, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toReal();
        if (m_swiped.isValid())
            viewport()->update(visualRect(m_swiped));
        if (m_offset >= 0) {
            m_swiped = QPersistentModelIndex();
            m_swipedId.clear();
        }
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (verticalScrollBar()->maximum() - value < 600)
            emit nearEnd();
    });
    // The range is watched too, because a list that barely fills the view may not be scrolled at
    // all: 1000 pixels of rows in an 800 pixel view give a maximum of 200, already under 600.
    // Receivers must expect nearEnd repeatedly.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (max - verticalScrollBar()->value() < 600)
            emit nearEnd();
    });
}

void ChatListView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    m_longPressed = false;
    if (event->button() == Qt::LeftButton) {
        m_pressed = indexAt(event->position().toPoint());
        m_pressPos = event->position().toPoint();
        if (m_pressed.isValid())
            m_longPress->start();
    }
}

void ChatListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint delta = event->position().toPoint() - m_pressPos;
    // The first test takes a move of (-30, 10), as 30 is more than 2 * 10, but not one of (-30,
    // 16). Once m_swiping is set the direction is no longer tested, so the row follows the pointer
    // back as well.
    if (m_pressed.isValid() && (event->buttons() & Qt::LeftButton) && !m_longPressed) {
        // A drag mostly sideways towards the start becomes a swipe.
        if (!m_swiping && delta.x() < -10 && -delta.x() > 2 * std::abs(delta.y()) && m_swipeAllowed &&
            m_swipeAllowed(m_pressed)) {
            m_swiping = true;
            // Otherwise a slow swipe would also be reported as a long press.
            m_longPress->stop();
        }
        if (m_swiping) {
            pull(m_pressed, delta.x());
            return;
        }
    }
    QListView::mouseMoveEvent(event);
    if (m_longPress->isActive() && delta.manhattanLength() > 8)
        m_longPress->stop();
}

void ChatListView::setSwipeAllowed(std::function<bool(const QModelIndex &)> allowed)
{
    m_swipeAllowed = std::move(allowed);
}

qreal ChatListView::swipeOffset(const QModelIndex &index) const
{
    return m_swiped.isValid() && m_swiped == index ? m_offset : 0;
}

void ChatListView::pull(const QModelIndex &index, qreal offset)
{
    // A slide-back still running would overwrite m_offset with its own values.
    m_slideBack->stop();
    if (m_swiped.isValid() && m_swiped != index)
        viewport()->update(visualRect(m_swiped));
    m_swiped = index;
    m_swipedId = index.data(ChatListModel::IdRole).toString();
    // In a view 400 wide the offset stays between -320 and 0, so a row cannot be pulled towards
    // the end.
    m_offset = std::clamp<qreal>(offset, -0.8 * viewport()->width(), 0);
    viewport()->update(visualRect(index));
}

void ChatListView::letGo()
{
    m_swiping = false;
    m_swiped = swipedRow();
    if (!m_swiped.isValid())
        return;
    // Copied because the slide-back handler clears m_swiped once the offset reaches 0. With a
    // width of 400, the action needs a pull of at least 160.
    const QPersistentModelIndex row = m_swiped;
    const bool far = -m_offset >= kSwipeShare * viewport()->width();
    // The row always comes back: the list changes only once the server
    // has taken the action.
    m_slideBack->stop();
    m_slideBack->setStartValue(m_offset);
    m_slideBack->setEndValue(0.0);
    m_slideBack->start();
    if (far && row.isValid())
        emit rowSwiped(row);
}

// A valid index is returned as it is; otherwise the remembered id is looked up from the first row
// on. The result is invalid when that chat is no longer listed, and letGo() then does nothing
// more.
QModelIndex ChatListView::swipedRow() const
{
    if (m_swiped.isValid() || m_swipedId.isEmpty() || !model())
        return m_swiped;
    const QModelIndexList found =
        model()->match(model()->index(0, 0), ChatListModel::IdRole, m_swipedId, 1, Qt::MatchExactly);
    return found.value(0);
}

void ChatListView::wheelEvent(QWheelEvent *event)
{
    // A sideways touchpad scroll pulls the row under the pointer.
    const QPoint pixels = event->pixelDelta();
    // Devices without pixel deltas report angles: a usual wheel notch of 120 becomes 30 pixels.
    const qreal dx = pixels.isNull() ? event->angleDelta().x() / 4.0 : pixels.x();
    const qreal dy = pixels.isNull() ? event->angleDelta().y() / 4.0 : pixels.y();
    if (std::abs(dx) > std::abs(dy) && dx != 0) {
        // A swipe under way keeps its row even when the pointer has moved onto another one.
        const QModelIndex index = m_swiping ? swipedRow() : indexAt(event->position().toPoint());
        if (index.isValid() && (m_swiping || (m_swipeAllowed && m_swipeAllowed(index)))) {
            m_swiping = true;
            // Deltas add up on the row's present offset, so a row caught while sliding back goes
            // on from where it is; another row starts at 0.
            pull(index, (index == swipedRow() ? m_offset : 0) + dx);
            m_wheelEnd->start();
            event->accept();
            return;
        }
    }
    if (m_smoothScroll->takeWheel(event)) {
        event->accept();
        return;
    }
    QListView::wheelEvent(event);
}

void ChatListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_swiping && event->button() == Qt::LeftButton) {
        m_pressed = QPersistentModelIndex();
        letGo();
        return;
    }
    QListView::mouseReleaseEvent(event);
    // Read before the reset below, so that the release ending a long press does not open the row
    // too.
    const bool wasLong = m_longPressed;
    m_longPress->stop();
    m_longPressed = false;
    if (event->button() != Qt::LeftButton || wasLong)
        return;
    // A drag that did not become a swipe (towards the end, say) is no tap.
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (index.isValid() && index == m_pressed &&
        (at - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
        if (storyRingAt(index, at))
            emit storiesOpened(index);
        else
            emit rowOpened(index);
    }
    m_pressed = QPersistentModelIndex();
}

bool ChatListView::storyRingAt(const QModelIndex &index, const QPoint &at) const
{
    const auto *rows = dynamic_cast<const RowPartSource *>(itemDelegate());
    if (!rows)
        return false;
    // The hit area comes from the delegate's own layout, so it follows the avatar when row sizes
    // change. It is a rectangle: the corners outside the circle count as well.
    const QList<RowPart> parts = rows->rowParts(visualRect(index), index);
    return std::any_of(parts.cbegin(), parts.cend(), [&at](const RowPart &part) {
        return part.key == ChatRowDelegate::kStoryRingKey && part.rect.contains(at);
    });
}

void ChatListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            emit rowOpened(current);
            return;
        }
        if (event->key() == Qt::Key_Space) {
            emit rowLongPressed(current);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void ChatListView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu key has no pointer position, so it takes the current row and places the menu at
    // that row's centre.
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse)
        at = viewport()->mapToGlobal(visualRect(index).center());
    emit rowMenuRequested(index, at);
}
