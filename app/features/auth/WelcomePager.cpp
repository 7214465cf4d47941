#include "features/auth/WelcomePager.h"

#include "widgets/state/SkeletonList.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// A drag past this share of the width turns the page when let go.
constexpr qreal kTurnShare = 0.2;

QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

WelcomePager::WelcomePager(QWidget *parent) : QWidget(parent)
{
    // Reached by a click; the keyboard's first Tab belongs to the page's action.
    setFocusPolicy(Qt::ClickFocus);
    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(easeInOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPosition(value.toReal()); });
}

void WelcomePager::addPage(QWidget *page)
{
    page->setParent(this);
    m_pages.append(page);
    placePages();
}

bool WelcomePager::sliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

void WelcomePager::slideTo(int index)
{
    if (m_pages.isEmpty())
        return;
    index = std::clamp(index, 0, count() - 1);
    m_slide->stop();
    // With motion reduced the page is put in place at once.
    if (qFuzzyCompare(m_position + 1, qreal(index) + 1) || SkeletonList::animationsDisabled()) {
        setPosition(index);
        return;
    }
    m_slide->setStartValue(m_position);
    m_slide->setEndValue(qreal(index));
    m_slide->start();
}

void WelcomePager::setPosition(qreal position)
{
    m_position = std::clamp(position, 0.0, qreal(std::max(0, count() - 1)));
    placePages();
    const int index = int(std::lround(m_position));
    if (index != m_index) {
        m_index = index;
        emit currentChanged(index);
    }
}

void WelcomePager::placePages()
{
    const int width = this->width();
    for (int i = 0; i < count(); ++i) {
        const qreal offset = i - m_position;
        // Only the pages in view exist on screen, so a page is first shown
        // when it first slides in.
        const bool inView = std::abs(offset) < 1;
        m_pages[i]->setGeometry(int(std::lround(offset * width)), 0, width, height());
        m_pages[i]->setVisible(inView);
    }
}

void WelcomePager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePages();
}

void WelcomePager::mousePressEvent(QMouseEvent *event)
{
    emit touched();
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_slide->stop();
    m_dragStartX = event->position().x();
    m_dragStartPosition = m_position;
}

void WelcomePager::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStartX || width() <= 0)
        return QWidget::mouseMoveEvent(event);
    setPosition(m_dragStartPosition - (event->position().x() - *m_dragStartX) / width());
}

void WelcomePager::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStartX)
        return QWidget::mouseReleaseEvent(event);
    m_dragStartX.reset();
    // Let go past a fifth of the width, the page turns that way; else it
    // settles back.
    const qreal moved = m_position - m_dragStartPosition;
    const qreal from = std::round(m_dragStartPosition);
    int target = int(from);
    if (moved > kTurnShare)
        target = int(from) + 1;
    else if (moved < -kTurnShare)
        target = int(from) - 1;
    slideTo(target);
}

void WelcomePager::wheelEvent(QWheelEvent *event)
{
    const int sideways = event->angleDelta().x();
    if (sideways == 0)
        return QWidget::wheelEvent(event);
    emit touched();
    // A touchpad sends many small steps: one page for each full notch.
    m_wheel += sideways;
    if (std::abs(m_wheel) >= 120) {
        slideTo(m_index + (m_wheel < 0 ? 1 : -1));
        m_wheel = 0;
    }
    event->accept();
}

void WelcomePager::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Right ? 1 : event->key() == Qt::Key_Left ? -1 : 0;
    if (step == 0)
        return QWidget::keyPressEvent(event);
    emit touched();
    slideTo(m_index + step);
}
