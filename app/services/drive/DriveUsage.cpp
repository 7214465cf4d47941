/*
 * Turns a storage usage record into what the usage views show. segments() builds one row per
 * category, and barWeights() turns those rows into bar blocks, so the second takes the first's
 * result. The three text functions work from the usage record itself: usage.level() picks the
 * wording, and the figures pass through the DriveTexts formatters. No state is kept between calls.
 */
#include "services/drive/DriveUsage.h"

#include "services/drive/DriveTexts.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace DriveUsage {

QList<UsageSegment> segments(const StorageUsage &usage)
{
    static const UsageCategory order[] = {UsageCategory::Photos, UsageCategory::Videos,
                                          UsageCategory::Documents, UsageCategory::Audio,
                                          UsageCategory::Other};
    // The divisor is at least 1, so an empty drive without a limit divides safely. Past the limit,
    // the used bytes take over: with limit 100 and used 150, a category of 75 gets 75 / 150 = 0.5.
    const qint64 denominator = std::max({usage.limit, usage.used, qint64(1)});
    QList<UsageSegment> out;
    for (UsageCategory category : order) {
        UsageSegment segment;
        segment.category = category;
        segment.label = DriveTexts::categoryLabel(category);
        segment.color = DriveTexts::categoryColor(category);
        const auto it = std::find_if(usage.categories.cbegin(), usage.categories.cend(),
                                     [category](const CategoryUsage &c) { return c.category == category; });
        // A category missing from the record keeps the default zeros and is still appended, so the
        // result has five rows whatever the record holds.
        if (it != usage.categories.cend()) {
            segment.bytes = it->bytes;
            segment.files = it->files;
        }
        segment.fraction = double(segment.bytes) / double(denominator);
        out.append(segment);
    }
    return out;
}

BarWeights barWeights(const QList<UsageSegment> &segments)
{
    BarWeights out;
    int sum = 0;
    for (const UsageSegment &segment : segments) {
        // Skipped before the clamp, which would otherwise lift an empty segment to a visible 50.
        if (segment.fraction <= 0)
            continue;
        // std::round rounds halves away from zero.
        const int weight = int(std::clamp(std::round(segment.fraction * 10000.0), 50.0, 10000.0));
        out.blocks.append({segment.category, weight});
        sum += weight;
    }
    // The lift to 50 can push the sum past 10,000: fractions 0.999 and 0.001 give 9990 + 50 =
    // 10,040, and the blank is then 0, not -40.
    out.blank = std::max(0, 10000 - sum);
    return out;
}

QString fileCount(qint64 files)
{
    return files == 1 ? u"1 file"_s : QString::number(files) + u" files"_s;
}

QString levelMessage(const StorageUsage &usage)
{
    // Used 120 of 100 gives -20, which becomes 0. The upper bound is itself held at 0 or more
    // because std::clamp needs its low bound not to exceed its high one.
    const qint64 free = std::clamp(usage.limit - usage.used, qint64(0), std::max(usage.limit, qint64(0)));
    switch (usage.level()) {
    case UsageLevel::Ok:
        return DriveTexts::sizeLabel(free) + u" free."_s;
    case UsageLevel::Near:
        return u"Almost full: "_s + DriveTexts::sizeLabel(free) + u" left."_s;
    case UsageLevel::Full:
        return u"Your storage is full. Delete some files before you upload anything else."_s;
    case UsageLevel::Over:
        // Flagged over while still under the figure: nothing to name.
        return u"You're "_s + DriveTexts::sizeLabel(std::max(usage.used - usage.limit, qint64(0))) +
               u" over your limit. Your files are safe, but uploads are paused until you delete some."_s;
    }
    return {};
}

QString meterFigure(const StorageUsage &usage)
{
    QString figure = DriveTexts::usageSummary(usage.used, usage.limit);
    if (usage.level() == UsageLevel::Over)
        figure += u" (over)"_s;
    else if (usage.level() == UsageLevel::Full)
        figure += u" (full)"_s;
    return figure;
}

QString bannerText(const StorageUsage &usage)
{
    const QString summary = DriveTexts::usageSummary(usage.used, usage.limit);
    switch (usage.level()) {
    case UsageLevel::Over:
        return u"You're using "_s + summary +
               u". Your files are safe; delete some and uploads start again."_s;
    case UsageLevel::Full:
        return u"Your storage is full ("_s + summary + u"). Delete some files to upload again."_s;
    // Ok and Near end here with the empty text that means no banner.
    default:
        return {};
    }
}

} // namespace DriveUsage
