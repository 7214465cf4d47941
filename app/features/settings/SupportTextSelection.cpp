/*
 * Turns mouse events on a list of painted messages into a text selection, and Copy into clipboard
 * text. It filters the events of two widgets: keys come through the list, the mouse through its
 * viewport. A press over a body fixes the message and the anchor, moves shift the cursor, and
 * select hands each change to the delegate for drawing. Points are in viewport coordinates;
 * positions are offsets into the message's DisplayRole text.
 */
#include "features/settings/SupportTextSelection.h"

#include "features/settings/SupportBubbleDelegate.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QListView>

#include <algorithm>
#include <cstdlib>

SupportTextSelection::SupportTextSelection(QListView *list, SupportBubbleDelegate *delegate)
    : QObject(list), m_list(list), m_viewport(list->viewport()), m_delegate(delegate)
{
    // Without tracking, moves arrive only while a button is held, and the text beam could not
    // follow the pointer.
    m_list->setMouseTracking(true);
    m_list->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

QString SupportTextSelection::selectedText() const
{
    if (!m_index.isValid())
        return {};
    // A backward drag leaves the cursor before the anchor: anchor 7 and cursor 3 give four
    // characters from 3.
    const int from = std::min(m_anchor, m_cursor);
    return m_index.data(Qt::DisplayRole).toString().mid(from, std::abs(m_cursor - m_anchor));
}

bool SupportTextSelection::overBody(const QModelIndex &index, QPoint point) const
{
    return index.isValid() &&
           SupportBubbleDelegate::bodyBox(m_list->visualRect(index), index).contains(point);
}

// Measures against the message where the drag began, not the one under the pointer, which keeps
// the selection within one message.
int SupportTextSelection::positionAt(QPoint point) const
{
    return SupportBubbleDelegate::positionAt(m_list->visualRect(m_index), m_index, point);
}

void SupportTextSelection::select(const QModelIndex &index, int anchor, int cursor)
{
    m_index = index;
    m_anchor = anchor;
    m_cursor = cursor;
    m_delegate->setSelection(m_index, m_anchor, m_cursor);
    m_viewport->update();
}

// In "hello world", position 8 goes back to 6 and on to 11, which selects "world"; position 6
// already starts a word, and stepping back from it would take in the space before.
// toPreviousBoundary moves the finder, so the position is set again before looking ahead. Past
// either end the finder gives -1, replaced by 0 or the body's length.
void SupportTextSelection::selectWordAt(const QModelIndex &index, int position)
{
    const QString body = index.data(Qt::DisplayRole).toString();
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, body);
    words.setPosition(position);
    const bool atStart = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem);
    const qsizetype start = atStart ? position : words.toPreviousBoundary();
    words.setPosition(position);
    const qsizetype end = words.toNextBoundary();
    select(index, int(std::max<qsizetype>(start, 0)), int(end < 0 ? body.size() : end));
}

void SupportTextSelection::copy() const
{
    const QString selected = selectedText();
    // A click without a drag leaves an empty selection, so it counts as none here.
    if (!selected.isEmpty()) {
        QGuiApplication::clipboard()->setText(selected);
        return;
    }
    // Nothing selected: the focused message's whole text.
    const QModelIndex current = m_list->currentIndex();
    if (current.isValid())
        QGuiApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
}

bool SupportTextSelection::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
            copy();
            return true;
        }
        return false;
    }
    // Compared, not asked: the view may be going away while its viewport
    // still has events.
    if (watched != m_viewport)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        m_dragging = overBody(index, at);
        if (m_dragging) {
            const int position = SupportBubbleDelegate::positionAt(m_list->visualRect(index), index, at);
            // Anchor and cursor start together, so a press drops the earlier selection before a
            // drag builds a new one.
            select(index, position, position);
        } else {
            select({}, 0, 0);
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        // The index turns invalid if its row is removed during the drag.
        if (m_dragging && (mouse->buttons() & Qt::LeftButton) && m_index.isValid()) {
            select(m_index, m_anchor, positionAt(at));
            break;
        }
        // The text beam over a body says it can be selected.
        if (overBody(m_list->indexAt(at), at))
            m_viewport->setCursor(Qt::IBeamCursor);
        else
            m_viewport->unsetCursor();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        if (mouse->button() == Qt::LeftButton && overBody(index, at))
            selectWordAt(index, SupportBubbleDelegate::positionAt(m_list->visualRect(index), index, at));
        break;
    }
    default:
        break;
    }
    return false;
}
