#pragma once

#include "records/StorageUsage.h"

#include <QtWidgets/QWidget>

#include <optional>

class UsageLegendRow;

// The usage figures over the legend: used of limit, the large bar, how it
// stands, one row per kind of file (a tap picks that kind, a second tap
// clears it), and in the full form the caption and the Trash's share with
// "Empty Trash". The short form (over the drive's top level) stops after
// the legend.
class UsageHeader : public QWidget {
    Q_OBJECT
public:
    UsageHeader(const StorageUsage &usage, std::optional<UsageCategory> selected, bool fullForm,
                bool offerEmptyTrash, QWidget *parent = nullptr);

    UsageLegendRow *row(UsageCategory category) const;

signals:
    // The category to list, or none to list everything again.
    void categoryPicked(std::optional<UsageCategory> category);
    void emptyTrashRequested();
};
