/*
 * Offers a back arrow while the button's page is on top of a Navigator with another page beneath,
 * and pops that page on a click. canGoBack is worked out anew at each show, restyle and click
 * instead of being stored.
 */
#include "widgets/frame/BackButton.h"

#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QEvent>

BackButton::BackButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("back"));
    setAccessibleName(QStringLiteral("Back"));
    setToolTip(QStringLiteral("Back"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &BackButton::goBack);
    restyle();
}

bool BackButton::canGoBack() const
{
    const Navigator *navigator = Navigator::of(const_cast<BackButton *>(this));
    if (!navigator || navigator->depth() < 2)
        return false;
    // A button on a covered page, or outside the navigator's pages, is refused, so it cannot pop a
    // page it does not belong to.
    const QWidget *top = navigator->top();
    return top && (top == this || top->isAncestorOf(this)) &&
           navigator->indexOf(const_cast<QWidget *>(top)) > 0;
}

void BackButton::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    // Drawn only where there is somewhere to go back to; the space stays so
    // the page does not shift.
    setEnabled(canGoBack());
    setIcon(canGoBack() ? Drawings::icon(Drawings::kBack, colors().text) : QIcon());
}

bool BackButton::event(QEvent *event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        restyle();
    return QToolButton::event(event);
}

void BackButton::restyle()
{
    // A hidden button is skipped, as in the constructor's call; showEvent draws its icon in the
    // current colours.
    if (isVisible() && canGoBack())
        setIcon(Drawings::icon(Drawings::kBack, colors().text));
}

void BackButton::goBack()
{
    // The stack may have changed since the button was shown, so the check is made again.
    if (!canGoBack())
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}
