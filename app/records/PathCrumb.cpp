/*
 * Reads one breadcrumb from JSON, with an empty name when none is given.
 */
#include "records/PathCrumb.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

PathCrumb PathCrumb::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return PathCrumb{in.string(u"id"_s), in.stringOr(u"name"_s, QString())};
}
