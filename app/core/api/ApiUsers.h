#pragma once

#include "records/PublicUser.h"

#include <QCoro/QCoroTask>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class ApiService;

// The endpoints on other users: reading, reporting and blocking them.
class ApiUsers {
public:
    ApiUsers() = delete;

    static QCoro::Task<PublicUser> getUser(ApiService &api, QString userId);
    // The user holding that public name; a name nobody holds is refused with
    // the code "user_not_found".
    static QCoro::Task<PublicUser> findByUsername(ApiService &api, QString username);
    static QCoro::Task<> reportUser(ApiService &api, QString userId, QString reason,
                                    std::optional<QString> details = std::nullopt);

    static QCoro::Task<QList<PublicUser>> listBlocked(ApiService &api);
    static QCoro::Task<> blockUser(ApiService &api, QString userId);
    static QCoro::Task<> unblockUser(ApiService &api, QString userId);
};
