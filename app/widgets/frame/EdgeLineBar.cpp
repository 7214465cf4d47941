/*
 * Builds a plain widget whose only styling is a one-pixel divider on the chosen edge, in the theme
 * colour read at the time of the call.
 */
#include "widgets/frame/EdgeLineBar.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QWidget>

namespace EdgeLineBar {

QWidget *make(QWidget *parent, const QString &objectName, Edge edge)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(objectName);
    bar->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border off the bar's children.
    bar->setStyleSheet(QStringLiteral("QWidget#%1 { border-%2: 1px solid %3; }")
                           .arg(objectName,
                                edge == Edge::Top ? QStringLiteral("top") : QStringLiteral("bottom"),
                                colors().divider.name()));
    return bar;
}

} // namespace EdgeLineBar
