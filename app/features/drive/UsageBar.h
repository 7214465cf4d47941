#pragma once

#include "records/StorageUsage.h"

#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

// The drive's quota as a bar of coloured blocks, one per kind of file, in
// legend order on a divider-coloured track: 16 px thick (large) or 6.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    UsageBar(const StorageUsage &usage, bool large, QWidget *parent = nullptr);

    // Where each non-empty category's block is drawn, in order (tests).
    QList<QPair<UsageCategory, QRectF>> blocks() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StorageUsage m_usage;
    bool m_large = false;
};
