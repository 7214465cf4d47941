/*
 * Draws a day label in a rounded pill and fades it by animating one opacity value, which
 * paintEvent hands to the static paint. setShown records the direction in m_shown and starts or
 * skips the fade; the animation's signals then drive the opacity and the final hide.
 */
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
    // A fade in finishes here too, so m_shown tells the two apart and the widget is hidden only
    // after a fade out.
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        if (!m_shown)
            hide();
    });
}

void DatePill::setShown(bool shown, bool animate)
{
    const qreal target = shown ? 1.0 : 0.0;
    // Nothing to do when the pill already rests at the target or is fading towards it; restarting
    // would stretch the fade with every repeated call.
    if (shown == m_shown && (fading() ? m_fade->endValue().toReal() == target : m_opacity == target))
        return;
    m_shown = shown;
    // Stopping keeps the opacity reached so far, and the next fade starts from it. A fade out
    // turned round at 0.4 climbs from 0.4 to 1.0 without a jump.
    m_fade->stop();
    if (shown)
        show();
    // Fading out a widget that is not on screen, for instance because its parent is hidden, would
    // show nothing, so it goes straight to the end state.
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
    // The width follows the new text; the position is left as it was.
    resize(sizeHint());
    update();
}

namespace {
constexpr int kPillTextSpace = 12;
// An upper limit: at the height of 24, paint reduces it to 12.
constexpr qreal kPillRadius = 16;

QFont pillFont()
{
    return AppTheme::font(12, QFont::DemiBold);
}
} // namespace

QSize DatePill::sizeHint() const
{
    return {QFontMetrics(pillFont()).horizontalAdvance(m_text) + 2 * kPillTextSpace, kHeight};
}

void DatePill::paint(QPainter *painter, const QRectF &band, const QString &text, qreal opacity)
{
    const AppColors &c = colors();
    const QFont font = pillFont();
    const qreal width = QFontMetricsF(font).horizontalAdvance(text) + 2 * kPillTextSpace;
    const QRectF pill(band.center().x() - width / 2, band.top(), width, band.height());
    // Fully rounded: the radius never passes half the height.
    const qreal radius = std::min(kPillRadius, pill.height() / 2);
    // The painter may belong to a caller that goes on drawing, so its opacity, pen, brush and font
    // are restored at the end.
    painter->save();
    painter->setOpacity(opacity);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(c.divider, 1));
    painter->setBrush(c.surface);
    // The half-pixel inset keeps the whole 1 px outline inside the pill's rectangle.
    painter->drawRoundedRect(pill.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->setPen(c.textMuted);
    painter->setFont(font);
    painter->drawText(pill, Qt::AlignCenter, text);
    painter->restore();
}

void DatePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(&p, rect(), m_text, m_opacity);
}
