#include "features/actions/SelectionOverlay.h"

#include "models/TimelineModel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QListView>
#include <QtWidgets/QScrollBar>

namespace {
constexpr int kHoldMs = 500;
constexpr int kSlop = 8;
} // namespace

SelectionOverlay::SelectionOverlay(QListView *view, TimelineModel *model)
    : QWidget(view), m_view(view), m_viewport(view->viewport()), m_model(model)
{
    setObjectName(QStringLiteral("selection-overlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_hold = new QTimer(this);
    m_hold->setSingleShot(true);
    m_hold->setInterval(kHoldMs);
    connect(m_hold, &QTimer::timeout, this, [this] {
        if (!m_pressed.isEmpty() && m_selected.isEmpty())
            emit longPressed(m_pressed);
        m_pressed.clear();
    });
    // A sibling above the viewport, so the rows' scrolling does not move it.
    view->viewport()->installEventFilter(this);
    setGeometry(view->viewport()->geometry());
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::layoutChanged, this, qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::rowsInserted, this, qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::rowsRemoved, this, qOverload<>(&QWidget::update));
    connect(model, &QAbstractItemModel::modelReset, this, qOverload<>(&QWidget::update));
    hide();
}

void SelectionOverlay::setSelection(const QStringList &ids)
{
    m_selected = ids;
    setGeometry(m_view->viewport()->geometry());
    setVisible(!ids.isEmpty());
    raise();
    update();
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
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        setGeometry(static_cast<QWidget *>(watched)->geometry());
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QString id = messageAt(mouse->position().toPoint());
        if (!m_selected.isEmpty()) {
            if (!id.isEmpty())
                emit toggled(id);
            return true; // while selecting, a click only toggles
        }
        m_pressed = id;
        m_pressAt = mouse->position().toPoint();
        if (!id.isEmpty())
            m_hold->start();
        break;
    }
    case QEvent::MouseMove:
        if (m_hold->isActive() &&
            (static_cast<QMouseEvent *>(event)->position().toPoint() - m_pressAt).manhattanLength() > kSlop)
            m_hold->stop();
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        m_hold->stop();
        if (!m_selected.isEmpty())
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SelectionOverlay::paintEvent(QPaintEvent *)
{
    if (m_selected.isEmpty())
        return;
    QPainter painter(this);
    QColor tint = colors().accent;
    tint.setAlphaF(0.16f);
    for (const QString &id : std::as_const(m_selected)) {
        const int row = m_model->rowOf(id);
        if (row < 0)
            continue;
        const QRect rect = m_view->visualRect(m_model->index(row)).adjusted(0, 1, 0, -1);
        if (rect.intersects(this->rect()))
            painter.fillRect(rect, tint);
    }
}
