#include "features/thread/DatePill.h"

#include "models/ThreadDays.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

DatePill::DatePill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sticky-date"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DatePill::setDay(const QDate &day)
{
    m_day = day;
    m_text = ThreadDays::dateSeparatorLabel(day);
    setAccessibleName(m_text);
    resize(sizeHint());
    update();
}

QSize DatePill::sizeHint() const
{
    const QFontMetrics metrics(AppTheme::font(12, QFont::DemiBold));
    return {metrics.horizontalAdvance(m_text) + 24, 26};
}

void DatePill::paintEvent(QPaintEvent *)
{
    const AppColors &c = colors();
    const bool dark = AppTheme::instance().brightness() == Brightness::Dark;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = dark ? c.surface : c.background;
    fill.setAlpha(235);
    p.setPen(QPen(c.divider, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    p.setPen(c.text);
    p.setFont(AppTheme::font(12, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, m_text);
}
