/*
 * Turns wheel steps into short animations of a slider's value. Steps arrive from the viewport's
 * event filter, from takeWheel() or straight through wheelStep(), which works out a target and
 * restarts the one animation towards it. m_pendingTarget remembers that goal while the motion
 * runs, so the next step can build on it, and stop() and shift() keep it in line with the
 * animation.
 */
#include "core/text/SmoothScrollController.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace {

// Pixels per scrolled line for wheels that report angles only.
constexpr int kPixelsPerLine = 20;

bool g_stepsJump = false;

// Qt reports a turn towards the end of the list as negative, while slider values grow that way,
// hence the minus signs. With 3 lines per notch, an angle of -120 gives 120 * 3 * 20 / 120 = 60
// pixels.
int wheelPixels(const QWheelEvent *event)
{
    if (!event->pixelDelta().isNull())
        return -event->pixelDelta().y();
    // 120 units are one notch; a notch scrolls the system's number of lines.
    return -event->angleDelta().y() * QApplication::wheelScrollLines() * kPixelsPerLine / 120;
}

} // namespace

SmoothScrollController::SmoothScrollController(QAbstractSlider *slider, int initialOffset, QObject *parent)
    : QObject(parent ? parent : slider), m_slider(slider),
      m_animation(new QPropertyAnimation(slider, "value", this))
{
    m_animation->setDuration(kDurationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (m_pendingTarget && m_animation->endValue().toInt() == *m_pendingTarget)
            m_pendingTarget.reset();
    });
    slider->setValue(initialOffset);
}

SmoothScrollController::SmoothScrollController(QAbstractScrollArea *area, int initialOffset)
    : SmoothScrollController(area->verticalScrollBar(), initialOffset, area)
{
    area->viewport()->installEventFilter(this);
}

bool SmoothScrollController::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void SmoothScrollController::wheelStep(int deltaPixels)
{
    if (deltaPixels == 0 || !m_slider)
        return;
    const int current = m_slider->value();
    // With a glide from 100 to 160 under way at 130, another step of 60 aims at 220, not 190.
    const int base = (isAnimating() && m_pendingTarget) ? *m_pendingTarget : current;
    // Added in 64 bits so that a large step cannot overflow before it is clamped.
    const qint64 wanted = qint64(base) + deltaPixels;
    const int target = int(std::clamp<qint64>(wanted, m_slider->minimum(), m_slider->maximum()));
    if (target == current)
        return;
    if (g_stepsJump) {
        // Ends a glide begun before the switch was set; its next frame would otherwise overwrite
        // the jump.
        stop();
        m_slider->setValue(target);
        return;
    }
    m_pendingTarget = target;
    m_animation->stop();
    // Starts from the value shown now, so a restarted glide does not leap.
    m_animation->setStartValue(current);
    m_animation->setEndValue(target);
    m_animation->start();
}

void SmoothScrollController::setStepsJump(bool jump)
{
    g_stepsJump = jump;
}

bool SmoothScrollController::stepsJump()
{
    return g_stepsJump;
}

void SmoothScrollController::stop()
{
    m_animation->stop();
    m_pendingTarget.reset();
}

void SmoothScrollController::shift(int delta)
{
    if (delta == 0 || !isAnimating())
        return;
    // Both ends move equally, which keeps the distance: 100 to 160 shifted by 40 becomes 140 to
    // 200.
    m_animation->setStartValue(m_animation->startValue().toInt() + delta);
    m_animation->setEndValue(m_animation->endValue().toInt() + delta);
    // The goal must stay equal to the end value, or the finished handler would not clear it.
    if (m_pendingTarget)
        *m_pendingTarget += delta;
}

bool SmoothScrollController::takeWheel(const QWheelEvent *wheel)
{
    // Sideways and zoom (Ctrl) wheel steps keep their usual meaning.
    if (wheel->modifiers() & Qt::ControlModifier || wheel->angleDelta().y() == 0)
        return false;
    wheelStep(wheelPixels(wheel));
    return true;
}

bool SmoothScrollController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && takeWheel(static_cast<QWheelEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}
