/*
 * Drives an opacity effect on the widget from one animation. setShown() records the goal, switches
 * pointer input at once and fades from the present opacity; settle() then brings effect and
 * visibility in line with the goal, at the end of the fade or directly when nothing is to move.
 * The fade is a child of its widget and is destroyed with it.
 */
#include "widgets/state/WidgetFade.h"

#include "widgets/state/SkeletonList.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

WidgetFade::WidgetFade(QWidget *widget, int durationMs)
    : QObject(widget), m_widget(widget), m_shown(!widget->isHidden())
{
    m_effect = new QGraphicsOpacityEffect(widget);
    m_effect->setOpacity(m_shown ? 1.0 : 0.0);
    m_effect->setEnabled(false);
    widget->setGraphicsEffect(m_effect);
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(durationMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, &WidgetFade::settle);
}

double WidgetFade::opacity() const
{
    return m_effect->opacity();
}

bool WidgetFade::running() const
{
    return m_fade->state() == QAbstractAnimation::Running;
}

void WidgetFade::setShown(bool shown)
{
    if (!m_widget || shown == m_shown)
        return;
    m_shown = shown;
    takeInput(shown);
    // Stopped before its end, the animation does not emit finished(), so settle() does not cut in
    // when a fade turns round.
    m_fade->stop();
    // A turn goes on from the opacity reached: hiding at 0.4 fades from 0.4 to 0, over the full
    // duration.
    const double from = m_widget->isHidden() ? 0.0 : opacity();
    const double to = shown ? 1.0 : 0.0;
    // Nothing fades where nothing is seen: a widget whose parent is not on
    // screen takes its state at once.
    const QWidget *parent = m_widget->parentWidget();
    if (SkeletonList::animationsDisabled() || from == to || !parent || !parent->isVisible()) {
        apply(to);
        settle();
        return;
    }
    // Comes before show(), so the first frame painted already has the starting opacity.
    apply(from);
    m_widget->show();
    m_fade->setStartValue(from);
    m_fade->setEndValue(to);
    m_fade->start();
}

void WidgetFade::apply(double opacity)
{
    m_effect->setOpacity(opacity);
    m_effect->setEnabled(opacity < 1.0);
}

void WidgetFade::settle()
{
    if (!m_widget)
        return;
    apply(m_shown ? 1.0 : 0.0);
    m_widget->setVisible(m_shown);
}

void WidgetFade::takeInput(bool take)
{
    if (take) {
        for (const QPointer<QWidget> &passed : std::as_const(m_passed))
            if (passed)
                passed->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        m_passed.clear();
        return;
    }
    QList<QWidget *> all = m_widget->findChildren<QWidget *>();
    all.prepend(m_widget);
    for (QWidget *widget : all) {
        if (widget->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // Only widgets marked here are remembered, so one that let the pointer through before
        // still does once input is given back.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_passed.append(widget);
    }
}
