#pragma once

#include "records/Message.h"

#include <QtGui/QImage>

#include <optional>

class BubbleMedia;
class ChatsStore;
class QPainter;
class QRectF;

// The store look-ups behind a thread's bubbles that need more than one
// record: names of origins, name colours and the pictures of quoted media.
namespace ThreadLooks {

// The forwarded header's text: the source chat's title while the chat list
// holds it, else the user's current name, else the name the message carries.
QString forwardedLabel(ChatsStore *store, const Message &message);

// The name colour key of a message's author for its header and quotes:
// none for anonymous posts, the user's own messages and unknown senders.
std::optional<QString> nameColorKey(ChatsStore *store, const Message &message);

// A quoted photo or video's thumbnail at a pixel width: its thumbnail
// address, else a photo's own address. Null while it loads (the media
// store's change repaints the thread) and when there is none. Drawn by
// `painter` in `box`, an animated picture plays there by the thread's motion
// rules; a spoiler's stays still, as it is blurred.
QImage replyThumbnail(ChatsStore *store, BubbleMedia *media, const Message &message, int pixelWidth,
                      const QPainter *painter, const QRectF &box);

} // namespace ThreadLooks
