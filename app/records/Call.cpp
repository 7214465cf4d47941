/*
 * Reads one call from JSON; the ids, type, mode and status are required, while sfuUrl, the token
 * and the peer may be missing.
 */
#include "records/Call.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

Call Call::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    Call call;
    call.id = in.string(u"id"_s);
    call.chatId = in.string(u"chat_id"_s);
    call.initiatorId = in.string(u"initiator_id"_s);
    call.type = in.string(u"type"_s);
    call.mode = in.string(u"mode"_s);
    call.status = in.string(u"status"_s);
    call.sfuUrl = in.optString(u"sfu_url"_s);
    call.accessToken = in.optString(u"access_token"_s);
    // Read for the check of their type alone: Call has no field for either time, so the values are
    // dropped.
    in.string(u"started_at"_s);
    in.optString(u"ended_at"_s);
    if (const auto peer = in.optObject(u"peer"_s))
        call.peer = PublicUser::fromJson(peer->json(), peer->path());
    return call;
}
