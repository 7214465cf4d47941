#pragma once

#include "records/CategoryUsage.h"
#include "records/StorageUsage.h"

#include <QtCore/QList>
#include <QtCore/QString>

// One category's share of the drive as the usage views draw it.
struct UsageSegment {
    UsageCategory category = UsageCategory::Other;
    QString label;
    quint32 color = 0;
    qint64 bytes = 0;
    qint64 files = 0;
    // Of the greatest of limit, used and 1.
    double fraction = 0;
};

// The usage views' arithmetic: the five segments, the bar's block weights
// and the sentences under the figures. Plain functions without state.
namespace DriveUsage {

// The five categories in legend order (photos, videos, documents, audio,
// other), empty ones included.
QList<UsageSegment> segments(const StorageUsage &usage);

// The bar's blocks out of 10,000: each non-empty segment gets its fraction,
// at least 50 (so it stays visible) and at most 10,000; what is left over
// ends the bar blank.
struct BarBlock {
    UsageCategory category = UsageCategory::Other;
    int weight = 0;
};
struct BarWeights {
    QList<BarBlock> blocks;
    int blank = 0;
};
BarWeights barWeights(const QList<UsageSegment> &segments);

// "1 file", "3 files".
QString fileCount(qint64 files);
// The line under the header's bar for the usage's level.
QString levelMessage(const StorageUsage &usage);
// The meter's figure: the summary, with " (full)" or " (over)".
QString meterFigure(const StorageUsage &usage);
// The banner's text; empty at the levels that show no banner.
QString bannerText(const StorageUsage &usage);

} // namespace DriveUsage
