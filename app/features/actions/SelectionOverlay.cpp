#include "features/actions/SelectionOverlay.h"

#include "features/actions/MessageActions.h"
#include "models/TimelineModel.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QListView>

namespace {
constexpr int kHoldMs = 500;
constexpr int kSlop = 8;
} // namespace

SelectionOverlay::SelectionOverlay(QListView *view, TimelineModel *model)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_model(model)
{
    setObjectName(QStringLiteral("selection-overlay"));
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (!m_pressed.isEmpty() && m_selected.isEmpty()) {
            const QString member = m_memberAt ? m_memberAt(m_pressAt) : QString();
            emit longPressed(member.isEmpty() ? m_pressed : member);
        }
        m_pressed.clear();
    });
    view->viewport()->installEventFilter(this);
}

void SelectionOverlay::setSelection(const QStringList &ids)
{
    m_selected = ids;
}

QString SelectionOverlay::messageAt(QPoint viewportPos) const
{
    const QModelIndex index = m_view->indexAt(viewportPos);
    if (!index.isValid() || index.row() >= m_model->storedCount())
        return {};
    return m_model->messageAt(index.row())->id;
}

bool SelectionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_viewport)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return move(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return release();
    case QEvent::MouseButtonDblClick:
        m_hold->stop();
        return !m_selected.isEmpty();
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool SelectionOverlay::press(QMouseEvent *mouse)
{
    m_anchor.clear();
    m_dragging = false;
    // While selecting, the other buttons reach nothing in the rows, and
    // their release toggles nothing.
    if (mouse->button() != Qt::LeftButton) {
        m_pressed.clear();
        return !m_selected.isEmpty();
    }
    const QString id = messageAt(mouse->position().toPoint());
    m_pressed = id;
    m_pressAt = mouse->position().toPoint();
    // Only the primary button alone of a real mouse starts a drag; touch and
    // pen never select by dragging.
    if (m_dragSelectable && mouse->buttons() == Qt::LeftButton &&
        mouse->source() == Qt::MouseEventNotSynthesized) {
        m_anchor = id;
        m_base = m_selected;
    }
    if (!m_selected.isEmpty())
        return true; // while selecting, a click only toggles (on release)
    if (!id.isEmpty())
        m_hold->start();
    return false;
}

bool SelectionOverlay::move(QMouseEvent *mouse)
{
    const QPoint at = mouse->position().toPoint();
    if (m_hold->isActive() && (at - m_pressAt).manhattanLength() > kSlop)
        m_hold->stop();
    if (m_anchor.isEmpty() || !(mouse->buttons() & Qt::LeftButton))
        return false;
    // Only the pointer's height picks the row: a drag that strays beside the
    // list still reaches the row at that height.
    const QString id =
        messageAt(QPoint(std::clamp(at.x(), 0, std::max(0, m_view->viewport()->width() - 1)), at.y()));
    // A move inside the anchor row stays an ordinary text selection.
    if (id.isEmpty() || (!m_dragging && id == m_anchor))
        return m_dragging;
    const QStringList run = runTo(id);
    if (run.isEmpty() && m_model->rowOf(id) < 0)
        return m_dragging;
    m_dragging = true;
    m_hold->stop();
    QStringList selection = m_base;
    for (const QString &runId : run) {
        if (!selection.contains(runId))
            selection.append(runId);
    }
    emit dragSelected(selection);
    return true;
}

bool SelectionOverlay::release()
{
    m_hold->stop();
    const bool dragged = m_dragging;
    m_anchor.clear();
    m_dragging = false;
    if (dragged)
        return true;
    if (m_selected.isEmpty())
        return false;
    if (!m_pressed.isEmpty())
        emit toggled(m_pressed);
    m_pressed.clear();
    return true;
}

QStringList SelectionOverlay::runTo(const QString &messageId) const
{
    const int from = m_model->rowOf(m_anchor);
    const int to = m_model->rowOf(messageId);
    if (from < 0 || to < 0)
        return {};
    QStringList run;
    for (int row = std::min(from, to); row <= std::max(from, to) && row < m_model->storedCount(); ++row) {
        // Only what a click could select: service lines and the placeholders
        // of deleted messages stay out.
        const Message &message = m_model->messageAt(row);
        if (!message.isService() && MessageActions::isLive(message))
            run.append(message->id);
    }
    return run;
}
