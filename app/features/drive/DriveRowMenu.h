#pragma once

#include "features/drive/DriveActions.h"

#include <QtCore/QPoint>

// The actions of one drive row: a menu at the pointer, or a sheet headed by
// the row's name and facts without one. The chosen action runs to its end.
namespace DriveRowMenu {

QCoro::Task<> showRowActions(QWidget *context, DriveRow row, QList<DriveAction> actions,
                             std::optional<QPoint> globalPos = std::nullopt);

} // namespace DriveRowMenu
