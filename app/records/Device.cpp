/*
 * Reads one signed-in device from JSON, with the app version and the sign-in method allowed to be
 * missing.
 */
#include "records/Device.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Device Device::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Device device;
    device.id = in.string(u"id"_s);
    device.platform = in.string(u"platform"_s);
    device.deviceName = in.string(u"device_name"_s);
    // Not kept, yet still required to be a text.
    in.string(u"created_at"_s);
    device.lastSeenAt = in.string(u"last_seen_at"_s);
    device.isCurrent = in.boolean(u"is_current"_s);
    device.appVersion = in.optString(u"app_version"_s);
    // A device without this field counts as signed in by "otp".
    device.signedInVia = in.stringOr(u"signed_in_via"_s, u"otp"_s);
    return device;
}
