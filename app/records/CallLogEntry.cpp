/*
 * Reads a row of the call list from JSON and words its outcome. The defaults for a missing
 * direction, type, status and connected flag together describe an outgoing audio call that ended
 * without connecting.
 */
#include "records/CallLogEntry.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

CallLogEntry CallLogEntry::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    CallLogEntry entry;
    entry.id = in.string(u"id"_s);
    entry.chatId = in.string(u"chat_id"_s);
    entry.direction = in.stringOr(u"direction"_s, u"outgoing"_s);
    entry.type = in.stringOr(u"type"_s, u"audio"_s);
    entry.status = in.stringOr(u"status"_s, u"ended"_s);
    entry.connected = in.boolOr(u"connected"_s, false);
    entry.durationSeconds = in.optNumber(u"duration_seconds"_s);
    entry.startedAt = in.time(u"started_at"_s);
    if (const auto peer = in.optObject(u"peer"_s))
        entry.peer = PublicUser::fromJson(peer->json(), peer->path());
    return entry;
}

QString CallLogEntry::outcome() const
{
    // The status is asked first, so a missed or declined call says so even when a duration came
    // with it.
    if (status == QLatin1String("missed"))
        return u"Missed"_s;
    if (status == QLatin1String("declined"))
        return u"Declined"_s;
    if (!connected)
        return isOutgoing() ? u"No answer"_s : u"Not answered"_s;
    // This tests for presence, not for zero: a connected call of 0 seconds goes on and gives "0s".
    if (!durationSeconds)
        return isOutgoing() ? u"Outgoing"_s : u"Incoming"_s;
    const qint64 seconds = *durationSeconds;
    if (seconds < 60)
        return QString::number(seconds) + u's';
    if (seconds < 3600)
        return u"%1m %2s"_s.arg(seconds / 60).arg(seconds % 60);
    // Seconds are dropped from an hour on: 3725 gives 3725 / 3600 = 1 and 125 / 60 = 2, so "1h
    // 2m".
    return u"%1h %2m"_s.arg(seconds / 3600).arg((seconds % 3600) / 60);
}
