/*
 * Reads one question and answer; the question is checked first, so its error comes first.
 */
#include "records/FaqEntry.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

FaqEntry FaqEntry::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    return FaqEntry{in.string(u"question"_s), in.string(u"answer"_s)};
}
