#pragma once

#include "features/drive/DriveActions.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>

class DriveThumbnails;

// The actions of one drive row: a menu at the pointer, or a sheet headed by
// the row's name and facts without one. The chosen action runs to its end.
namespace DriveRowMenu {

// The sheet's tile takes the row's picture from `thumbnails` when given.
QCoro::Task<> showRowActions(QWidget *context, DriveRow row, QList<DriveAction> actions,
                             std::optional<QPoint> globalPos = std::nullopt,
                             QPointer<DriveThumbnails> thumbnails = nullptr);

} // namespace DriveRowMenu
