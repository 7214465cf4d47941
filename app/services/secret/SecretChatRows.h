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

// Which of the engine's open chats a list shows: all of them, the engine's
// requests (which also need the server's request flag), or the chats split by
// the user's part alone: those another person asked for and that still wait
// (incoming), or all but those (others).
enum class SecretChatScope { Chats, Requests, Incoming, Others };

namespace SecretChatRows {

// The rows of the engine's open chats in that scope, in the engine's order;
// none without an engine.
QList<SecretChatRowData> rows(SecretChats *engine, SecretChatScope scope);

} // namespace SecretChatRows
