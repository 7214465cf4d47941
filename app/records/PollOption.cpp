/*
 * Reads one answer from JSON; id and text have no default, the votes fall back to 0.
 */
#include "records/PollOption.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PollOption PollOption::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return PollOption{in.string(u"id"_s), in.string(u"text"_s), in.numberOr(u"votes"_s, 0),
                      in.boolOr(u"voted_by_me"_s, false)};
}
