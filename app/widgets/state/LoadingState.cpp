#include "widgets/state/LoadingState.h"

#include "widgets/state/SkeletonList.h"

#include <QtWidgets/QVBoxLayout>

LoadingState::LoadingState(const QString &label, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loading-state"));
    setAccessibleName(label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SkeletonList(6, true, this), 1);
}
