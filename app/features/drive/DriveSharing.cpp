/*
 * Starts the sharing flows from plain calls. The sheet flows run as detached coroutines that hold
 * widgets and services through guarded pointers and check them again after waiting, since either
 * may go in the meantime. Sharing a chat file first finds or creates its drive item, then presents
 * the same sheet as a drive item's. The public page opens directly as a screen.
 */
#include "features/drive/DriveSharing.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/drive/ShareLinkScreen.h"
#include "features/drive/ShareSheet.h"
#include "features/home/HomePage.h"
#include "features/media/MediaSaveFlow.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"

using namespace Qt::StringLiterals;

namespace DriveSharing {

namespace {

// The arguments are taken by value because the coroutine can outlive the call that started it.
QCoro::Task<> showSheet(QPointer<QWidget> context, DriveItem item, std::optional<QString> linkId,
                        std::function<void()> onChanged, std::function<void()> onClosed)
{
    AppScope *scope = context ? AppScope::of(context) : nullptr;
    if (scope && scope->drive())
        co_await ShareSheet::present(context, scope->drive(), std::move(item), std::move(linkId),
                                     std::move(onChanged));
    // Also runs when there was no context or drive and so no sheet, so a caller waiting for the
    // close is not left hanging.
    if (onClosed)
        onClosed();
}

QCoro::Task<> shareMedia(QPointer<QWidget> context, Media media, std::function<void()> onChanged)
{
    AppScope *scope = context ? AppScope::of(context) : nullptr;
    QPointer<DriveService> drive = scope ? scope->drive() : nullptr;
    if (!drive)
        co_return;
    // The snack bar goes where the share started, even when that screen has
    // gone by the time it fails.
    const QPointer<QWidget> host = context ? context->window() : nullptr;
    std::exception_ptr error;
    try {
        // An existing item is reused; the file is added only when the lookup finds none.
        std::optional<DriveItem> item = co_await drive->itemForMedia(media);
        if (!item && drive)
            item = co_await drive->addToDrive(media.id);
        // Checked after the waits above. It also covers an item still empty because the drive went
        // before the add, so the dereference below is not reached then.
        if (!context || !drive)
            co_return;
        co_await ShareSheet::present(context, drive, *item, std::nullopt, std::move(onChanged));
    } catch (const OwnerGone &) {
        // An owner that has gone ends the flow without a message.
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    // A failure without a window to show it in ends here too.
    if (!error || !host)
        co_return;
    // The server's refusal in its words ("not_owner" in the sheet's), anything
    // else logged and worded generally.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(error);
    const QString text = !refusal ? DriveTexts::failureText(error, u"drive"_s)
                         : refusal->code == QLatin1String("not_owner")
                             ? u"Only the person who sent this file can share it."_s
                             : DriveTexts::failureText(error, u"drive"_s);
    showSnackBar(host, text, 4000);
}

} // namespace

void showShareSheet(QWidget *context, const DriveItem &item, std::optional<QString> linkId,
                    std::function<void()> onChanged, std::function<void()> onClosed)
{
    runDetached(showSheet(context, item, std::move(linkId), std::move(onChanged), std::move(onClosed)),
                u"drive"_s, u"share sheet failed"_s);
}

void shareMediaLink(QWidget *context, const Media &media, std::function<void()> onChanged)
{
    runDetached(shareMedia(context, media, std::move(onChanged)), u"drive"_s, u"share link failed"_s);
}

void openShareLink(QWidget *context, const QString &code)
{
    if (!context)
        return;
    // Captures nothing, so the page can keep it without depending on this call's locals.
    auto save = [](QWidget *page, const Media &media, MediaSaving::SaveTarget target) {
        runDetached(MediaSaveFlow::saveMediaToDevice(page, media, target), u"share page"_s, u"save failed"_s);
    };
    PopupRouting::openScreen(context, new ShareLinkScreen(code, save),
                             PopupRouting::ScreenOptions{.anywhere = true, .width = 520});
}

} // namespace DriveSharing
