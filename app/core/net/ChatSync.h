#pragma once

#include "core/net/ApiDecodeError.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

// What changed in one chat after a known message sequence. Generic over the
// message record so this layer does not depend on the records' library; the
// chat store uses ChatSync<Message> with Message::fromJson.
template <typename M>
struct ChatSync {
    QList<M> messages;
    qint64 lastSequence = 0;
    QHash<QString, qint64> readState;
    QString syncedAt;
    QStringList hiddenMessageIds;

    // Throws ApiDecodeError (or what `build` throws) for wrongly typed members.
    static ChatSync fromJson(const QJsonObject &json, const std::function<M(const QJsonObject &)> &build);
};

namespace ChatSyncDetail {
// The parts that do not depend on the message type.
struct Plain {
    QJsonArray messages;
    qint64 lastSequence = 0;
    QHash<QString, qint64> readState;
    QString syncedAt;
    QStringList hiddenMessageIds;
};
Plain readPlain(const QJsonObject &json);
} // namespace ChatSyncDetail

template <typename M>
ChatSync<M> ChatSync<M>::fromJson(const QJsonObject &json, const std::function<M(const QJsonObject &)> &build)
{
    ChatSyncDetail::Plain plain = ChatSyncDetail::readPlain(json);
    ChatSync<M> sync;
    sync.messages.reserve(plain.messages.size());
    for (const QJsonValue &m : plain.messages)
        sync.messages.append(build(m.toObject()));
    sync.lastSequence = plain.lastSequence;
    sync.readState = std::move(plain.readState);
    sync.syncedAt = std::move(plain.syncedAt);
    sync.hiddenMessageIds = std::move(plain.hiddenMessageIds);
    return sync;
}
