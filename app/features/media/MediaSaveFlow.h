#pragma once

#include "records/Media.h"
#include "services/media/MediaSaving.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

// "Save" and "Save As" of a media from any screen: downloads it first when
// there is no local copy, then copies it into "Downloads/Kestrano" (Save) or
// where the user picked (Save As), reporting progress and the outcome in
// the screen's snack bars.
namespace MediaSaveFlow {

// Runs the whole flow with the services of the screen's scope; never fails.
// A cancelled dialog or download ends it silently.
QCoro::Task<> saveMediaToDevice(QPointer<QWidget> context, Media media, MediaSaving::SaveTarget target,
                                std::optional<QString> chatId = std::nullopt, bool saveAs = false);

// The "Save As" dialog: the parent, the suggested path; the picked path, or
// none when cancelled. Replaceable (tests); an empty function restores the
// platform's dialog.
using SaveDialog = std::function<std::optional<QString>(QWidget *, const QString &)>;
void setSaveDialog(SaveDialog dialog);
// The platform's "Save As" dialog for a suggested path: it adds the
// suggestion's extension to a name typed without one and asks before
// replacing a file. The caller owns it.
QFileDialog *saveDialogFor(QWidget *parent, const QString &suggested);

} // namespace MediaSaveFlow
