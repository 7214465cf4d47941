/*
 * Paints list placeholders as one path of circles and bars, filled flat or with a moving gradient.
 * The sweep is started only in follow(), reached when the widget is shown and when the desktop's
 * motion setting changes; each animation step checks the setting again. The animation's value runs
 * from 0 to 1, and paintEvent() turns it into the place of the highlight. The app's own switch is
 * a plain flag that sends no signal, so a skeleton notices it at its next step or show.
 */
#include "widgets/state/SkeletonList.h"

#include "widgets/theme/AppTheme.h"
#include "widgets/theme/DesktopMotion.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>

namespace {

bool g_animationsDisabled = false;

// Mixes each channel into an opaque colour: at opacity 0.12, 100 over 200 gives 12 + 176 = 188.
QColor blend(const QColor &over, double opacity, const QColor &under)
{
    auto channel = [opacity](int a, int b) { return qRound(a * opacity + b * (1 - opacity)); };
    return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                  channel(over.blue(), under.blue()));
}

constexpr double kFirstBar[] = {0.55, 0.4, 0.65, 0.5};
constexpr double kSecondBar[] = {0.8, 0.7, 0.9, 0.6};

} // namespace

SkeletonList::SkeletonList(int rowCount, bool animate, QWidget *parent)
    : QWidget(parent), m_rowCount(rowCount), m_animate(animate)
{
    setObjectName(QStringLiteral("skeleton"));
    // Rows beyond the available height are clipped, never reported as overflow.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    if (m_animate)
        connect(&DesktopMotion::instance(), &DesktopMotion::changed, this, &SkeletonList::follow);
}

void SkeletonList::setAnimationsDisabled(bool disabled)
{
    g_animationsDisabled = disabled;
}

bool SkeletonList::animationsDisabled()
{
    return g_animationsDisabled || DesktopMotion::instance().animationsOff();
}

void SkeletonList::follow()
{
    // Starting a sweep that already runs does nothing, so repeated calls never throw the highlight
    // back to the left.
    if (m_animate && isVisible() && !animationsDisabled())
        sweep()->start();
    else if (m_sweep)
        m_sweep->stop();
}

bool SkeletonList::animating() const
{
    return m_sweep && m_sweep->state() == QAbstractAnimation::Running;
}

QSize SkeletonList::sizeHint() const
{
    return {320, m_rowCount * kRowHeight};
}

// Made at the first start, so a skeleton that never sweeps owns no animation; code that only stops
// or reads it tests m_sweep instead.
QVariantAnimation *SkeletonList::sweep()
{
    if (!m_sweep) {
        m_sweep = new QVariantAnimation(this);
        m_sweep->setStartValue(0.0);
        m_sweep->setEndValue(1.0);
        m_sweep->setDuration(1400);
        m_sweep->setLoopCount(-1);
        connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] {
            // Motion reduced while sweeping: the rows stand still from here.
            if (animationsDisabled())
                follow();
            // Needed after a stop too: this repaint finds animating() false and fills the rows
            // flat.
            update();
        });
    }
    return m_sweep;
}

void SkeletonList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    follow();
}

void SkeletonList::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_sweep)
        m_sweep->stop();
}

void SkeletonList::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    const QColor bar = blend(c.textMuted, 0.12, c.background);
    const QColor highlight = blend(c.textMuted, 0.04, c.background);

    QPainterPath shapes;
    for (int i = 0; i < m_rowCount; ++i) {
        const int top = i * kRowHeight;
        if (top > height())
            break;
        shapes.addEllipse(QRectF(16, top + 12, 48, 48));
        const double textLeft = 16 + 48 + 12;
        const double available = width() - 16 - textLeft;
        // The bars and their gap are 30 pixels tall, so they start (72 - 30) / 2 = 21 below the
        // row's top.
        const double barsTop = top + (kRowHeight - (12 + 8 + 10)) / 2.0;
        shapes.addRoundedRect(QRectF(textLeft, barsTop, available * kFirstBar[i % 4], 12), 6, 6);
        shapes.addRoundedRect(QRectF(textLeft, barsTop + 20, available * kSecondBar[i % 4], 10), 5, 5);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (animating()) {
        // Stretches 0..1 to -1..2, so the band begins and ends outside the widget. At 0.5 the
        // highlight stands at 0.5, fading out towards 0.2 and 0.8.
        const double v = 3 * m_sweep->currentValue().toDouble() - 1;
        auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(clamp01(v - 0.3), bar);
        gradient.setColorAt(clamp01(v), highlight);
        // Set last on purpose: a stop at a position already taken replaces it, so once all three
        // clamp to the same end the rows are plain.
        gradient.setColorAt(clamp01(v + 0.3), bar);
        painter.fillPath(shapes, gradient);
    } else {
        painter.fillPath(shapes, bar);
    }
}
