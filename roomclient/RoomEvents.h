#pragma once

#include "room_client.pb.h"
#include "services/calls/RoomLink.h"

#include <QtCore/QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace lk = kestrano::roomclient;

// Reading what the media-room client library reports. Its events come as
// bytes on its own threads, from a library of another version than the one
// this app was written against, so nothing here trusts them: an event that
// cannot be read is none, and frame sizes that make no sense are refused
// before anything is allocated or copied for them.
namespace RoomEvents {

// The client's number of the pixel format the app asks video streams for.
constexpr int kRgba = 0;
// The client's reason for a leave this app asked for.
constexpr int kClientInitiated = 1;

// The event in those bytes; null when they are not one this app can read.
std::shared_ptr<lk::FfiEvent> read(const uint8_t *data, size_t length);

// A frame of a remote track: the stream it came on and the frame's own
// handle, which this app must let go of.
struct StreamFrame {
    quint64 stream = 0;
    quint64 frame = 0;
};
std::optional<StreamFrame> streamFrameOf(const lk::FfiEvent &event);

// An RGBA picture's layout, the library's memory at `data` being `bytes` long.
struct Picture {
    uintptr_t data = 0;
    int width = 0;
    int height = 0;
    int stride = 0;
    size_t bytes = 0;
};
// None for a frame without pixels or with a size past what any camera or
// screen sends.
std::optional<Picture> pictureOf(const lk::VideoBufferInfo &frame);

// Mono 16-bit sound of `count` samples at `data`.
struct Sound {
    uintptr_t data = 0;
    int count = 0;
};
// None unless the frame is mono and of a sane length.
std::optional<Sound> soundOf(const lk::AudioFrameBufferInfo &frame);

// What a room event means for the call's link; none when it leaves the link
// as it is (this client asked to leave, or the event is about something else).
std::optional<RoomLink> linkOf(const lk::RoomEvent &event);

} // namespace RoomEvents
