/*
 * Builds a margin-free placeholder around either a centred spinner or six animated skeleton rows,
 * and raises an accessibility alert each time it is shown.
 */
#include "widgets/state/LoadingState.h"

#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/SkeletonList.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QVBoxLayout>

LoadingState::LoadingState(const QString &label, QWidget *parent)
    : LoadingState(label, Look::Skeleton, parent)
{
}

LoadingState::LoadingState(const QString &label, Look look, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loading-state"));
    setAccessibleName(label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives either child the whole height; AlignCenter keeps the fixed-size
    // spinner in the middle, while the skeleton fills the area.
    if (look == Look::Spinner)
        layout->addWidget(ProgressIndicator::spinner(kSpinnerSide, this), 1, Qt::AlignCenter);
    else
        layout->addWidget(new SkeletonList(6, true, this), 1);
}

void LoadingState::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A live region: screen readers announce it without moving focus.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
