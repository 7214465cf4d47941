/*
 * Saves one media item to disk, from the choice of a path to the closing message.
 * saveMediaToDevice() asks for a path first if "Save As" is wanted, then fileToSave() finds a
 * local copy or downloads one, and the file is written to its place. A single snack bar host shows
 * the download, the saving and the result in turn, so each stage is dismissed before the next
 * message. The screen can vanish during any wait, so it is held weakly and checked afterwards.
 */
#include "features/media/MediaSaveFlow.h"

#include "AppScope.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "widgets/frame/SnackBarHost.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

#include <algorithm>
#include <memory>

namespace MediaSaveFlowSteps {

// Long enough to stay until the flow removes it.
constexpr int kStays = 86400 * 1000;

// Holds the replacement for the file dialog, shared by the whole process. It starts empty, and
// pickPath() then shows the real dialog.
MediaSaveFlow::SaveDialog &dialogOverride()
{
    static MediaSaveFlow::SaveDialog dialog;
    return dialog;
}

std::optional<QString> pickPath(QWidget *parent, const QString &suggested)
{
    if (const auto &dialog = dialogOverride())
        return dialog(parent, suggested);
    std::unique_ptr<QFileDialog> dialog(MediaSaveFlow::saveDialogFor(parent, suggested));
    // A closed dialog and an accepted one without a file both count as no choice.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

void showProgress(QWidget *context, MediaIndex &index, const Media &media)
{
    const std::optional<MediaIndex::Progress> progress = index.progressOf(media.id);
    const qint64 received = progress ? progress->received : 0;
    // Before the index reports any progress, the size recorded with the media serves as the total.
    // With 5 MB of 20 MB received the bar stands at 0.25; the clamp keeps it at 1 if more arrives
    // than was announced.
    const qint64 total = progress ? progress->total : media.fileSize;
    const qint64 speed = progress ? progress->speed : 0;
    QPointer<MediaIndex> guarded(&index);
    const QString id = media.id;
    SnackBarHost *host = context ? SnackBarHost::of(context) : nullptr;
    if (!host)
        return;
    // Indeterminate until the total is known.
    const std::optional<double> fraction =
        total >= 1 ? std::optional(std::clamp(double(received) / double(total), 0.0, 1.0)) : std::nullopt;
    host->showProgress(QStringLiteral("save-download-progress"),
                       QStringLiteral("Downloading… ") +
                           MediaTypes::downloadProgressLabel(received, total, speed),
                       {ProgressIndicator::State::Kind::Bar, fraction}, kStays,
                       SnackBarHost::Action{QStringLiteral("Cancel"), [guarded, id] {
                                                // The action may be pressed after this call has
                                                // returned, so it keeps its own copy of the id and a
                                                // weak pointer to the index.
                                                if (guarded)
                                                    guarded->cancel(id);
                                            }});
}

void dismiss(QWidget *context)
{
    if (SnackBarHost *host = context ? SnackBarHost::of(context) : nullptr)
        host->dismiss();
}

// The local file to save: the existing copy, else a download with progress.
// None when the download was cancelled or failed (already reported).
QCoro::Task<std::optional<QString>> fileToSave(QPointer<QWidget> context, Media media,
                                               QPointer<AppScope> scope, std::optional<QString> chatId)
{
    QPointer<ChatsStore> store = scope->store();
    MediaIndex &index = store->mediaIndex();
    if (std::optional<QString> local = MediaSaving::localCopyOf(media, index, scope->downloads()))
        co_return local;
    // Shown once before the download starts, so the bar does not have to wait for the first change
    // signal.
    showProgress(context, index, media);
    // Each change of the index redraws the bar. With the context as receiver, the connection also
    // ends when the screen is destroyed.
    QMetaObject::Connection ticks =
        QObject::connect(&index, &MediaIndex::changed, context, [context, store, media] {
            if (context && store)
                showProgress(context, store->mediaIndex(), media);
        });
    std::optional<QString> file;
    // Set for errors other than a cancelled download: the user who cancelled gets no error
    // message, just an empty result.
    bool failed = false;
    try {
        file = co_await store->mediaIndex().download(media, scope->settings(), chatId, scope->downloads());
    } catch (const DownloadCancelled &) {
    } catch (...) {
        failed = true;
    }
    // Must come before the dismissal, or a later change signal would bring the progress bar back.
    QObject::disconnect(ticks);
    if (!context)
        co_return std::nullopt;
    dismiss(context);
    if (failed && context)
        showSnackBar(context, QStringLiteral("Couldn't download it. Check your connection."), 4000);
    co_return file;
}

} // namespace MediaSaveFlowSteps

// The caller owns the dialog; pickPath() deletes it once the choice is made.
QFileDialog *MediaSaveFlow::saveDialogFor(QWidget *parent, const QString &suggested)
{
    auto *dialog = new QFileDialog(parent, QStringLiteral("Save As"), suggested);
    dialog->setObjectName(QStringLiteral("save-as-dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog itself adds the extension, so the name it asks about before
    // replacing a file is the name that is written.
    dialog->setDefaultSuffix(QFileInfo(suggested).suffix());
    dialog->selectFile(suggested);
    return dialog;
}

void MediaSaveFlow::setSaveDialog(SaveDialog dialog)
{
    // An empty function brings the real file dialog back.
    MediaSaveFlowSteps::dialogOverride() = std::move(dialog);
}

QCoro::Task<> MediaSaveFlow::saveMediaToDevice(QPointer<QWidget> context, Media media,
                                               MediaSaving::SaveTarget target, std::optional<QString> chatId,
                                               bool saveAs)
{
    using namespace MediaSaveFlowSteps;
    Q_UNUSED(target); // both targets save to the file system on the desktop
    QPointer<AppScope> scope = AppScope::of(context);
    if (!context || !scope || !scope->store())
        co_return;

    QString destination;
    // A name the dialog never asked about (the picked one with an extension
    // added) must not replace a file that took it during the download.
    bool mayReplace = true;
    QString label = QStringLiteral("Downloads/Kestrano");
    // The path is asked for before the download, so backing out here costs no transfer.
    if (saveAs) {
        const QString suggested = MediaSaving::savedFileName(media);
        const std::optional<QString> downloads = MediaSaving::downloadsDir();
        const std::optional<QString> picked =
            pickPath(context, downloads ? QDir(*downloads).filePath(suggested) : suggested);
        if (!picked)
            co_return;
        destination = MediaSaving::withExtensionOf(*picked, suggested);
        // If the picked "trip" becomes "trip.jpg", the two differ, and an existing "trip.jpg" is
        // not replaced, as the user was never asked about it. An unchanged name may replace.
        mayReplace = destination == *picked;
        label = QFileInfo(destination).absolutePath();
    }

    const std::optional<QString> file = co_await fileToSave(context, media, scope, chatId);
    // Everything is checked again, since the screen, the scope or the store may have gone during
    // the download. A missing file has already been dealt with in fileToSave().
    if (!file || !context || !scope || !scope->store())
        co_return;

    if (SnackBarHost *host = SnackBarHost::of(context))
        host->showProgress(QStringLiteral("save-progress"),
                           QStringLiteral("Saving to ") + label + QStringLiteral("…"),
                           {ProgressIndicator::State::Kind::Spinner, std::nullopt}, kStays);
    std::optional<QString> saved;
    try {
        // A picked path is written here, with or without the right to replace; otherwise the index
        // exports the file and returns where it went.
        if (saveAs)
            saved = mayReplace ? MediaSaving::linkOrCopy(*file, destination)
                               : MediaSaving::placeWithoutReplacing(*file, destination);
        else
            saved = co_await scope->store()->mediaIndex().exportMedia(media, *file);
    } catch (...) {
        // An exception counts the same as an empty result, so both end in the one failure message
        // below.
        saved.reset();
    }
    // Without the screen there is nowhere to report to; a file already written stays.
    if (!context)
        co_return;
    dismiss(context);
    if (!saved) {
        showSnackBar(context, QStringLiteral("Couldn't save it to ") + label + QLatin1Char('.'));
        co_return;
    }
    // The path is copied into the action, which can be pressed after this coroutine has ended.
    showSnackBar(context, QStringLiteral("Saved to ") + label, 4000,
                 SnackBarHost::Action{QStringLiteral("Show in folder"),
                                      [path = *saved] { MediaSaving::showInFinder(path); }});
}
