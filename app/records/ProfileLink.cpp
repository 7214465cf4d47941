/*
 * Converts a profile link from and to JSON under the same two keys.
 */
#include "records/ProfileLink.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

ProfileLink ProfileLink::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return ProfileLink{in.stringOr(u"url"_s, u""_s), in.stringOr(u"caption"_s, u""_s)};
}

QJsonObject ProfileLink::toJson() const
{
    // Both keys are written even when their texts are empty.
    return QJsonObject{{u"url"_s, url}, {u"caption"_s, caption}};
}
