#include "records/PublicOwner.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> textOf(const JsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

PublicOwner PublicOwner::fromJson(const JsonValue &json)
{
    return PublicOwner{textOf(json[u"display_name"_s]), textOf(json[u"avatar_url"_s])};
}
