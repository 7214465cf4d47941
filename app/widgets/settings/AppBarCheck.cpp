#include "widgets/settings/AppBarCheck.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

AppBarCheck::AppBarCheck(bool busy, std::function<void()> action, const QString &tooltip, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    if (busy) {
        layout->setContentsMargins(16, 16, 16, 16);
        auto *spinner = new QProgressBar(this);
        spinner->setObjectName(QStringLiteral("app-bar-check-spinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(20, 20);
        layout->addWidget(spinner);
        return;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("app-bar-check"));
    button->setText(QStringLiteral("✓"));
    button->setToolTip(tooltip);
    button->setEnabled(static_cast<bool>(action));
    button->setStyleSheet(AppTheme::scaled(
        QStringLiteral("color: %1; font-size: 20px; border: none;").arg(colors().accent.name())));
    if (action)
        connect(button, &QToolButton::clicked, this, [action] { action(); });
    layout->addWidget(button);
}
