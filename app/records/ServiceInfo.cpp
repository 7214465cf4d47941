/*
 * Reads the event of a service message leniently, so that an odd action, actor or target does not
 * cost the whole record.
 */
#include "records/ServiceInfo.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

std::optional<ServiceInfo> ServiceInfo::tryParse(const JsonValue &json, const QString &path)
{
    if (!json.isObject())
        return std::nullopt;
    const JsonReader in(json, path);
    ServiceInfo info;
    info.action = json["action"].toString();
    info.actorId = json["actor_id"].toString();
    // Elements that are not text are skipped, so positions in targetIds may differ from those in
    // the JSON.
    for (const JsonValue &target : json["target_ids"].toArray()) {
        if (target.isString())
            info.targetIds.append(target.toString());
    }
    info.title = in.optString(u"title"_s);
    info.messageId = in.optString(u"message_id"_s);
    return info;
}
