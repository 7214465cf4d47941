/*
 * Makes, writes and checks the JSON payloads of secret chats, and checks the signed keys of a
 * device. An outgoing payload starts in build(), may gain fields from its caller and becomes bytes
 * in encode(); incoming bytes pass decode(), which throws SecretMismatch at the first failed
 * check. Separately, verifiedDevice() rebuilds the signed bytes through deviceSigningInput() and
 * canonicalJson(), and answers with keys only when the signature over them verifies.
 */
#include "e2e/SecretPayload.h"

#include "e2e/SecretMismatch.h"
#include "e2e/SecretPaths.h"
#include "records/JsonValue.h"
#include "records/Uuid.h"

#include <api/kestrano_olm.h>

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringDecoder>

#include <algorithm>
#include <stdexcept>

const QStringList &SecretPayload::kinds()
{
    // Both encode() and decode() test against this list, so a new kind has to be added here before
    // it can be sent or accepted.
    static const QStringList list{
        QStringLiteral("text"),   QStringLiteral("media"),      QStringLiteral("edit"),
        QStringLiteral("delete"), QStringLiteral("read"),       QStringLiteral("typing"),
        QStringLiteral("ttl"),    QStringLiteral("screenshot"), QStringLiteral("hello"),
        QStringLiteral("close"),  QStringLiteral("call"),       QStringLiteral("xfer")};
    return list;
}

QByteArray SecretPayload::encode(const QJsonObject &payload)
{
    const QJsonValue v = payload.value(QStringLiteral("v"));
    const QJsonValue ts = payload.value(QStringLiteral("ts"));
    // toInteger(-1) turns a fraction into -1, so "v" 1.5 fails. The "ts" test compares both
    // readings for the same reason: 1.5 gives 0 against 1.5 and is refused, while 1500 matches
    // itself.
    const bool valid = v.isDouble() && v.toInteger(-1) == 1 &&
                       payload.value(QStringLiteral("chat_id")).isString() &&
                       payload.value(QStringLiteral("id")).isString() && ts.isDouble() &&
                       double(ts.toInteger()) == ts.toDouble() &&
                       kinds().contains(payload.value(QStringLiteral("kind")).toString());
    if (!valid)
        throw std::invalid_argument("secret payload needs v, chat_id, id, ts and kind");
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QJsonObject SecretPayload::decode(QByteArrayView plaintext, const QString &chatId)
{
    // Stateless makes a character cut off at the end of the input an error, instead of holding it
    // back for a further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result is assigned to the QString, so hasError() means
    // something only after this line.
    const QString text = utf8.decode(plaintext);
    if (utf8.hasError())
        throw SecretMismatch(QStringLiteral("not json"));
    JsonValue value;
    try {
        value = JsonValue::parse(QByteArrayView(text.toUtf8()));
    } catch (...) {
        // Whatever the parser throws becomes the same reason, so callers have one exception type
        // to handle.
        throw SecretMismatch(QStringLiteral("not json"));
    }
    // The order of the checks decides the reason: a payload for another chat that also lacks
    // "kind" reports "chat_id", not "fields".
    if (!value.isObject() || !value["v"].isInteger() || value["v"].toInteger() != 1)
        throw SecretMismatch(QStringLiteral("not v1"));
    if (!value["chat_id"].isString() || value["chat_id"].toString() != chatId)
        throw SecretMismatch(QStringLiteral("chat_id"));
    const JsonValue &id = value["id"];
    // This is stricter than encode(), which takes any string as "id".
    if (!id.isString() || !SecretPaths::isPathSafeId(id.toString()) || !value["ts"].isInteger() ||
        !value["kind"].isString() || !kinds().contains(value["kind"].toString()))
        throw SecretMismatch(QStringLiteral("fields"));
    return value.toQtObject();
}

QJsonObject SecretPayload::build(const QString &chatId, const QString &kind)
{
    // Messages are ordered by their time, ties by their random ids: two made
    // within one millisecond would show in either order, on both sides. Each
    // one made here is a millisecond past the one before at least.
    static qint64 last = 0;
    // With the clock at 1000 for two calls the times are 1000 and 1001; if it then falls back to
    // 900, the next is still 1002. The counter is shared by all chats.
    last = std::max(QDateTime::currentMSecsSinceEpoch(), last + 1);
    return QJsonObject{{QStringLiteral("v"), 1},
                       {QStringLiteral("chat_id"), chatId},
                       {QStringLiteral("id"), uuidV4()},
                       {QStringLiteral("ts"), last},
                       {QStringLiteral("kind"), kind}};
}

QByteArray SecretPayload::canonicalJson(const QJsonValue &value)
{
    // QJsonObject keeps its keys sorted by UTF-16 code units and the compact
    // writer adds no whitespace, so Qt's own encoding is the canonical form.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: encode it as the single element of a list and strip the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The text hi is written as ["hi"], 6 bytes, and the middle 4 are "hi" with its quotes.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray SecretPayload::deviceSigningInput(const QJsonArray &algorithms, const QString &curve25519,
                                             const QString &deviceId, const QString &ed25519,
                                             const QString &userId)
{
    // The order of the fields here does not matter, since the object sorts its keys, but the order
    // within algorithms does: an array keeps it, and the signature covers it.
    return canonicalJson(
        QJsonObject{{QStringLiteral("algorithms"), algorithms},
                    {QStringLiteral("device_id"), deviceId},
                    {QStringLiteral("keys"), QJsonObject{{QStringLiteral("curve25519"), curve25519},
                                                         {QStringLiteral("ed25519"), ed25519}}},
                    {QStringLiteral("user_id"), userId}});
}

std::optional<std::pair<QString, QString>>
SecretPayload::verifiedDevice(const QJsonValue &entry, const QString &userId, const QString &deviceId)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject device = entry.toObject();
    // A missing field is an undefined value, which never equals a string, so it is refused here as
    // well.
    if (device.value(QStringLiteral("user_id")) != QJsonValue(userId) ||
        device.value(QStringLiteral("device_id")) != QJsonValue(deviceId))
        return std::nullopt;
    // toObject() gives an empty object for a missing or mistyped value, so a gap at any level
    // surfaces in the type checks below.
    const QJsonObject keys = device.value(QStringLiteral("keys")).toObject();
    const QJsonValue curve = keys.value(QStringLiteral("curve25519"));
    const QJsonValue ed = keys.value(QStringLiteral("ed25519"));
    const QJsonValue algorithms = device.value(QStringLiteral("algorithms"));
    const QJsonValue signature =
        device.value(QStringLiteral("signatures")).toObject().value(QStringLiteral("device"));
    if (!curve.isString() || !ed.isString() || !algorithms.isArray() || !signature.isString())
        return std::nullopt;
    const QJsonArray list = algorithms.toArray();
    // An empty list passes.
    if (!std::all_of(list.begin(), list.end(), [](const QJsonValue &a) { return a.isString(); }))
        return std::nullopt;
    // The input is rebuilt from the checked fields, so anything else in the entry, the signatures
    // included, stays out of the signed bytes.
    const QByteArray input = deviceSigningInput(list, curve.toString(), deviceId, ed.toString(), userId);
    try {
        // Returning normally counts as success; a std::exception becomes the same empty answer as
        // a malformed entry.
        kolm::ed25519Verify(ed.toString().toStdString(), input.toStdString(),
                            signature.toString().toStdString());
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Both keys are in the signed input, so changing either one makes the check above fail.
    return std::make_pair(curve.toString(), ed.toString());
}
