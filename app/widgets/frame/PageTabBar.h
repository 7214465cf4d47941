#pragma once

#include <QtWidgets/QTabBar>

// A tab bar that lies inside a scrolling page. The wheel over it scrolls the
// page, as it does over the rest of the page: a tab changes only when chosen.
class PageTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit PageTabBar(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};
