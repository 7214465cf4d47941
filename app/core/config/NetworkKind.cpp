/*
 * Reduces the device's connections to one of two network type names, and turns the platform's
 * single transport medium into the list that this takes.
 */
#include "core/config/NetworkKind.h"

QString networkTypeFor(const QList<NetworkKind> &kinds)
{
    const bool mobile = kinds.contains(NetworkKind::Mobile);
    const bool fixed = kinds.contains(NetworkKind::Wifi) || kinds.contains(NetworkKind::Ethernet);
    // Mobile with Wi-Fi gives "wifi", mobile with VPN gives "mobile": only a fixed link outweighs
    // mobile data.
    return mobile && !fixed ? QStringLiteral("mobile") : QStringLiteral("wifi");
}

QList<NetworkKind> networkKindsOf(QNetworkInformation::TransportMedium medium,
                                  QNetworkInformation::Reachability reachability)
{
    using Medium = QNetworkInformation::TransportMedium;
    // Tested before the medium, so a disconnected Cellular gives an empty list.
    if (reachability == QNetworkInformation::Reachability::Disconnected)
        return {};
    switch (medium) {
    case Medium::WiFi:
        return {NetworkKind::Wifi};
    case Medium::Ethernet:
        return {NetworkKind::Ethernet};
    case Medium::Cellular:
        return {NetworkKind::Mobile};
    case Medium::Bluetooth:
        return {NetworkKind::Bluetooth};
    case Medium::Unknown:
        break;
    }
    return {};
}
