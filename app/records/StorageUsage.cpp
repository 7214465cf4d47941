/*
 * Reads the drive's quota figures and derives from them how full the drive is and whether uploads
 * must wait. Figures pushed later go through withFigures, which returns a changed copy.
 */
#include "records/StorageUsage.h"

#include "records/JsonReader.h"

using namespace Qt::StringLiterals;

StorageUsage StorageUsage::fromJson(const JsonValue &json, const QString &path)
{
    const JsonReader in(json, path);
    StorageUsage usage;
    usage.used = in.numberOr(u"used"_s, 0);
    const std::optional<qint64> limit = in.optNumber(u"limit"_s);
    // A missing limit also becomes 0, so limitKnown is what tells it from a real limit of 0.
    usage.limit = limit.value_or(0);
    usage.limitKnown = limit.has_value();
    usage.overLimit = in.trueOnly(u"over_limit"_s);
    usage.categories = in.listOr(
        u"categories"_s, [](const JsonValue &v, const QString &p) { return CategoryUsage::fromJson(v, p); });
    usage.trashBytes = in.numberOr(u"trash_bytes"_s, 0);
    return usage;
}

StorageUsage StorageUsage::withFigures(qint64 newUsed, qint64 newLimit) const
{
    StorageUsage copy = *this;
    copy.used = newUsed;
    copy.limit = newLimit;
    copy.overLimit = newUsed > newLimit;
    copy.limitKnown = true;
    return copy;
}

UsageLevel StorageUsage::level() const
{
    // Without a limit only the server's flag can speak; comparing against the stored 0 would make
    // such a drive look full.
    if (!limitKnown)
        return overLimit ? UsageLevel::Over : UsageLevel::Ok;
    // The tests run from the highest level down. With a limit of 1000, 1001 is Over, 1000 is Full,
    // 900 is Near and 899 is Ok.
    if (overLimit || used > limit)
        return UsageLevel::Over;
    if (used >= limit)
        return UsageLevel::Full;
    if (double(used) >= 0.9 * double(limit))
        return UsageLevel::Near;
    return UsageLevel::Ok;
}

bool StorageUsage::uploadsBlocked(const std::optional<StorageUsage> &usage)
{
    // Usage that has not been loaded does not hold uploads back.
    if (!usage)
        return false;
    const UsageLevel level = usage->level();
    return level == UsageLevel::Full || level == UsageLevel::Over;
}
