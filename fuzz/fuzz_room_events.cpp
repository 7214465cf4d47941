// Feeds arbitrary bytes to the reader of the media-room client's events as
// they would come from the library. Whatever it reads must be safe to act
// on: a stream frame's picture or sound is taken only in sizes whose copy
// stays inside what the frame says it holds, and a room event maps to at
// most one link state, the same every time.
#include "RoomEvents.h"

#include <QtCore/QString>

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkPicture(const lk::VideoBufferInfo &frame)
{
    const std::optional<RoomEvents::Picture> picture = RoomEvents::pictureOf(frame);
    if (!picture)
        return;
    require(picture->data != 0 && picture->width > 0 && picture->height > 0);
    require(uint64_t(picture->width) == frame.width() && uint64_t(picture->height) == frame.height());
    // Every row of pixels fits in its stride, and the copy is exactly the rows.
    require(uint64_t(picture->stride) >= uint64_t(frame.width()) * 4);
    require(picture->bytes == uint64_t(picture->stride) * uint64_t(frame.height()));
    require(picture->bytes <= uint64_t(INT_MAX));
}

void checkSound(const lk::AudioFrameBufferInfo &frame)
{
    const std::optional<RoomEvents::Sound> sound = RoomEvents::soundOf(frame);
    if (!sound)
        return;
    require(sound->data != 0 && frame.num_channels() == 1);
    require(sound->count > 0 && uint64_t(sound->count) == frame.samples_per_channel());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::shared_ptr<lk::FfiEvent> event = RoomEvents::read(data, size);
    if (!event)
        return 0;
    if (const std::optional<RoomEvents::StreamFrame> frame = RoomEvents::streamFrameOf(*event)) {
        require(event->has_audio_stream_event() || event->has_video_stream_event());
        if (event->has_video_stream_event())
            checkPicture(event->video_stream_event().frame_received().buffer().info());
        else
            checkSound(event->audio_stream_event().frame_received().frame().info());
        return 0;
    }
    if (!event->has_room_event())
        return 0;
    const lk::RoomEvent &room = event->room_event();
    const std::optional<RoomLink> link = RoomEvents::linkOf(room);
    require(link == RoomEvents::linkOf(room));
    if (link)
        require(room.has_reconnecting() || room.has_reconnected() || room.has_disconnected());
    // Identities become the app's text as the room does it.
    for (const std::string &identity : room.active_speakers_changed().participant_identities())
        require(QString::fromStdString(identity).size() <= qsizetype(identity.size()));
    return 0;
}
