#pragma once

#include "records/JsonValue.h"
#include "records/PublicUser.h"
#include "records/SharedOptional.h"

#include <QtCore/QDateTime>

#include <optional>

class JsonReader;

// One entry of a chat's recent-actions log: who did what to whom, when.
struct AdminLogEntry {
    QString id;
    QString action; // the event kind, also kinds this client does not know
    // Shared, so an entry stays small: a page of them is one short list.
    SharedOptional<PublicUser> actor;
    SharedOptional<PublicUser> target;
    // Each event kind reads its own keys from here; empty when absent.
    JsonValue::Object details;
    QDateTime createdAt;

    // Fails when "id", "action" or "created_at" is missing or mistyped, or
    // when "message_id", "actor", "target" or "details" has the wrong type.
    static AdminLogEntry fromJson(const JsonValue &json, const QString &path = {});
    // The same from a reader (of Qt's tree, say, without converting it first).
    static AdminLogEntry fromReader(const JsonReader &in);
};
