/*
 * Draws a rounded chip with the remaining wait centred in it. It runs no clock: each setWait
 * stores a new label, from which both the size hint and the painting follow.
 */
#include "features/composer/SlowModeTimer.h"

#include "services/chats/SlowMode.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

SlowModeTimer::SlowModeTimer(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"slow-mode-timer"_s);
    setToolTip(u"Slow mode is on"_s);
    setFocusPolicy(Qt::TabFocus);
}

void SlowModeTimer::setWait(std::chrono::milliseconds wait)
{
    m_label = SlowMode::label(wait);
    setAccessibleName(u"Slow mode is on, "_s + m_label);
    // The width depends on the label, so the layout has to ask for the size again as well as
    // repaint.
    updateGeometry();
    update();
}

QSize SlowModeTimer::sizeHint() const
{
    const QFontMetrics metrics(AppTheme::font(13, QFont::Medium));
    // A label 30 px wide gives 50, one of 20 px stays at 48. The font must match the one in
    // paintEvent.
    return {std::max(48, metrics.horizontalAdvance(m_label) + 20), 48};
}

void SlowModeTimer::paintEvent(QPaintEvent *)
{
    const AppColors &palette = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette.accent;
    fill.setAlphaF(0.14f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 22, 22);
    painter.setPen(palette.accent);
    painter.setFont(AppTheme::font(13, QFont::Medium));
    painter.drawText(rect(), Qt::AlignCenter, m_label);
}
