/*
 * Carries out what can be done with one sticker from its tile. tileMenu asks what to do, then
 * passes on to toggleFavorite, which reports in a snack bar, or to the pack sheet. Both are
 * coroutines, and the widget may go during a wait, so it is held in a guarded pointer and tested
 * before it is used again.
 */
#include "features/stickers/StickerActions.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/stickers/StickerPackSheet.h"
#include "services/session/SessionService.h"
#include "services/stickers/StickersStore.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"

#include <QtCore/QPointer>

StickersStore *StickerActions::storeOf(QWidget *widget)
{
    return AppScope::serviceOf(widget, &AppScope::stickers);
}

QString StickerActions::failureText(std::exception_ptr failure)
{
    if (const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure))
        return refusal->message;
    return QStringLiteral("Something went wrong. Check your connection and try again.");
}

QCoro::Task<> StickerActions::toggleFavorite(QWidget *context, Sticker sticker)
{
    QPointer<QWidget> guard(context);
    QPointer<StickersStore> store = storeOf(context);
    if (!store)
        co_return;
    // Settled before the wait, so the request and the words shown afterwards agree even if the
    // store's list changes meanwhile.
    const bool wanted = !store->isFavorite(sticker.id);
    try {
        co_await store->setFavorite(sticker, wanted);
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        // A refusal is told to the person here; any other failure goes on to the caller.
        if (!refusal)
            throw;
        // The store has put its list back already.
        if (guard)
            showSnackBar(guard, refusal->message);
        co_return;
    }
    if (guard)
        showSnackBar(guard, wanted ? QStringLiteral("Added to Favorites")
                                   : QStringLiteral("Removed from Favorites"));
}

QCoro::Task<> StickerActions::tileMenu(QWidget *context, Sticker sticker, bool showPack, SendSticker onSend)
{
    QPointer<QWidget> guard(context);
    // A plain pointer will do, as the store is not used after the sheet's wait; toggleFavorite
    // looks it up again.
    StickersStore *store = storeOf(context);
    if (!store)
        co_return;
    const bool favorite = store->isFavorite(sticker.id);
    QList<SheetDialog::Row> rows{
        {QStringLiteral("favorite"),
         favorite ? QStringLiteral("Remove from Favorites") : QStringLiteral("Add to Favorites"),
         favorite ? QStringLiteral("star-filled") : QStringLiteral("star"),
         QStringLiteral("sticker-tile-favorite")}};
    if (showPack)
        rows.append({QStringLiteral("pack"), QStringLiteral("View pack"), QStringLiteral("frames"),
                     QStringLiteral("sticker-tile-pack")});
    const std::optional<QString> chosen =
        co_await SheetDialog::ask(context, {}, rows, QStringLiteral("sticker-tile-sheet"));
    if (!chosen || !guard)
        co_return;
    // The rows carry two ids, so whatever is not "favorite" is "pack"; a third row would need its
    // own branch.
    if (*chosen == QLatin1String("favorite"))
        co_await toggleFavorite(guard, sticker);
    else
        StickerPackSheet::present(guard, sticker.packId, std::nullopt, std::move(onSend));
}
