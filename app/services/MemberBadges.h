#pragma once

#include <QCoro/QCoroTask>
#include <QtCore/QHash>
#include <QtCore/QString>

class ApiService;

// The badges a group shows beside its members' names in the thread.
class MemberBadges {
public:
    MemberBadges() = delete;

    // User id → badge (the member's custom title, else "owner", "admin" or
    // "moderator") for every member of the group that has one.
    static QCoro::Task<QHash<QString, QString>> load(ApiService &api, QString groupId);
};
