#pragma once

#include <QtCore/QString>

#include <optional>

// What a round avatar shows: a photo, else the initials of the name on a
// colour picked from the id (or the user's own name colour); the service chat
// shows the product logo instead.
struct AvatarSpec {
    std::optional<QString> photoUrl;
    QString name;
    QString id;
    std::optional<QString> nameColor;
    bool service = false;

    bool operator==(const AvatarSpec &) const = default;
};
