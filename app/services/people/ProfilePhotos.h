#pragma once

#include "records/ProfilePhoto.h"
#include "records/User.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The profile photos of a person on the server, for the photo viewer:
// answers carry either the result or the server's message.
class ProfilePhotos {
public:
    ProfilePhotos() = delete;

    struct Listed {
        std::optional<QList<ProfilePhoto>> photos;
        QString error;
    };
    struct Removed {
        std::optional<User> user; // the updated signed-in user
        QString error;
    };

    // "me" for the user's own photos, else the user id.
    static QCoro::Task<Listed> list(ApiService *api, QString who);
    static QCoro::Task<Removed> remove(ApiService *api, QString photoId);
};
