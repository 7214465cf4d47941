/*
 * Paints the row from two indices, the current and the previous dot, and one animated fraction.
 * setCurrent() moves the indices and restarts the animation, whose ticks only request repaints.
 * paintEvent() then asks emphasis() for each dot's share and derives both its size and colour from
 * it.
 */
#include "features/auth/PagerDots.h"

#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

constexpr qreal kSmall = 7;
constexpr qreal kLarge = 9;
constexpr int kCell = 9; // every dot keeps the large dot's cell, so the row never shifts
constexpr int kGap = 8;

QColor mixed(const QColor &from, const QColor &to, qreal t)
{
    auto blend = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

} // namespace

PagerDots::PagerDots(int count, QWidget *parent) : QWidget(parent), m_count(count)
{
    setObjectName(QStringLiteral("pager-dots"));
    setFixedSize(sizeHint());
    m_change = new QVariantAnimation(this);
    m_change->setDuration(kChangeMs);
    m_change->setStartValue(0.0);
    m_change->setEndValue(1.0);
    connect(m_change, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize PagerDots::sizeHint() const
{
    // Three dots need 3 * 9 + 2 * 8 = 43 by 9 pixels; the max keeps a count of zero from giving a
    // negative width.
    return QSize(m_count * kCell + std::max(0, m_count - 1) * kGap, kCell);
}

void PagerDots::setCurrent(int index)
{
    if (index == m_current)
        return;
    m_previous = m_current;
    m_current = index;
    // start() does nothing on a running animation, so a change made midway has to stop it first to
    // begin again from 0.
    m_change->stop();
    // With motion reduced the dots take their new sizes at once.
    if (!SkeletonList::animationsDisabled())
        m_change->start();
    update();
}

qreal PagerDots::emphasis(int index) const
{
    // A stopped animation counts as finished, which gives the first paint and reduced motion their
    // full-size dot.
    const qreal t =
        m_change->state() == QAbstractAnimation::Running ? m_change->currentValue().toReal() : 1.0;
    // Tested before m_previous because both start at 0, and that dot must then get 1.
    if (index == m_current)
        return t;
    if (index == m_previous)
        return 1.0 - t;
    return 0.0;
}

void PagerDots::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    QColor muted = c.textMuted;
    muted.setAlphaF(0.35f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        const qreal t = emphasis(i);
        // Halfway through a change, both dots are 7 + 2 * 0.5 = 8 pixels wide.
        const qreal side = kSmall + (kLarge - kSmall) * t;
        const QPointF centre(i * (kCell + kGap) + kCell / 2.0, kCell / 2.0);
        painter.setBrush(mixed(muted, c.accent, t));
        painter.drawEllipse(centre, side / 2, side / 2);
    }
}
