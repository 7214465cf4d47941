/*
 * Sends a parsed link to the screen or sheet that shows it. Profiles, share pages and sticker
 * packs go through openers kept in one static set, which other code fills with the setters; chats
 * and invites are opened directly. A public name is first resolved by the link service, and the
 * answer decides between a profile, the chat itself and the join sheet.
 */
#include "features/links/DeepLinkRouter.h"

#include "AppScope.h"
#include "features/home/HomePage.h"
#include "features/links/JoinChatSheet.h"
#include "services/links/LinkService.h"
#include "services/session/SessionService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"

#include <QtCore/QPointer>

namespace DeepLinkOpeners {

struct Openers {
    DeepLinkRouter::Opener profile;
    DeepLinkRouter::Opener share;
    DeepLinkRouter::Opener stickers;
};

// A function-local static is built on first use, so a setter may be called early, whatever the
// order in which other statics are initialized.
Openers &openers()
{
    static Openers set;
    return set;
}

void run(const DeepLinkRouter::Opener &opener, QWidget *context, const QString &key,
         const QString &placeholder)
{
    // An opener that was never set is an empty function and tests false, which leads to the
    // placeholder below.
    if (opener) {
        opener(context, key);
        return;
    }
    PopupRouting::openScreen(context, new PlaceholderScreen(placeholder));
}

} // namespace DeepLinkOpeners

void DeepLinkRouter::setProfileOpener(Opener opener)
{
    DeepLinkOpeners::openers().profile = std::move(opener);
}

void DeepLinkRouter::setShareOpener(Opener opener)
{
    DeepLinkOpeners::openers().share = std::move(opener);
}

void DeepLinkRouter::setStickerPackOpener(Opener opener)
{
    DeepLinkOpeners::openers().stickers = std::move(opener);
}

void DeepLinkRouter::openStickerPack(QWidget *context, const QString &idOrShortName)
{
    DeepLinkOpeners::run(DeepLinkOpeners::openers().stickers, context, idOrShortName,
                         QStringLiteral("Sticker pack"));
}

QCoro::Task<> DeepLinkRouter::openDeepLink(QWidget *context, DeepLink link)
{
    using namespace DeepLinkOpeners;
    if (const auto *share = std::get_if<ShareDeepLink>(&link)) {
        run(openers().share, context, share->code, QStringLiteral("Shared file"));
    } else if (const auto *pack = std::get_if<StickerPackDeepLink>(&link)) {
        openStickerPack(context, pack->shortName);
    } else if (const auto *message = std::get_if<MessageDeepLink>(&link)) {
        PopupRouting::openChatFromPopup(context, message->chatId, message->topicId, message->messageId);
    } else if (const auto *name = std::get_if<NameDeepLink>(&link)) {
        // Awaited, so an error that openPublicName() does not handle reaches the caller of
        // openDeepLink().
        co_await openPublicName(context, name->name);
    } else if (const auto *invite = std::get_if<InviteDeepLink>(&link)) {
        // No preview is at hand, so the sheet fetches it by the code.
        JoinChatSheet::show(context, invite->code, std::nullopt);
    }
}

QCoro::Task<> DeepLinkRouter::openPublicName(QWidget *context, QString name)
{
    // The context may be destroyed while the name is looked up; it is checked again before each
    // use after the wait.
    QPointer<QWidget> guard(context);
    AppScope *scope = AppScope::of(context);
    QPointer<LinkService> links = scope ? scope->links() : nullptr;
    if (!links)
        co_return;
    ResolvedName resolved;
    try {
        resolved = co_await links->resolveName(name);
    } catch (...) {
        // Only a refusal by the server is told to the user; any other error goes on to the caller.
        // A 404 means the name is free or unknown, and gets its own text.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        if (!refusal)
            throw;
        if (guard)
            showSnackBar(guard,
                         refusal->status == 404
                             ? QStringLiteral("Nobody has the username @") + name + QLatin1Char('.')
                             : refusal->message,
                         4000);
        co_return;
    }
    if (!guard)
        co_return;
    // A user is taken before a chat; with neither, nothing opens.
    if (resolved.user) {
        DeepLinkOpeners::run(DeepLinkOpeners::openers().profile, guard, resolved.user->id,
                             QStringLiteral("Profile"));
    } else if (resolved.chat) {
        // A member goes straight to the chat, provided its id is known. Otherwise the sheet gets
        // the resolved preview and no invite code, so it has nothing to load.
        if (resolved.chat->isMember && resolved.chat->chatId)
            PopupRouting::openChatFromPopup(guard, *resolved.chat->chatId);
        else
            JoinChatSheet::show(guard, std::nullopt, resolved.chat);
    }
}
