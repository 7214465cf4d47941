#pragma once

#include "services/drive/DriveUsage.h"

#include <QtWidgets/QWidget>

// One line of the usage legend: the colour, the label, the file count and
// the size. Photos, videos, documents and audio are buttons that pick the
// category; "Other" explains why its files are not listed.
class UsageLegendRow : public QWidget {
    Q_OBJECT
public:
    UsageLegendRow(const UsageSegment &segment, bool selected, bool tappable, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    bool tappable() const { return m_tappable; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    UsageSegment m_segment;
    bool m_selected = false;
    bool m_tappable = false;
};
