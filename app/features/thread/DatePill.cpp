#include "features/thread/DatePill.h"

#include "models/ThreadDays.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

DatePill::DatePill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sticky-date"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toReal()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });
}

void DatePill::setShown(bool shown, bool animate)
{
    const qreal target = shown ? 1.0 : 0.0;
    if (shown == m_shown && (fading() ? m_fade->endValue().toReal() == target : m_opacity == target))
        return;
    m_shown = shown;
    m_fade->stop();
    if (shown)
        show();
    if (!animate || (!shown && !isVisible())) {
        setOpacity(target);
        setVisible(shown);
    } else {
        m_fade->setStartValue(m_opacity);
        m_fade->setEndValue(target);
        m_fade->start();
    }
    emit shownChanged(shown);
}

bool DatePill::fading() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

void DatePill::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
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
    p.setOpacity(m_opacity);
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
