/*
 * Lets a person choose files and hands back their paths through the coroutine pick(). A
 * replacement picker, kept in a function-local static, takes the whole request when one is set;
 * otherwise a QFileDialog is set up from the request and run through SheetDialog. Callers get an
 * empty list both for a cancelled dialog and for one destroyed while it was open.
 */
#include "features/attach/FilePicking.h"

#include "widgets/popup/SheetDialog.h"

#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

namespace FilePicking {

namespace FilePickingLocal {
Picker &replaced()
{
    static Picker picker;
    return picker;
}
} // namespace FilePickingLocal

using FilePickingLocal::replaced;

void setPicker(Picker picker)
{
    replaced() = std::move(picker);
}

QCoro::Task<QStringList> pick(QWidget *context, Request request)
{
    if (const Picker &picker = replaced())
        co_return co_await picker(request);
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(request.single ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    dialog->setDirectory(QStandardPaths::writableLocation(request.gallery ? QStandardPaths::PicturesLocation
                                                                          : QStandardPaths::HomeLocation));
    if (request.gallery) {
        dialog->setMimeTypeFilters({QStringLiteral("image/*"), QStringLiteral("video/*")});
        dialog->setNameFilter(
            QStringLiteral("Photos and videos (*.jpg *.jpeg *.png *.gif *.webp *.heic *.bmp "
                           "*.mp4 *.m4v *.mov *.3gp *.webm *.mkv *.avi)"));
    } else if (!request.extensions.isEmpty()) {
        // The extensions pdf and txt become the filter "Files (*.pdf *.txt)".
        QStringList patterns;
        for (const QString &extension : request.extensions)
            patterns.append(QStringLiteral("*.") + extension);
        dialog->setNameFilter(QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    }
    // The dialog can be destroyed during the wait below, so afterwards it is read only through
    // this pointer, which is null by then.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await SheetDialog::run(dialog);
    if (result != QDialog::Accepted || !guard)
        co_return QStringList{};
    co_return guard->selectedFiles();
}

} // namespace FilePicking
