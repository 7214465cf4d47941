#pragma once

#include "records/DriveItem.h"
#include "records/Media.h"

#include <QtCore/QString>

#include <functional>
#include <optional>

class QWidget;

// The drive's ways into sharing: a drive item's link sheet, a chat file's
// link (the file is added to the drive's root first when the drive does not
// hold it yet) and the public page of a share code: a popup 520 px wide in
// a pane or a window at least 640 px wide, else a pushed page.
namespace DriveSharing {

// `linkId` picks the link to edit; onClosed runs once the sheet is gone.
void showShareSheet(QWidget *context, const DriveItem &item, std::optional<QString> linkId,
                    std::function<void()> onChanged, std::function<void()> onClosed = {});
void shareMediaLink(QWidget *context, const Media &media, std::function<void()> onChanged);
void openShareLink(QWidget *context, const QString &code);

} // namespace DriveSharing
