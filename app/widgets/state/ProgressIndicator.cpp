#include "widgets/state/ProgressIndicator.h"

#include "widgets/state/SkeletonList.h"
#include "widgets/state/Spinner.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/DesktopMotion.h"
#include "widgets/theme/ThemeRepolish.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace ProgressIndicatorLocal {

constexpr int kBarHeight = 4;
constexpr int kSpinnerSide = 18;

} // namespace ProgressIndicatorLocal

using namespace ProgressIndicatorLocal;

ProgressIndicator::ProgressIndicator(QWidget *parent) : QWidget(parent)
{
    m_turn.setInterval(kFrameMs);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        // Motion reduced while turning: it stops where the still mark stands.
        if (!moves()) {
            follow();
            return;
        }
        m_phase = (m_phase + 1) % kCycleFrames;
        update();
    });
    connect(&DesktopMotion::instance(), &DesktopMotion::changed, this, &ProgressIndicator::follow);
    setState({});
}

ProgressIndicator *ProgressIndicator::spinner(int side, QWidget *parent)
{
    auto *spinner = new ProgressIndicator(parent);
    spinner->setState({State::Kind::Spinner, std::nullopt});
    spinner->setFixedSize(side, side);
    return spinner;
}

bool ProgressIndicator::moves() const
{
    // With motion reduced (the app's setting or the desktop's) the mark
    // stands still: a ring, or a part of the bar, that still says "working".
    return isIndeterminate() && isVisible() && !SkeletonList::animationsDisabled();
}

bool ProgressIndicator::turning() const
{
    return m_state.kind == State::Kind::Spinner ? moves() : m_turn.isActive();
}

void ProgressIndicator::follow()
{
    // A spinner's frames come from the ticker each time it is painted.
    if (moves() && m_state.kind == State::Kind::Bar) {
        if (!m_turn.isActive())
            m_turn.start();
        return;
    }
    m_turn.stop();
    if (isIndeterminate() && SkeletonList::animationsDisabled())
        m_phase = kStillPhase;
    update();
}

void ProgressIndicator::setState(const State &state)
{
    m_state = state;
    if (state.kind == State::Kind::Spinner) {
        setFixedSize(kSpinnerSide, kSpinnerSide);
        setAccessibleName(tr("Working"));
    } else {
        setFixedHeight(kBarHeight);
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setAccessibleName(state.fraction ? tr("%1 percent").arg(qRound(*state.fraction * 100))
                                         : tr("Working"));
    }
    // Only what moves by itself needs a timer, and only while it is seen.
    follow();
}

void ProgressIndicator::setColor(const QColor &color)
{
    m_color = color;
    m_colorRole = ThemeRepolish::roleOf(color, colors());
    update();
}

QColor ProgressIndicator::ink() const
{
    // A colour of the theme follows it to the new set.
    if (m_color && m_colorRole)
        return ThemeRepolish::colorOf(*m_colorRole, colors(), m_color->alpha());
    return m_color.value_or(colors().accent);
}

void ProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    follow();
}

void ProgressIndicator::hideEvent(QHideEvent *event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

void ProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_state.kind == State::Kind::Spinner)
        Spinner::paint(&painter, QRectF(rect()).adjusted(1, 1, -1, -1), ink(), 2, this);
    else
        paintBar(painter);
}

void ProgressIndicator::paintBar(QPainter &painter)
{
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    const QColor ink = this->ink();
    QColor rail = ink;
    rail.setAlphaF(0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rail);
    painter.drawRoundedRect(track, radius, radius);
    QRectF done = track;
    if (m_state.fraction) {
        done.setWidth(track.width() * std::clamp(*m_state.fraction, 0.0, 1.0));
    } else {
        // A third of the track sweeping from left to right.
        const qreal part = track.width() / 3;
        done = QRectF(-part + (track.width() + part) * m_phase / kCycleFrames, track.top(), part,
                      track.height());
    }
    painter.setBrush(ink);
    painter.drawRoundedRect(done.intersected(track), radius, radius);
}

void ProgressIndicator::paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, int phase)
{
    Spinner::paintAt(&painter, box.adjusted(1, 1, -1, -1), color, 2, 360.0 * phase / kCycleFrames);
}
