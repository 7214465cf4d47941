#pragma once

#include <QtWidgets/QWidget>

// Drawn over the whole thread while files are dragged over the page: a
// rounded panel with an upload symbol and "Drop files to send". It takes no
// pointer events, so the drop reaches the page underneath.
class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
