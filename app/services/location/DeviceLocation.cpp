#include "services/location/DeviceLocation.h"

#include "core/SiblingModule.h"

#include <stdexcept>

namespace DeviceLocationSystem {

// Where there is no position service to open: nothing is on, nothing is read.
class NoLocation : public DeviceLocation {
public:
    bool servicesOn() override { return false; }
    Permission permission() override { return Permission::Granted; }
    QCoro::Task<Permission> requestPermission() override { co_return Permission::Granted; }
    QCoro::Task<LocationFix> current() override
    {
        throw std::runtime_error("no positioning service");
        co_return {};
    }
};

// The position service lives in a module beside this library, opened the
// first time it is needed (it brings Qt Positioning with it).
std::shared_ptr<DeviceLocation> openModule()
{
    using Make = DeviceLocation *(*)();
    if (auto make = reinterpret_cast<Make>(
            SiblingModule::resolve(QStringLiteral("libkestrano_positioning"), "kestrano_system_location")))
        return std::shared_ptr<DeviceLocation>(make());
    return std::make_shared<NoLocation>();
}

} // namespace DeviceLocationSystem

std::shared_ptr<DeviceLocation> DeviceLocation::system()
{
    static const std::shared_ptr<DeviceLocation> location = DeviceLocationSystem::openModule();
    return location;
}
