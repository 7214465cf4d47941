/*
 * Turns the JSON of an access request into a record, and a lone status value into an AccessStatus.
 * Both ways share one table of status names and differ in the fallback: a value the table does not
 * name becomes None when it stands alone and Pending inside a request.
 */
#include "records/AccessRequest.h"

#include "records/EnumByName.h"
#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

namespace {

AccessStatus statusOr(const JsonValue &value, AccessStatus fallback)
{
    return enumByName(value,
                      {{"none", AccessStatus::None},
                       {"pending", AccessStatus::Pending},
                       {"approved", AccessStatus::Approved},
                       {"declined", AccessStatus::Declined}},
                      fallback);
}

} // namespace

AccessStatus accessStatusFrom(const JsonValue &value)
{
    return statusOr(value, AccessStatus::None);
}

AccessRequest AccessRequest::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    AccessRequest request;
    request.id = in.string(u"id"_s);
    request.linkId = in.stringOr(u"link_id"_s, QString());
    request.itemName = in.stringOr(u"item_name"_s, QString());
    // Without a user object userId stays an empty string and the two optionals stay unset; the
    // request itself is still read.
    if (const std::optional<JsonReader> user = in.optObject(u"user"_s)) {
        request.userId = user->stringOr(u"id"_s, QString());
        request.userDisplayName = user->optString(u"display_name"_s);
        request.userAvatarUrl = user->optString(u"avatar_url"_s);
    }
    // A request listed at all is at least pending.
    request.status = statusOr(in.value(u"status"_s), AccessStatus::Pending);
    request.createdAt = in.stringOr(u"created_at"_s, QString());
    return request;
}
