/*
 * Reads the two exception lists of a privacy setting, "always" before "never", building each entry
 * with PublicUser::fromJson.
 */
#include "records/PrivacyExceptions.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PrivacyExceptions PrivacyExceptions::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return PrivacyExceptions{in.listOr(u"always"_s, &PublicUser::fromJson),
                             in.listOr(u"never"_s, &PublicUser::fromJson)};
}
