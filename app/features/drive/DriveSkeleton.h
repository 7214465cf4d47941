#pragma once

#include <QtWidgets/QWidget>

// What the drive shows while a place loads: rows of a 36 px block and one bar
// whose widths step through the fractions of barFraction, in the muted text
// colour at 12 % over the background.
class DriveSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 9;
    static constexpr int kRowHeight = 56;

    explicit DriveSkeleton(QWidget *parent = nullptr);

    // The share of the width right of the block that row i's bar takes.
    static double barFraction(int row);
    // Where row i's block and bar are drawn in a skeleton of that width.
    static QRectF blockRect(int row);
    static QRectF barRect(int row, int width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
