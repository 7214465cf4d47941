#pragma once

#include "records/PublicUser.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>

class SecretChats;

// What one secret chat's row shows, worked out from the engine's state.
struct SecretChatRowData {
    QString id;
    QString name;
    QString subtitle;
    bool accent = false; // typing or an incoming request
    QString stamp;
    PublicUser peer;
    bool operator==(const SecretChatRowData &) const = default;
};
Q_DECLARE_METATYPE(SecretChatRowData)

namespace SecretChatRows {

// The rows of the engine's open chats, or of its incoming requests only, in
// the engine's order; none without an engine.
QList<SecretChatRowData> rows(SecretChats *engine, bool requestsOnly);

} // namespace SecretChatRows
