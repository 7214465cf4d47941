#pragma once

#include "records/StorageUsage.h"

#include <QtWidgets/QFrame>

// The box over the drive when storage is full or over its limit, with "See
// what's using space"; hidden at the other levels.
class StorageBanner : public QFrame {
    Q_OBJECT
public:
    explicit StorageBanner(const StorageUsage &usage, QWidget *parent = nullptr);

signals:
    void seeUsage();
};
