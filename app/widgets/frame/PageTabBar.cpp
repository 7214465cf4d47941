#include "widgets/frame/PageTabBar.h"

#include <QtGui/QWheelEvent>

PageTabBar::PageTabBar(QWidget *parent) : QTabBar(parent)
{
}

void PageTabBar::wheelEvent(QWheelEvent *event)
{
    // Left unclaimed, the event goes on to the page that holds the bar.
    event->ignore();
}
