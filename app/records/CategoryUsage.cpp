/*
 * Reads the bytes and file count of one storage category from JSON, with zero for a missing
 * figure.
 */
#include "records/CategoryUsage.h"

#include "records/EnumByName.h"
#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

CategoryUsage CategoryUsage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    CategoryUsage usage;
    // A name outside the table counts as Other, so a list with an unknown category still loads,
    // and may then hold more than one Other.
    usage.category = enumByName(in.value(u"category"_s),
                                {{"photos", UsageCategory::Photos},
                                 {"videos", UsageCategory::Videos},
                                 {"documents", UsageCategory::Documents},
                                 {"audio", UsageCategory::Audio},
                                 {"other", UsageCategory::Other}},
                                UsageCategory::Other);
    usage.bytes = in.numberOr(u"bytes"_s, 0);
    usage.files = in.numberOr(u"files"_s, 0);
    return usage;
}
