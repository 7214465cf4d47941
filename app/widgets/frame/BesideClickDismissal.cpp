/*
 * Swallows the mouse input meant for a dialog's owner window while the dialog shows, and turns a
 * press there into a rejection. install() creates the filter as the dialog's child, so it ends
 * with the dialog. Watching the whole application, eventFilter() sorts by event type first and
 * then asks isOwnerInput() where the event was going.
 */
#include "widgets/frame/BesideClickDismissal.h"

#include "core/AppLock.h"

#include <QtCore/QEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

void BesideClickDismissal::install(QDialog *dialog)
{
    dialog->setModal(false);
    new BesideClickDismissal(dialog);
}

BesideClickDismissal::BesideClickDismissal(QDialog *dialog) : QObject(dialog), m_dialog(dialog)
{
    qApp->installEventFilter(this);
}

bool BesideClickDismissal::isOwnerInput(QObject *watched) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *owner = m_dialog->parentWidget();
    // The dialog is a window of its own, so input to its own widgets never matches here.
    return widget && owner && widget->window() == owner->window() && widget->window() != m_dialog;
}

bool BesideClickDismissal::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // Under the lock the owner shows the lock screen, which must keep working;
    // the dialog waits hidden until the unlock.
    if (!m_dialog->isVisible() || AppLock::instance().locked() || !isOwnerInput(watched))
        return false;
    // The other kinds are swallowed without rejecting.
    if (event->type() == QEvent::MouseButtonPress)
        m_dialog->reject();
    return true;
}
