/*
 * Looks up the module's factory at run time and gives the caller ownership of the room it makes,
 * or a room holding the lookup error.
 */
#include "services/calls/RoomClientModule.h"

#include "core/SiblingModule.h"
#include "services/calls/UnavailableGroupRoom.h"

std::shared_ptr<GroupRoom> RoomClientModule::newRoom(const QString &module)
{
    QString error;
    using Make = GroupRoom *(*)();
    if (auto make = reinterpret_cast<Make>(SiblingModule::resolve(module, "kestrano_group_room", &error)))
        return std::shared_ptr<GroupRoom>(make());
    return std::make_shared<UnavailableGroupRoom>(error);
}
