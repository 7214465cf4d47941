/*
 * Tells a long left-button press from a click by filtering the button's own mouse events. The
 * press itself still reaches the button and starts a single-shot timer; once that timer fires,
 * moves and the left release are swallowed and come out as signals.
 */
#include "features/recorder/PressGesture.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractButton>

PressGesture::PressGesture(QAbstractButton *button) : QObject(button), m_button(button)
{
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    connect(&m_hold, &QTimer::timeout, this, [this] {
        if (!m_pressed)
            return;
        m_active = true;
        // The release that ends this press is not a click.
        m_button->setDown(false);
        emit began(m_origin);
    });
    button->installEventFilter(this);
}

bool PressGesture::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_button)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_button->isEnabled())
            return false;
        m_pressed = true;
        m_active = false;
        m_origin = mouse->globalPosition().toPoint();
        m_hold.start();
        return false;
    }
    case QEvent::MouseMove:
        if (!m_active)
            return false;
        emit moved(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_origin);
        return true;
    case QEvent::MouseButtonRelease: {
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return false;
        m_pressed = false;
        m_hold.stop();
        // Reads the old flag and clears it in one step: a short press lets its release through, so
        // the button can still click, while a long one ends here.
        if (!std::exchange(m_active, false))
            return false;
        emit ended();
        return true;
    }
    default:
        return false;
    }
}
