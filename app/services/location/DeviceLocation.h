#pragma once

#include "services/location/LiveLocationSharer.h"

#include <QCoro/QCoroTask>

#include <memory>

// The device's position as the location picker and the live-location sharer
// read it: whether the system has a position service at all, the access the
// app has to it, and one current reading (LocationFix). The system's form
// uses the platform's positioning plugin; tests give their own.
class DeviceLocation : public PositionSource {
public:
    enum class Permission { Denied, DeniedForever, Granted };

    // False when the system offers no position service (no positioning
    // plugin, or it is switched off).
    virtual bool servicesOn() = 0;
    virtual Permission permission() = 0;
    // Asks the person for access; the state after the answer.
    virtual QCoro::Task<Permission> requestPermission() = 0;
    // Whether this desktop has a settings page for location to open, and
    // opening it (nothing where there is none).
    virtual bool canOpenLocationSettings() { return false; }
    virtual void openLocationSettings() {}
    virtual bool canOpenAppSettings() { return false; }
    virtual void openAppSettings() {}

    // The system's position service (one per process).
    static std::shared_ptr<DeviceLocation> system();
};
