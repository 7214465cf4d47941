#include "widgets/frame/SidewaysWheel.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

void SidewaysWheel::install(QAbstractScrollArea *strip)
{
    new SidewaysWheel(strip);
}

SidewaysWheel::SidewaysWheel(QAbstractScrollArea *strip)
    : QObject(strip), m_viewport(strip->viewport()), m_bar(strip->horizontalScrollBar())
{
    m_viewport->installEventFilter(this);
}

bool SidewaysWheel::eventFilter(QObject *watched, QEvent *event)
{
    // Events still come while the strip is taken down: only its pieces,
    // never the strip itself, are looked at.
    if (event->type() != QEvent::Wheel || watched != m_viewport || !m_bar)
        return false;
    QScrollBar *bar = m_bar;
    if (bar->maximum() <= bar->minimum())
        return false;
    const auto *wheel = static_cast<QWheelEvent *>(event);
    // A touchpad tells pixels; a wheel tells steps of its own.
    const QPoint pixels = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    const QPoint delta = pixels.isNull() ? angle : pixels;
    const int step = delta.x() != 0 ? delta.x() : delta.y();
    if (step == 0)
        return false;
    bar->setValue(std::clamp(bar->value() - step, bar->minimum(), bar->maximum()));
    event->accept();
    return true;
}
