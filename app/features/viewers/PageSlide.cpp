/*
 * Animates a page change with two still pictures, one of the old page and one of the new. `run`
 * creates the slide over the new page and drives its progress from 0 to 1; each step repaints both
 * pictures, shifted together. The slide deletes itself when the animation ends or the new page is
 * destroyed, so callers must not keep the returned pointer for long.
 */
#include "features/viewers/PageSlide.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

// The new page is grabbed before the slide covers it. A direction of 0 counts as +1.
PageSlide::PageSlide(QWidget *after, const QPixmap &before, int direction)
    : QWidget(after->parentWidget()), m_before(before), m_after(after->grab()),
      m_direction(direction < 0 ? -1 : 1)
{
    setObjectName(QStringLiteral("page-slide"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(after->geometry());
    // Right above the new page: whatever stands above that stays above.
    stackUnder(after);
    after->stackUnder(this);
    show();
}

PageSlide *PageSlide::run(QWidget *after, const QPixmap &before, int direction, int durationMs,
                          const QEasingCurve &curve)
{
    // Null means that no slide runs and the new page simply shows at once.
    if (!after || !after->parentWidget() || durationMs <= 0)
        return nullptr;
    auto *slide = new PageSlide(after, before, direction);
    slide->m_animation = new QVariantAnimation(slide);
    slide->m_animation->setStartValue(0.0);
    slide->m_animation->setEndValue(1.0);
    slide->m_animation->setDuration(durationMs);
    slide->m_animation->setEasingCurve(curve);
    connect(slide->m_animation, &QVariantAnimation::valueChanged, slide, [slide](const QVariant &value) {
        slide->m_progress = value.toReal();
        slide->update();
    });
    connect(slide->m_animation, &QVariantAnimation::finished, slide, &QObject::deleteLater);
    // The page may go meanwhile (a quick second step): the slide goes too.
    connect(after, &QObject::destroyed, slide, &QObject::deleteLater);
    slide->m_animation->start();
    return slide;
}

void PageSlide::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black); // the viewers' ground
    // With a width of 400 and a progress of 0.25, going forward shifts by 100: the old picture
    // stands at -100, the new one at 300. Going back shifts by -100, which puts them at 100 and
    // -300.
    const int shift = qRound(width() * m_progress) * m_direction;
    painter.drawPixmap(-shift, 0, m_before);
    painter.drawPixmap(m_direction * width() - shift, 0, m_after);
}
