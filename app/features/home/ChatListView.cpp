#include "features/home/ChatListView.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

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
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed.isValid()) {
            m_longPressed = true;
            emit rowLongPressed(m_pressed);
        }
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (verticalScrollBar()->maximum() - value < 600)
            emit nearEnd();
    });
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
    QListView::mouseMoveEvent(event);
    if (m_longPress->isActive() && (event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress->stop();
}

void ChatListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    const bool wasLong = m_longPressed;
    m_longPress->stop();
    m_longPressed = false;
    if (event->button() != Qt::LeftButton || wasLong)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index == m_pressed)
        emit rowOpened(index);
    m_pressed = QPersistentModelIndex();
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
    QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid())
        return;
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse)
        at = viewport()->mapToGlobal(visualRect(index).center());
    emit rowMenuRequested(index, at);
}
