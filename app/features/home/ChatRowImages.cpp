/*
 * Lets the chat row delegate ask for a last-message thumbnail address anew: each call of the
 * installed refresher fetches the chat again through the store. A missing thumbnail, a vanished
 * store and a failed fetch all end as no address.
 */
#include "features/home/ChatRowImages.h"

#include "features/home/ChatRowDelegate.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/settings/ViewerSupport.h"

void ChatRowImages::install(ChatRowDelegate *delegate, ChatsStore *store)
{
    // Held weakly, since the delegate may ask after the store is gone; freshThumbnail() then
    // returns nothing.
    delegate->setThumbnailRenewal([store = QPointer<ChatsStore>(store)](const Chat &chat) {
        return CachedImage::RefreshUrl([store, id = chat->id] { return freshThumbnail(store, id); });
    });
}

QCoro::Task<std::optional<QString>> ChatRowImages::freshThumbnail(QPointer<ChatsStore> store, QString chatId)
{
    if (!store)
        co_return std::nullopt;
    try {
        const Chat chat = co_await store->fetchChat(chatId);
        const SharedOptional<QString> &thumbnail =
            chat->lastMessage ? chat->lastMessage->extra().thumbnailUrl : SharedOptional<QString>();
        if (thumbnail && !thumbnail->isEmpty())
            co_return ViewerSupport::absoluteMediaUrl(*thumbnail);
    } catch (...) {
        // The thumbnail then stays away, as one that failed to load.
    }
    co_return std::nullopt;
}
