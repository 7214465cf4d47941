#pragma once

#include "models/PublicUser.h"

#include <QtCore/QString>
#include <QCoro/QCoroTask>

class ApiService;

// The endpoints on other users.
class ApiUsers {
public:
    ApiUsers() = delete;

    // The user holding that public name; a name nobody holds is refused with
    // the code "user_not_found".
    static QCoro::Task<PublicUser> findByUsername(ApiService &api, QString username);
};
