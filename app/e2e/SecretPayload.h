#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <utility>

// The plaintext of every secret message (JSON, UTF-8, inside Olm) and the
// signed device-key object that lets a device trust its peer's keys.
class SecretPayload {
public:
    SecretPayload() = delete;

    // The twelve kinds a payload may have.
    static const QStringList &kinds();
    // The payload as bytes; raises std::invalid_argument
    // "secret payload needs v, chat_id, id, ts and kind" for a malformed one.
    static QByteArray encode(const QJsonObject &payload);
    // The validated payload of a decrypted plaintext for that chat; raises
    // SecretMismatch ("not json", "not v1", "chat_id", "fields"). The id must
    // also be path-safe: it names files.
    static QJsonObject decode(QByteArrayView plaintext, const QString &chatId);
    // A new payload: "v" 1, "chat_id", a fresh version-4 "id", "ts" now, "kind".
    static QJsonObject build(const QString &chatId, const QString &kind);

    // Keys sorted by UTF-16 code units at every depth, no whitespace.
    static QByteArray canonicalJson(const QJsonValue &value);
    static QByteArray deviceSigningInput(const QJsonArray &algorithms, const QString &curve25519,
                                         const QString &deviceId, const QString &ed25519,
                                         const QString &userId);
    // (Curve25519, Ed25519) of a device-key entry of that user and device whose
    // own signature verifies; none otherwise.
    static std::optional<std::pair<QString, QString>>
    verifiedDevice(const QJsonValue &entry, const QString &userId, const QString &deviceId);
};
