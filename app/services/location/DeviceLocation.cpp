#include "services/location/DeviceLocation.h"

#include <QCoro/QCoroSignal>
#include <QtPositioning/QGeoPositionInfoSource>

#include <stdexcept>

namespace DeviceLocationSystem {

// The platform's positioning plugin (on Linux the GeoClue service), asked
// for one fix at a time. This desktop has no per-app location permission:
// access is the service's own business, and a refusal there fails the
// reading.
class SystemLocation : public DeviceLocation {
public:
    bool servicesOn() override { return source() != nullptr; }
    Permission permission() override { return Permission::Granted; }
    QCoro::Task<Permission> requestPermission() override { co_return Permission::Granted; }

    QCoro::Task<LocationFix> current() override
    {
        QGeoPositionInfoSource *from = source();
        if (!from)
            throw std::runtime_error("no positioning service");
        from->requestUpdate(10000);
        const auto fix =
            co_await qCoro(from, &QGeoPositionInfoSource::positionUpdated, std::chrono::milliseconds(12000));
        if (!fix || !fix->isValid())
            throw std::runtime_error("no position");
        LocationFix out{fix->coordinate().latitude(), fix->coordinate().longitude(), 0, std::nullopt};
        if (fix->hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
            out.accuracy = fix->attribute(QGeoPositionInfo::HorizontalAccuracy);
        if (fix->hasAttribute(QGeoPositionInfo::Direction) && fix->attribute(QGeoPositionInfo::Direction) > 0)
            out.heading = fix->attribute(QGeoPositionInfo::Direction);
        co_return out;
    }

private:
    QGeoPositionInfoSource *source()
    {
        if (!m_source && !QGeoPositionInfoSource::availableSources().isEmpty())
            m_source.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
        return m_source.get();
    }

    std::unique_ptr<QGeoPositionInfoSource> m_source;
};

} // namespace DeviceLocationSystem

std::shared_ptr<DeviceLocation> DeviceLocation::system()
{
    static const std::shared_ptr<DeviceLocation> location =
        std::make_shared<DeviceLocationSystem::SystemLocation>();
    return location;
}
