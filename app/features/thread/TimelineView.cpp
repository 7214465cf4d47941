#include "features/thread/TimelineView.h"

#include "core/text/SmoothScrollController.h"
#include "features/thread/DatePill.h"
#include "features/thread/ScrollToBottomButton.h"
#include "features/thread/TimelineRowSizer.h"
#include "models/ThreadDays.h"
#include "models/TimelineModel.h"
#include "widgets/access/PaintedRows.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QScrollBar>

namespace {
constexpr int kBottomSlack = 80;
// Each pass measures the rows a correction brought into view; a few are
// enough even when every estimate was far off.
constexpr int kSettlePasses = 8;
constexpr int kGlideMs = 250;
// The floating date names the day at this height; a day's own date line
// whose top is within the band around the top edge hides it.
constexpr int kPillProbe = 32;
constexpr int kOverlayMargin = 16;
constexpr int kInlineAbove = -32;
constexpr int kInlineBelow = 40;
} // namespace

TimelineView::TimelineView(QWidget *parent) : QListView(parent)
{
    // First: the layout passes below already correct the scroll position.
    m_smoothScroll = new SmoothScrollController(verticalScrollBar(), 0, this);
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
    PaintedRows::attach(this);
    // Room under the newest row, so it never sits on the composer's edge.
    setViewportMargins(0, 0, 0, 12);
    m_sizer = new TimelineRowSizer(this);
    connect(m_sizer, &QAbstractItemDelegate::sizeHintChanged, this, &TimelineView::scheduleSettle);
    m_jump = new ScrollToBottomButton(this);
    m_jump->hide();
    connect(m_jump, &QAbstractButton::clicked, this, &TimelineView::jumpPressed);
    m_pill = new DatePill(viewport());
    m_pillTimer = new QTimer(this);
    m_pillTimer->setSingleShot(true);
    m_pillTimer->setInterval(1000);
    connect(m_pillTimer, &QTimer::timeout, this, [this] {
        m_userScrolling = false;
        m_pill->setShown(false, animated());
    });
    m_glide = new QVariantAnimation(this);
    m_glide->setStartValue(0.0);
    m_glide->setEndValue(1.0);
    m_glide->setDuration(kGlideMs);
    connect(m_glide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &progress) { glideStep(progress.toReal()); });
    connect(m_glide, &QVariantAnimation::finished, this, &TimelineView::endGlide);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TimelineView::onValueChanged);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] {
        m_smoothScroll->stop(); // the hand on the bar wins over a wheel step
        userScrolled();
    });
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, &TimelineView::userScrolled);
}

void TimelineView::setTimelineModel(TimelineModel *model)
{
    m_model = model;
    // The sizer follows row changes before the list lays them out.
    m_sizer->setModel(model);
    m_startAtBottom = true;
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
    if (m_newerPageLoading) {
        emit followedNewest(false);
        return;
    }
    const QModelIndex index = m_model->index(last);
    const bool own = index.data(TimelineRoles::OutgoingRole).toBool();
    // A glide to a row was asked for by the user: rows arriving meanwhile
    // (a newer page loading under a jump) do not take it over.
    const bool gliding = isGliding() && m_glideTarget.row.isValid();
    const bool follow = (m_wasAtBottom && !gliding) || own;
    if (follow) {
        m_followPending = true;
        m_followGlides = true;
    }
    emit followedNewest(follow);
}

void TimelineView::rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    m_wasAtBottom = atBottom();
    QListView::rowsAboutToBeRemoved(parent, first, last);
}

QAbstractItemDelegate *TimelineView::itemDelegateForIndex(const QModelIndex &index) const
{
    QAbstractItemDelegate *own = QListView::itemDelegateForIndex(index);
    if (!own)
        return own;
    m_sizer->setDelegate(own);
    return m_sizer;
}

void TimelineView::updateGeometries()
{
    QListView::updateGeometries();
    syncRowWidth();
    QScrollBar *bar = verticalScrollBar();
    if (m_startAtBottom && m_model && m_model->rowCount() > 0) {
        m_startAtBottom = false;
        m_followPending = true;
    }
    if (m_keepFromBottom) {
        const int before = bar->value();
        bar->setValue(bar->maximum() - *m_keepFromBottom);
        m_smoothScroll->shift(bar->value() - before);
        m_keepFromBottom.reset();
    }
    if (std::exchange(m_followPending, false)) {
        // A row arriving within a screen of the bottom glides into view;
        // from further up (an own send) the list goes there at once.
        if (std::exchange(m_followGlides, false) && animated() &&
            distanceFromBottom() <= viewport()->height()) {
            glideTo({}, QEasingCurve::OutCubic);
        } else {
            stopGlide();
            m_smoothScroll->stop();
            bar->setValue(bar->maximum());
        }
    }
    placeOverlays();
    if (settle())
        afterScroll();
}

void TimelineView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                               const QList<int> &roles)
{
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A changed row in view may have a new height (an edit, a reaction).
    const auto [first, last] = rowsInView();
    if (first >= 0 && topLeft.row() <= last && bottomRight.row() >= first)
        scheduleSettle();
}

std::pair<int, int> TimelineView::rowsInView() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    if (rows == 0)
        return {-1, -1};
    const QModelIndex top = indexAt(QPoint(1, 0));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    // Above the first row or below the last there is no row to hit.
    return {top.isValid() ? top.row() : 0, bottom.isValid() ? bottom.row() : rows - 1};
}

TimelineView::Anchor TimelineView::anchorIn(int first, int last) const
{
    if (distanceFromBottom() == 0)
        return {true};
    // The first row already seen stays where it is; rows coming into view
    // around it take their real height without moving it.
    for (int row = first; row <= last; ++row) {
        if (m_sizer->isMeasured(row))
            return {false, row, rowRect(row).top()};
    }
    return {false, first, rowRect(first).top()};
}

void TimelineView::restore(const Anchor &anchor)
{
    QScrollBar *bar = verticalScrollBar();
    if (anchor.bottom) {
        bar->setValue(bar->maximum());
    } else if (anchor.row >= 0 && anchor.row < m_model->rowCount()) {
        const int before = bar->value();
        bar->setValue(before + rowRect(anchor.row).top() - anchor.top);
        m_smoothScroll->shift(bar->value() - before);
    }
}

void TimelineView::syncRowWidth()
{
    // Rows span the viewport; a new width lays them out again (the rows in
    // view are measured anew).
    if (!m_sizer || viewport()->width() == m_sizer->width())
        return; // the base class lays out before the sizer exists
    m_sizer->setWidth(viewport()->width());
    scheduleDelayedItemsLayout();
}

bool TimelineView::settle(std::optional<Anchor> anchor)
{
    if (m_settling || !m_model || !m_sizer)
        return false;
    {
        const QScopedValueRollback guard(m_settling, true);
        executeDelayedItemsLayout();
        for (int pass = 0; pass < kSettlePasses; ++pass) {
            const auto [first, last] = rowsInView();
            if (first < 0)
                break;
            if (!anchor)
                anchor = anchorIn(first, last);
            if (!m_sizer->measure(first, last))
                break;
            doItemsLayout();
            restore(*anchor);
        }
    }
    return std::exchange(m_movedWhileSettling, false);
}

void TimelineView::scheduleSettle()
{
    if (m_settleQueued)
        return;
    m_settleQueued = true;
    // After the burst of changes that asked for it, before the next paint
    // (updates are delivered at a lower priority than queued calls).
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_settleQueued = false;
            if (settle())
                afterScroll();
        },
        Qt::QueuedConnection);
}

void TimelineView::placeRow(int row, const std::function<int(int height)> &topFor)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    m_startAtBottom = false;
    stopGlide();
    m_smoothScroll->stop();
    bool moved = false;
    // Twice: first on the estimate, then on the measured height.
    for (int pass = 0; pass < 2; ++pass) {
        Anchor anchor;
        {
            const QScopedValueRollback guard(m_settling, true);
            executeDelayedItemsLayout();
            const QRect rect = rowRect(row);
            anchor = {false, row, topFor(rect.height())};
            QScrollBar *bar = verticalScrollBar();
            bar->setValue(bar->value() + rect.top() - anchor.top);
        }
        moved = settle(anchor) || moved;
    }
    if (moved)
        afterScroll();
}

void TimelineView::scrollToBottomNow()
{
    m_startAtBottom = false;
    stopGlide();
    m_smoothScroll->stop();
    {
        const QScopedValueRollback guard(m_settling, true);
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    if (settle(Anchor{true}))
        afterScroll();
}

void TimelineView::scrollRowToTop(int row, int topMargin)
{
    placeRow(row, [topMargin](int) { return topMargin; });
}

void TimelineView::centreRow(int row)
{
    const auto centred = [this](int height) { return viewport()->height() / 2 - height / 2; };
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    m_startAtBottom = false;
    const QString messageId = m_model->isPendingRow(row) ? QString() : m_model->messageAt(row)->id;
    glideTo({m_model->index(row), centred, messageId}, QEasingCurve::OutQuad);
}

void TimelineView::setAnimated(std::function<bool()> animated)
{
    m_animated = std::move(animated);
}

bool TimelineView::animated() const
{
    return !m_animated || m_animated();
}

bool TimelineView::isGliding() const
{
    return m_glide->state() == QAbstractAnimation::Running;
}

void TimelineView::glideTo(GlideTarget target, const QEasingCurve &curve)
{
    stopGlide();
    m_smoothScroll->stop();
    const auto [first, last] = rowsInView();
    m_glideTarget = std::move(target);
    if (!animated() || first < 0) {
        endGlide();
        return;
    }
    if (m_glideTarget.row.isValid()) {
        // The target's own height decides where it stops: measured now, so
        // the glide does not end with a hop.
        const QScopedValueRollback guard(m_settling, true);
        const Anchor anchor = anchorIn(first, last);
        if (m_sizer->measure(m_glideTarget.row.row(), m_glideTarget.row.row())) {
            doItemsLayout();
            restore(anchor);
        }
    }
    if (glideTargetValue() == verticalScrollBar()->value()) {
        endGlide();
        return;
    }
    m_glideFrom = m_model->index(first);
    m_glideFromTop = rowRect(first).top();
    m_glide->setEasingCurve(curve);
    m_glide->start();
}

bool TimelineView::findGlideTarget()
{
    if (m_glideTarget.row.isValid())
        return true;
    const int row = m_glideTarget.messageId.isEmpty() ? -1 : m_model->rowOf(m_glideTarget.messageId);
    if (row < 0)
        return false;
    m_glideTarget.row = m_model->index(row);
    return true;
}

int TimelineView::glideTargetValue() const
{
    const QScrollBar *bar = verticalScrollBar();
    if (!m_glideTarget.row.isValid())
        return bar->maximum();
    const QRect rect = rowRect(m_glideTarget.row.row());
    return std::clamp(bar->value() + rect.top() - m_glideTarget.topFor(rect.height()), bar->minimum(),
                      bar->maximum());
}

int TimelineView::glideStartValue() const
{
    // The row that was at the top keeps standing for the start, wherever
    // measuring has moved it since.
    const int value = verticalScrollBar()->value();
    return m_glideFrom.isValid() ? value + rowRect(m_glideFrom.row()).top() - m_glideFromTop : value;
}

void TimelineView::glideStep(qreal progress)
{
    if (!m_model || !isGliding())
        return;
    if (m_glideTarget.topFor && !findGlideTarget()) {
        stopGlide(); // the target row went
        return;
    }
    {
        const QScopedValueRollback guard(m_settling, true);
        executeDelayedItemsLayout();
        const int from = glideStartValue();
        const int to = glideTargetValue();
        verticalScrollBar()->setValue(from + qRound((to - from) * progress));
    }
    if (settle())
        afterScroll();
}

void TimelineView::endGlide()
{
    // The last frame lands on the target as laid out by then (the list may
    // have grown meanwhile).
    if (m_glideTarget.topFor)
        findGlideTarget();
    const GlideTarget target = std::exchange(m_glideTarget, {});
    m_glideFrom = QPersistentModelIndex();
    if (target.row.isValid())
        placeRow(target.row.row(), target.topFor);
    else if (!target.topFor)
        scrollToBottomNow();
    emit glideFinished();
}

void TimelineView::stopGlide()
{
    if (!isGliding())
        return;
    m_glide->stop();
    m_glideTarget = {};
    m_glideFrom = QPersistentModelIndex();
}

QRect TimelineView::rowRect(int row) const
{
    return visualRect(model()->index(row, 0));
}

void TimelineView::setJumpVisible(bool visible)
{
    if (visible == m_jump->isVisibleTo(this))
        return;
    m_jump->setVisible(visible);
    if (visible)
        m_jump->raise();
    // The mention button takes the place of a hidden one.
    placeOverlays();
}

void TimelineView::onValueChanged()
{
    if (m_settling) {
        m_movedWhileSettling = true;
        return;
    }
    settle();
    afterScroll();
}

void TimelineView::afterScroll()
{
    if (m_userScrolling)
        measurePill();
    emit scrolled();
}

void TimelineView::userScrolled()
{
    // The user's hand wins over a glide.
    stopGlide();
    // Only the user's own scrolling shows the floating date; jumps and
    // following the newest row do not.
    m_userScrolling = true;
    m_pillTimer->start();
    measurePill();
}

void TimelineView::measurePill()
{
    if (!m_model || m_model->rowCount() == 0) {
        m_pill->setShown(false, false);
        return;
    }
    // The day of the last row whose top is at or above 32 px; rows without
    // a day (pending sends) are passed over. Above the first row there is
    // none, and the pill keeps the day it had.
    const QModelIndex at = indexAt(QPoint(viewport()->width() / 2, kPillProbe));
    const int rows = m_model->rowCount();
    const int top = at.isValid() ? at.row() : (rowRect(0).top() <= kPillProbe ? rows - 1 : -1);
    std::optional<QDate> day;
    for (int row = top; row >= 0 && !day; --row)
        day = ThreadDays::messageDay(m_model->messageAt(row));
    // A day's own date line near the top takes the floating one's place;
    // short rows put several lines in that band.
    const auto dayLineAt = [this](int row) {
        const int y = rowRect(row).top();
        return y >= kInlineAbove && y <= kInlineBelow &&
               m_model->index(row).data(TimelineRoles::DayStartRole).toBool();
    };
    bool nearInline = false;
    for (int row = std::max(top, 0); row >= 0 && rowRect(row).top() >= kInlineAbove && !nearInline; --row)
        nearInline = dayLineAt(row);
    for (int row = top + 1; row < rows && rowRect(row).top() <= kInlineBelow && !nearInline; ++row)
        nearInline = dayLineAt(row);
    if (day)
        m_pill->setDay(*day);
    // Beside a day's own date line the change is at once.
    m_pill->setShown(!nearInline && !m_pill->day().isNull(), !nearInline && animated());
    placeOverlays();
}

void TimelineView::placeOverlays()
{
    if (!m_pill || !m_jump)
        return; // the base class lays out before the overlays exist
    const QSize pill = m_pill->sizeHint();
    m_pill->setGeometry((viewport()->width() - pill.width()) / 2, 8, pill.width(), pill.height());
    // A column 16 px from the right and bottom edges: the mention button,
    // 12 px below it the scroll-to-bottom button while that shows.
    const QRect circle = ScrollToBottomButton::circle();
    const QSize button = m_jump->sizeHint();
    const QPoint circleAt(width() - kOverlayMargin - circle.width(),
                          height() - kOverlayMargin - circle.height());
    m_jump->setGeometry(QRect(circleAt - circle.topLeft(), button));
    if (m_mentionButton) {
        const QSize mention = m_mentionButton->sizeHint();
        const int bottom = m_jump->isVisibleTo(this) ? circleAt.y() - 12 : height() - kOverlayMargin;
        m_mentionButton->setGeometry(circleAt.x() + (circle.width() - mention.width()) / 2,
                                     bottom - mention.height(), mention.width(), mention.height());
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
    // The rows' words are selected, not the rows themselves.
    if (event->matches(QKeySequence::SelectAll)) {
        emit selectAllRequested();
        event->accept();
        return;
    }
    stopGlide();
    m_smoothScroll->stop();
    QListView::keyPressEvent(event);
}

void TimelineView::wheelEvent(QWheelEvent *event)
{
    userScrolled();
    if (m_smoothScroll->takeWheel(event)) {
        event->accept();
        return;
    }
    QListView::wheelEvent(event);
}

void TimelineView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (const auto [first, last] = rowsInView(); first >= 0)
        emit rowsPainted(first, last);
}

void TimelineView::resizeEvent(QResizeEvent *event)
{
    const int fromBottom = distanceFromBottom();
    QListView::resizeEvent(event);
    syncRowWidth();
    // A narrower or shorter list keeps its bottom in place.
    m_keepFromBottom = fromBottom;
    placeOverlays();
}
