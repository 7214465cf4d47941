/*
 * Reads a join request, of which just the user is kept.
 */
#include "records/JoinRequest.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

JoinRequest JoinRequest::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    const JsonReader user = in.object(u"user"_s);
    JoinRequest request{PublicUser::fromJson(user.json(), user.path())};
    // This field and the invite code are read for their type check and dropped.
    in.string(u"created_at"_s);
    in.optString(u"invite_code"_s);
    return request;
}
