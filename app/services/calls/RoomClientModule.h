#pragma once

#include "services/calls/GroupRoom.h"

#include <memory>

// The media rooms of group calls come from a module beside the app library
// (libkestrano_room, over the media-room service's own client), opened the
// first time a group call starts, so a run without group calls never loads
// the client. Where the module cannot be opened, the room made here fails
// its connect with the loader's reason (UnavailableGroupRoom).
namespace RoomClientModule {

std::shared_ptr<GroupRoom> newRoom(const QString &module = QStringLiteral("libkestrano_room"));

} // namespace RoomClientModule
