#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

// Where a click on a message notification leads: a chat, optionally one
// message or topic in it, and the signed-in account the notification was
// made for. Empty optional texts are never kept (a key with an empty value
// reads as absent).
struct PushTarget {
    QString chatId;
    std::optional<QString> messageId;
    std::optional<QString> topicId;
    std::optional<QString> accountUserId;

    bool operator==(const PushTarget &) const = default;

    // "chat_id" must be a non-empty text; the other keys are taken when they
    // are non-empty texts.
    static std::optional<PushTarget> fromData(const QVariantMap &data);
    // The payload keys that are set, as texts.
    QVariantMap toData() const;
};

// A place in the cloud drive a storage notification leads to: kind
// "requests", "share" (with the link's code) or "drive".
struct StorageTarget {
    QString kind;
    std::optional<QString> code;

    bool operator==(const StorageTarget &) const = default;

    // Made from a push message's data by its "type".
    static std::optional<StorageTarget> fromData(const QVariantMap &data);
    QVariantMap toData() const;
};

size_t qHash(const StorageTarget &target, size_t seed = 0);

// Payload texts: "msg:" or "storage:" followed by compact JSON whose keys keep
// a fixed order, or a bare chat id (the older message form).
namespace NotificationPayload {
QString encodeMessage(const PushTarget &target);
std::optional<PushTarget> decodeMessage(const std::optional<QString> &payload);
QString encodeStorage(const StorageTarget &target);
std::optional<StorageTarget> decodeStorage(const std::optional<QString> &payload);
} // namespace NotificationPayload
