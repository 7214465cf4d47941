/*
 * Looks up in the chats store what a bubble needs beyond its own message: the forwarded header,
 * the author's name colour and a quoted picture. The store may be null in all three functions,
 * which then fall back to the carried name, no colour or a null image. Pictures come through the
 * media index, with a callback for getting a fresh address.
 */
#include "features/thread/bubble/ThreadLooks.h"

#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
#include "services/media/BubbleMedia.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace {

// A photo's own address gone stale is asked of the index again; the index
// may go with its account meanwhile.
QCoro::Task<std::optional<QString>> freshAddress(QPointer<MediaIndex> index, Media media)
{
    if (!index)
        co_return std::nullopt;
    co_return co_await index->freshUrl(std::move(media));
}

} // namespace

namespace ThreadLooks {

QString forwardedLabel(ChatsStore *store, const Message &message)
{
    const MessageExtra &extra = message.extra();
    QString name = extra.forwardedFromName.value_or(QString());
    // A chat id rules out the user look-up: if that chat is not found, the name carried by the
    // message stands, even when a user id is present too.
    if (extra.forwardedFromChatId) {
        if (const std::optional<Chat> chat =
                store ? store->chatById(*extra.forwardedFromChatId) : std::nullopt)
            name = chat->title();
    } else if (extra.forwardedFromUserId) {
        if (const std::optional<PublicUser> user =
                store ? store->userById(*extra.forwardedFromUserId) : std::nullopt)
            name = ChatRowTexts::avatarForUser(*user).name;
    }
    return name.isEmpty() ? u"Forwarded message"_s : u"Forwarded from "_s + name;
}

std::optional<QString> nameColorKey(ChatsStore *store, const Message &message)
{
    if (!store || message->anonymous || message->senderId == store->myId())
        return std::nullopt;
    const std::optional<PublicUser> user = store->userById(message->senderId);
    return user ? user->nameColor : std::nullopt;
}

QImage replyThumbnail(ChatsStore *store, BubbleMedia *media, const Message &message, int pixelWidth,
                      const QPainter *painter, const QRectF &box)
{
    if (!store || !message->media)
        return {};
    const Media &quoted = *message->media;
    // A null painter sends `picture` to the cache's peek instead of remoteImage, which also keeps
    // a null `media` from being dereferenced.
    if (quoted.spoiler || !media)
        painter = nullptr;
    const auto picture = [&](const QString &url, CachedImage::RefreshUrl refresh) {
        return painter ? media->remoteImage(url, pixelWidth, painter, box, std::move(refresh))
                       : CachedImage::instance().peek(url, pixelWidth, std::move(refresh));
    };
    MediaIndex &index = store->mediaIndex();
    if (const std::optional<MediaIndex::Thumbnail> thumbnail = index.thumbnailOf(quoted))
        return picture(thumbnail->url, thumbnail->refresh);
    // Without a thumbnail only an image message can go on, as its own address is a picture; a
    // video gives a null image.
    if (message->type != "image"_L1 || !quoted.url || quoted.url->isEmpty())
        return {};
    QPointer<MediaIndex> guarded = &index;
    // The callback may run after this call returns, so it holds its own copy of the media and a
    // guarded pointer to the index.
    return picture(index.resolve(*quoted.url), [guarded, quoted] { return freshAddress(guarded, quoted); });
}

} // namespace ThreadLooks
