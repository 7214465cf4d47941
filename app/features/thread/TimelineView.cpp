#include "features/thread/TimelineView.h"

#include "features/thread/DatePill.h"
#include "features/thread/ScrollToBottomButton.h"
#include "models/ThreadDays.h"
#include "models/TimelineModel.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

namespace {
constexpr int kBottomSlack = 80;
} // namespace

TimelineView::TimelineView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("thread-list"));
    setAccessibleName(QStringLiteral("Messages"));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(24);
    // Room under the newest row, so it never sits on the composer's edge.
    setViewportMargins(0, 0, 0, 12);
    m_jump = new ScrollToBottomButton(this);
    m_jump->hide();
    connect(m_jump, &QAbstractButton::clicked, this, &TimelineView::jumpPressed);
    m_pill = new DatePill(viewport());
    m_pill->hide();
    m_pillTimer = new QTimer(this);
    m_pillTimer->setSingleShot(true);
    m_pillTimer->setInterval(1000);
    connect(m_pillTimer, &QTimer::timeout, this, [this] {
        m_userScrolling = false;
        m_pill->hide();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TimelineView::onValueChanged);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &TimelineView::userScrolled);
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, &TimelineView::userScrolled);
}

void TimelineView::setTimelineModel(TimelineModel *model)
{
    m_model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beforeInsert(first, last); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { afterInsert(first, last); });
}

bool TimelineView::atBottom() const
{
    return distanceFromBottom() <= kBottomSlack;
}

int TimelineView::distanceFromBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    return bar->maximum() - bar->value();
}

void TimelineView::beforeInsert(int first, int)
{
    m_wasAtBottom = atBottom();
    // Rows put above what is on screen (an older page) must not move it.
    if (first == 0 && m_model && m_model->rowCount() > 0)
        m_keepFromBottom = distanceFromBottom();
}

void TimelineView::afterInsert(int first, int last)
{
    if (!m_model || first == 0)
        return;
    const bool atEnd = last >= m_model->storedCount() - 1;
    if (!atEnd)
        return;
    const QModelIndex index = m_model->index(last);
    const bool own = index.data(TimelineRoles::OutgoingRole).toBool();
    const bool follow = m_wasAtBottom || own;
    if (follow)
        m_followPending = true;
    emit followedNewest(follow);
}

void TimelineView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    m_wasAtBottom = atBottom();
    QListView::rowsAboutToBeRemoved(parent, first, last);
}

void TimelineView::updateGeometries()
{
    QListView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    if (m_keepFromBottom) {
        bar->setValue(bar->maximum() - *m_keepFromBottom);
        m_keepFromBottom.reset();
    }
    if (m_followPending) {
        m_followPending = false;
        bar->setValue(bar->maximum());
    }
    placeOverlays();
}

void TimelineView::scrollToBottomNow()
{
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TimelineView::scrollRowToTop(int row, int topMargin)
{
    executeDelayedItemsLayout();
    const QRect rect = visualRect(model()->index(row, 0));
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(std::clamp(bar->value() + rect.top() - topMargin, bar->minimum(), bar->maximum()));
}

void TimelineView::centreRow(int row)
{
    executeDelayedItemsLayout();
    const QRect rect = visualRect(model()->index(row, 0));
    QScrollBar *bar = verticalScrollBar();
    const int offset = rect.top() + rect.height() / 2 - viewport()->height() / 2;
    bar->setValue(std::clamp(bar->value() + offset, bar->minimum(), bar->maximum()));
}

QRect TimelineView::rowRect(int row) const
{
    return visualRect(model()->index(row, 0));
}

void TimelineView::setJumpVisible(bool visible)
{
    m_jump->setVisible(visible);
    if (visible)
        m_jump->raise();
}

void TimelineView::onValueChanged()
{
    if (m_userScrolling)
        measurePill();
    emit scrolled();
}

void TimelineView::userScrolled()
{
    // Only the user's own scrolling shows the floating date; jumps and
    // following the newest row do not.
    m_userScrolling = true;
    m_pillTimer->start();
    measurePill();
}

void TimelineView::measurePill()
{
    if (!m_model || m_model->rowCount() == 0) {
        m_pill->hide();
        return;
    }
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 32));
    std::optional<QDate> day;
    for (int row = top.isValid() ? top.row() : 0; row >= 0 && !day; --row)
        day = ThreadDays::messageDay(m_model->messageAt(row));
    // A day's own date line near the top takes the floating one's place.
    bool nearInline = false;
    for (int row = std::max(0, top.row() - 1);
         top.isValid() && row <= top.row() + 2 && row < m_model->rowCount(); ++row) {
        const int y = rowRect(row).top();
        if (y >= -32 && y <= 40 && m_model->index(row).data(TimelineRoles::DayStartRole).toBool())
            nearInline = true;
    }
    if (day)
        m_pill->setDay(*day);
    m_pill->setVisible(!nearInline && !m_pill->day().isNull());
    placeOverlays();
}

void TimelineView::placeOverlays()
{
    if (!m_pill || !m_jump)
        return; // the base class lays out before the overlays exist
    const QSize pill = m_pill->sizeHint();
    m_pill->setGeometry((viewport()->width() - pill.width()) / 2, 8, pill.width(), pill.height());
    const QSize button = m_jump->sizeHint();
    m_jump->setGeometry(width() - button.width() - 16 + 10, height() - button.height() - 16, button.width(),
                        button.height());
    if (m_mentionButton) {
        const QSize mention = m_mentionButton->sizeHint();
        m_mentionButton->setGeometry(m_jump->x() + (button.width() - mention.width()) / 2,
                                     m_jump->y() - 12 - mention.height(), mention.width(), mention.height());
        m_mentionButton->raise();
    }
}

void TimelineView::setMentionButton(QWidget *button)
{
    if (button == m_mentionButton)
        return;
    delete m_mentionButton;
    m_mentionButton = button;
    if (button) {
        button->setParent(this);
        button->show();
    }
    placeOverlays();
}

void TimelineView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        emit copyRequested();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TimelineView::wheelEvent(QWheelEvent *event)
{
    userScrolled();
    QListView::wheelEvent(event);
}

void TimelineView::resizeEvent(QResizeEvent *event)
{
    const int fromBottom = distanceFromBottom();
    QListView::resizeEvent(event);
    // A narrower or shorter list keeps its bottom in place.
    m_keepFromBottom = fromBottom;
    placeOverlays();
}
