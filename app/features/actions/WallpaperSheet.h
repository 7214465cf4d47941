#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <optional>

class SheetDialog;
class QWidget;

// The wallpaper choice of a chat: one row per named wallpaper with its
// swatch, then "Choose from gallery"; the current one checked.
namespace WallpaperSheet {

// The answer of "Choose from gallery".
inline const QString kGallery = QStringLiteral("__gallery__");

// The named wallpapers in menu order: key and label ("default" is the
// account's own wallpaper and is never stored).
const QList<std::pair<QString, QString>> &named();
// The sheet, not yet shown (tests and screenshots open it).
SheetDialog *sheet(QWidget *context, const QString &current, bool hasPhoto);
// Shows it; the chosen key, or none.
QCoro::Task<std::optional<QString>> choose(QWidget *context, QString current, bool hasPhoto);

} // namespace WallpaperSheet
