/*
 * Reads the channel of a profile from JSON, with a placeholder for a missing name.
 */
#include "records/PersonalChannel.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

std::optional<PersonalChannel> PersonalChannel::fromJson(const JsonValue &json, const QString &path)
{
    // Tested on the raw value, so a bad id gives none before the reader asks for it.
    if (!json.isObject() || !json["id"].isString())
        return std::nullopt;
    const JsonReader in(json, path);
    return PersonalChannel{in.string(u"id"_s), in.stringOr(u"name"_s, u"Untitled channel"_s),
                           in.integerOr(u"subscriber_count"_s, 0), in.optString(u"avatar_url"_s)};
}
