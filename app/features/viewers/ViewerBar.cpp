/*
 * Builds the shared look of black pages and their buttons; callers place the results and connect
 * them.
 */
#include "features/viewers/ViewerBar.h"

#include <QtGui/QIcon>
#include <QtGui/QPalette>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ViewerBar {

QVBoxLayout *blackColumn(QWidget *page)
{
    // A child widget does not paint its own background by default, so the black palette would have
    // no effect without this.
    page->setAutoFillBackground(true);
    QPalette ground = page->palette();
    ground.setColor(QPalette::Window, Qt::black);
    page->setPalette(ground);
    // Installed as the page's layout, so the page must not have one yet.
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QToolButton *whiteButton(QWidget *parent, const QIcon &icon, const QString &tip, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The 24-pixel icon with 8 pixels of padding on both sides makes 40, and a radius of 20 turns
    // that into a circle.
    button->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: transparent; padding: 8px; border-radius: 20px; } "
        "QToolButton:hover, QToolButton:focus { background: rgba(255,255,255,31); } "
        "QToolButton:disabled { background: transparent; }"));
    return button;
}

} // namespace ViewerBar
