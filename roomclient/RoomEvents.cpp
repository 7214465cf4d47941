/*
 * Turns the client library's bytes into checked values: read parses them into an event, and the
 * other functions pull a frame's handles, a picture's or sound's layout, or a link state out of
 * the parsed messages. No state is kept and no pixels or samples are copied. A picture or sound
 * only points into the library's memory, so it is of use only while that memory is held.
 */
#include "RoomEvents.h"

#include <climits>

namespace {

// The client's numbers for why a room closed.
enum Reason { kDuplicateIdentity = 2, kParticipantRemoved = 4, kRoomDeleted = 5 };
constexpr int kBytesPerPixel = 4;
// Larger than any camera or shared screen; more is a broken frame.
constexpr quint32 kMostSide = 8192;
// A 4K picture: every frame is copied, and at 8192 x 8192 a copy would be
// 256 MiB.
constexpr quint64 kMostArea = 4096ull * 2160ull;
// A second of sound at the highest rate the client uses.
constexpr quint32 kMostSamples = 48000;

} // namespace

namespace RoomEvents {

std::shared_ptr<lk::FfiEvent> read(const uint8_t *data, size_t length)
{
    auto event = std::make_shared<lk::FfiEvent>();
    // The parser takes an int length, so a longer one is refused before the cast.
    if (!data || length > size_t(INT_MAX) || !event->ParseFromArray(data, int(length)))
        return nullptr;
    return event;
}

// A stream event without a frame still gives a result, with frame 0, because unset protobuf fields
// read as their defaults.
std::optional<StreamFrame> streamFrameOf(const lk::FfiEvent &event)
{
    if (event.has_audio_stream_event()) {
        const lk::AudioStreamEvent &audio = event.audio_stream_event();
        return StreamFrame{audio.stream_handle(), audio.frame_received().frame().handle().id()};
    }
    if (event.has_video_stream_event()) {
        const lk::VideoStreamEvent &video = event.video_stream_event();
        return StreamFrame{video.stream_handle(), video.frame_received().buffer().handle().id()};
    }
    return std::nullopt;
}

std::optional<Picture> pictureOf(const lk::VideoBufferInfo &frame)
{
    if (frame.type() != kRgba || !frame.data_ptr() || frame.width() == 0 || frame.height() == 0 ||
        frame.width() > kMostSide || frame.height() > kMostSide ||
        quint64(frame.width()) * frame.height() > kMostArea)
        return std::nullopt;
    const quint32 row = frame.width() * kBytesPerPixel;
    // A stride of 0 is taken as rows without padding: 1280 pixels give 5120 bytes.
    const quint32 stride = frame.stride() ? frame.stride() : row;
    if (stride < row || stride > kMostSide * kBytesPerPixel)
        return std::nullopt;
    // The byte count includes each row's padding, so it follows the stride and not the width.
    return Picture{uintptr_t(frame.data_ptr()), int(frame.width()), int(frame.height()), int(stride),
                   size_t(stride) * frame.height()};
}

std::optional<Sound> soundOf(const lk::AudioFrameBufferInfo &frame)
{
    if (!frame.data_ptr() || frame.num_channels() != 1 || frame.samples_per_channel() == 0 ||
        frame.samples_per_channel() > kMostSamples)
        return std::nullopt;
    return Sound{uintptr_t(frame.data_ptr()), int(frame.samples_per_channel())};
}

std::optional<RoomLink> linkOf(const lk::RoomEvent &event)
{
    switch (event.message_case()) {
    case lk::RoomEvent::kReconnecting:
        return RoomLink::Reconnecting;
    case lk::RoomEvent::kReconnected:
        return RoomLink::Connected;
    case lk::RoomEvent::kDisconnected:
        switch (event.disconnected().reason()) {
        case kClientInitiated:
            return std::nullopt;
        case kDuplicateIdentity:
            return RoomLink::Elsewhere;
        case kRoomDeleted:
        case kParticipantRemoved:
            return RoomLink::Ended;
        // Reasons not named above, unknown numbers too, count as a lost link, not as an ended
        // call.
        default:
            return RoomLink::Lost;
        }
    default:
        return std::nullopt;
    }
}

} // namespace RoomEvents
