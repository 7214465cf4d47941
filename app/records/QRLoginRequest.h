#pragma once

#include "records/JsonValue.h"

// A pending sign-in by QR code, as the device that scanned the code sees it.
struct QRLoginRequest {
    QString platform;
    QString deviceName;

    static QRLoginRequest fromJson(const JsonValue &json, const QString &path = {});
    // The platform as the approval prompt names it ("the web", "Windows", ...).
    QString platformLabel() const;
};
