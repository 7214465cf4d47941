/*
 * Caps the size of a network reply: bound() ties the header and progress signals to one check,
 * which marks an oversized reply with a dynamic property and aborts it, and exceeded() reads that
 * mark.
 */
#include "core/net/ReplyLimit.h"

#include <QtNetwork/QNetworkReply>

namespace ReplyLimit {

namespace {

constexpr const char *kExceeded = "kestranoReplyTooLarge";

void check(QNetworkReply *reply, qint64 maxBytes, qint64 received)
{
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool tooLarge = received > maxBytes || (declared.isValid() && declared.toLongLong() > maxBytes);
    if (!tooLarge || exceeded(reply))
        return;
    // Marked before abort(), which emits finished() itself, so handlers of that signal already see
    // exceeded() answer true.
    reply->setProperty(kExceeded, true);
    reply->abort();
}

} // namespace

void bound(QNetworkReply *reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply, maxBytes] { check(reply, maxBytes, reply->bytesAvailable()); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64) { check(reply, maxBytes, received); });
    // Catches headers or bytes that arrived before the connections above.
    check(reply, maxBytes, reply->bytesAvailable());
}

bool exceeded(const QNetworkReply *reply)
{
    return reply->property(kExceeded).toBool();
}

} // namespace ReplyLimit
