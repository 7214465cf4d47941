/*
 * Fills itself once, in its constructor, with either a spinner or a check button. There is no
 * setter, so a change of the busy state takes a new widget.
 */
#include "widgets/settings/AppBarCheck.h"

#include "widgets/icons/Icons.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>

AppBarCheck::AppBarCheck(bool busy, std::function<void()> action, const QString &tooltip, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    if (busy) {
        layout->setContentsMargins(16, 16, 16, 16);
        auto *spinner = ProgressIndicator::spinner(20, this);
        spinner->setObjectName(QStringLiteral("app-bar-check-spinner"));
        layout->addWidget(spinner);
        return;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("app-bar-check"));
    button->setIcon(Icons::icon(QStringLiteral("check"), colors().accent, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    // An empty function converts to false and leaves the button disabled. Calling an empty one
    // would throw, so it is not connected either.
    button->setEnabled(static_cast<bool>(action));
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    layout->addWidget(button);
}
