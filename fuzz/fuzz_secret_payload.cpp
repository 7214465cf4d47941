// Feeds arbitrary bytes to the decoder of decrypted secret payloads: a peer
// controls every byte inside its Olm messages. The decoder may refuse input
// only with SecretMismatch; whatever it accepts must encode again and carry a
// path-safe id. The same bytes, read as a device-key entry, go through the
// signature check, which may only answer yes or no.
#include "e2e/SecretMismatch.h"
#include "e2e/SecretPaths.h"
#include "e2e/SecretPayload.h"

#include <api/kestrano_olm.h>

#include <QtCore/QByteArrayView>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdint>
#include <cstdlib>

namespace {

const QString kChatId = QStringLiteral("chat-1");

void decodePayload(QByteArrayView bytes)
{
    QJsonObject payload;
    try {
        payload = SecretPayload::decode(bytes, kChatId);
    } catch (const SecretMismatch &) {
        return;
    }
    if (!SecretPaths::isPathSafeId(payload.value(QStringLiteral("id")).toString()))
        std::abort();
    // What was accepted is a payload the engine could have sent itself.
    (void)SecretPayload::encode(payload);
    (void)SecretPayload::canonicalJson(payload);
}

void checkDevice(QByteArrayView bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray());
    if (!document.isObject())
        return;
    const QJsonObject entry = document.object();
    const auto verified =
        SecretPayload::verifiedDevice(entry, entry.value(QStringLiteral("user_id")).toString(),
                                      entry.value(QStringLiteral("device_id")).toString());
    (void)verified;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    kolm::init(kolm::interfaceVersion());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    decodePayload(bytes);
    checkDevice(bytes);
    return 0;
}
