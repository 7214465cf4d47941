#pragma once

#include "records/JsonValue.h"
#include "records/PersonalChannel.h"
#include "records/ProfileLink.h"
#include "records/SharedOptional.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>

#include <optional>

// Any user as other users see him: chat peers, members, authors, search hits.
class JsonReader;

struct PublicUser {
    QString id;
    std::optional<QString> username;
    std::optional<QString> displayName;
    // Rare in the users a list shows (see SharedOptional).
    SharedOptional<QString> bio;
    std::optional<QString> avatarUrl;
    std::optional<QString> nameColor;
    SharedOptional<PersonalChannel> personalChannel;
    std::optional<QDateTime> lastSeenAt;
    bool isOnline = false;
    SharedOptional<QString> phoneNumber;
    SharedOptional<QString> birthday;
    SharedOptional<QList<ProfileLink>> links;

    static PublicUser fromJson(const JsonValue &json, const QString &path = {});
    static PublicUser fromReader(const JsonReader &in);
    bool operator==(const PublicUser &) const = default;
};
