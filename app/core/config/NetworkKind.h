#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtNetwork/QNetworkInformation>

// The kinds of connection the device reports. The media rules only care
// whether traffic goes over mobile data.
enum class NetworkKind { Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other };

// "mobile" when the kinds include mobile data and neither Wi-Fi nor Ethernet;
// "wifi" in every other case, also with no connection at all.
QString networkTypeFor(const QList<NetworkKind> &kinds);

// What the platform's one transport medium means as connection kinds (none
// for an unknown medium or when the device is offline).
QList<NetworkKind> networkKindsOf(QNetworkInformation::TransportMedium medium,
                                  QNetworkInformation::Reachability reachability);
