/*
 * Reads the owner of a share straight from the raw value, without a JsonReader.
 */
#include "records/PublicOwner.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PublicOwner PublicOwner::fromJson(const JsonValue &json)
{
    return PublicOwner{textIfString(json[u"display_name"_s]), textIfString(json[u"avatar_url"_s])};
}
