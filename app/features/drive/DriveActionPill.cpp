/*
 * Paints a rounded pill and fades its colours when the theme changes. followTheme sets the start
 * and end colours and starts m_change, whose steps mix them into m_fill and m_outline, the two
 * colours paintEvent draws with.
 */
#include "features/drive/DriveActionPill.h"

#include "widgets/state/SkeletonList.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/ColorMix.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsDropShadowEffect>

DriveActionPill::DriveActionPill(QWidget *parent) : QWidget(parent)
{
    m_fill = colors().background;
    m_outline = colors().divider;
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    m_change = new QVariantAnimation(this);
    m_change->setDuration(kDuration);
    m_change->setStartValue(0.0);
    m_change->setEndValue(1.0);
    m_change->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const qreal t = value.toReal();
        m_fill = mixColors(m_fromFill, m_toFill, t);
        m_outline = mixColors(m_fromOutline, m_toOutline, t);
        update();
    });
    // Lands on the exact target colours, whatever the last mixed step gave.
    connect(m_change, &QVariantAnimation::finished, this, [this] {
        m_fill = m_toFill;
        m_outline = m_toOutline;
        update();
    });
    connect(&AppTheme::instance(), &AppTheme::changed, this, &DriveActionPill::followTheme);
}

bool DriveActionPill::animating() const
{
    return m_change->state() == QAbstractAnimation::Running;
}

void DriveActionPill::followTheme()
{
    // From wherever a running change has got to.
    m_change->stop();
    m_fromFill = m_fill;
    m_fromOutline = m_outline;
    m_toFill = colors().background;
    m_toOutline = colors().divider;
    // A theme change that leaves both colours as they are drawn starts no animation.
    if (m_toFill == m_fill && m_toOutline == m_outline)
        return;
    m_change->setDuration(SkeletonList::animationsDisabled() ? 0 : kDuration); // reduced motion: at once
    m_change->start();
}

void DriveActionPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1 px outline, centred on its path, falls on whole
    // pixels inside the widget: 100 × 40 gives a box of 99 × 39 and a radius of 19.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(m_outline, 1));
    painter.setBrush(m_fill);
    painter.drawRoundedRect(box, radius, radius);
}
