/*
 * Centres a wrapped, muted message in the view, with the action below it if one is given.
 */
#include "widgets/state/EmptyStateView.h"

#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

EmptyStateView::EmptyStateView(const QString &message, QWidget *action, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("empty-state"));
    auto *layout = new QVBoxLayout(this);
    // This stretch and its equal at the end share the spare height, which keeps the content in the
    // middle.
    layout->addStretch(1);
    auto *label = new QLabel(message, this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("empty-state-message"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colors().textMuted.name(QColor::HexArgb)));
    layout->addWidget(label);
    if (action) {
        layout->addSpacing(12);
        // Adding the action to the layout also makes it a child of this view, which then deletes
        // it.
        layout->addWidget(action, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}
