#pragma once

#include <QtCore/QtGlobal>

class QNetworkReply;

// A bound on how much one answer may bring. A reply whose declared length or
// whose received bytes pass the bound is aborted at once, so a server (or
// anyone on the way) cannot fill memory or the disk with an endless answer.
namespace ReplyLimit {

// Watches the reply from now on; a reply already past the bound is aborted.
void bound(QNetworkReply *reply, qint64 maxBytes);
// True when bound() aborted the reply.
bool exceeded(const QNetworkReply *reply);

} // namespace ReplyLimit
