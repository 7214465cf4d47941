#pragma once

#include "features/viewers/ViewerActions.h"
#include "records/Media.h"
#include "records/Message.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPointer>

#include <optional>

struct ExternalVideo;
class FullScreenGallery;
class FullScreenVideo;
class QWidget;

// How a media of a message opens large: the gallery over the chat's loaded
// photos and album videos, the video player, or the location viewer.
namespace ViewerOpening {

enum class VideoStart { Local, Stream, DownloadFirst };

// The gallery's items among messages: photos, and videos of an album, that
// are neither deleted nor moderated, have media with an address and are no
// GIF. When the tapped media is not among them, the tapped media alone.
QList<Media> galleryPhotos(const QList<Message> &messages, const Media &tapped);

// Opens the gallery as a page of the root page stack over the chat's loaded
// messages, at the tapped media. Gives the gallery (it lives on the stack).
FullScreenGallery *openGallery(QWidget *context, const Media &tapped, std::optional<ViewerActions> actions,
                               const QString &chatId);

// Chooses how the video starts (a local copy, a stream while it downloads,
// or downloading an encrypted file first) and opens its page. Fails when a
// download that must come first fails; then nothing opens.
QCoro::Task<QPointer<FullScreenVideo>> openVideoPlayer(QPointer<QWidget> context, Media media,
                                                       std::optional<QString> chatId = std::nullopt,
                                                       std::optional<Message> message = std::nullopt,
                                                       std::optional<ViewerActions> actions = std::nullopt);

// The large view of a message's media: the gallery for a photo or an album
// video, the player for another video, the location viewer for a location.
// False when the message has nothing of that kind to show.
bool openMessageMedia(QWidget *context, const Message &message,
                      std::optional<ViewerActions> actions = std::nullopt);

// A video handed over by another program or the command line, in the
// in-app player on the root page stack.
void openExternalVideo(const ExternalVideo &video);

} // namespace ViewerOpening
