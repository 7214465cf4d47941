#pragma once

#include "records/StorageUsage.h"

#include <QtCore/QMap>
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
    void resizeEvent(QResizeEvent *event) override;

private:
    // One bare child over each block, so a block is found and read by its
    // key ("usage-segment-" and the category's name); the bar paints them.
    void placeSegments();

    StorageUsage m_usage;
    bool m_large = false;
    QMap<UsageCategory, QWidget *> m_segments;
};
