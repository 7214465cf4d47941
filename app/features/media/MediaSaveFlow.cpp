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

namespace MediaSaveFlowSteps {

// Long enough to stay until the flow removes it.
constexpr int kStays = 86400 * 1000;

MediaSaveFlow::SaveDialog &dialogOverride()
{
    static MediaSaveFlow::SaveDialog dialog;
    return dialog;
}

std::optional<QString> pickPath(QWidget *parent, const QString &suggested)
{
    if (const auto &dialog = dialogOverride())
        return dialog(parent, suggested);
    const QString picked = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), suggested);
    if (picked.isEmpty())
        return std::nullopt;
    return picked;
}

void showProgress(QWidget *context, MediaIndex &index, const Media &media)
{
    const std::optional<MediaIndex::Progress> progress = index.progressOf(media.id);
    const qint64 received = progress ? progress->received : 0;
    const qint64 total = progress ? progress->total : media.fileSize;
    const qint64 speed = progress ? progress->speed : 0;
    QPointer<MediaIndex> guarded(&index);
    const QString id = media.id;
    showSnackBar(context,
                 QStringLiteral("Downloading… ") + MediaTypes::downloadProgressLabel(received, total, speed),
                 kStays, SnackBarHost::Action{QStringLiteral("Cancel"), [guarded, id] {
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
    showProgress(context, index, media);
    QMetaObject::Connection ticks =
        QObject::connect(&index, &MediaIndex::changed, context, [context, store, media] {
            if (context && store)
                showProgress(context, store->mediaIndex(), media);
        });
    std::optional<QString> file;
    bool failed = false;
    try {
        file = co_await store->mediaIndex().download(media, scope->settings(), chatId, scope->downloads());
    } catch (const DownloadCancelled &) {
    } catch (...) {
        failed = true;
    }
    QObject::disconnect(ticks);
    if (!context)
        co_return std::nullopt;
    dismiss(context);
    if (failed && context)
        showSnackBar(context, QStringLiteral("Couldn't download it. Check your connection."), 4000);
    co_return file;
}

} // namespace MediaSaveFlowSteps

void MediaSaveFlow::setSaveDialog(SaveDialog dialog)
{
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
    QString label = QStringLiteral("Downloads/Kestrano");
    if (saveAs) {
        const QString suggested = MediaSaving::savedFileName(media);
        const std::optional<QString> downloads = MediaSaving::downloadsDir();
        const std::optional<QString> picked =
            pickPath(context, downloads ? QDir(*downloads).filePath(suggested) : suggested);
        if (!picked)
            co_return;
        destination = MediaSaving::withExtensionOf(*picked, suggested);
        label = QFileInfo(destination).absolutePath();
    }

    const std::optional<QString> file = co_await fileToSave(context, media, scope, chatId);
    if (!file || !context || !scope || !scope->store())
        co_return;

    showSnackBar(context, QStringLiteral("Saving to ") + label + QStringLiteral("…"), kStays);
    std::optional<QString> saved;
    try {
        if (saveAs)
            saved = MediaSaving::linkOrCopy(*file, destination);
        else
            saved = co_await scope->store()->mediaIndex().exportMedia(media, *file);
    } catch (...) {
        saved.reset();
    }
    if (!context)
        co_return;
    dismiss(context);
    if (!saved) {
        showSnackBar(context, QStringLiteral("Couldn't save it to ") + label + QLatin1Char('.'));
        co_return;
    }
    showSnackBar(context, QStringLiteral("Saved to ") + label, 4000,
                 SnackBarHost::Action{QStringLiteral("Show in folder"),
                                      [path = *saved] { MediaSaving::showInFinder(path); }});
}
