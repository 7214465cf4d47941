#pragma once

#include <QtCore/QString>

// The state of a group call's room connection as the call sees it.
enum class RoomLink { Connected, Reconnecting, Lost, Elsewhere, Ended };

inline QString roomLinkText(RoomLink link)
{
    switch (link) {
    case RoomLink::Connected:
        return QStringLiteral("RoomLink.connected");
    case RoomLink::Reconnecting:
        return QStringLiteral("RoomLink.reconnecting");
    case RoomLink::Lost:
        return QStringLiteral("RoomLink.lost");
    case RoomLink::Elsewhere:
        return QStringLiteral("RoomLink.elsewhere");
    case RoomLink::Ended:
        return QStringLiteral("RoomLink.ended");
    }
    return {};
}
