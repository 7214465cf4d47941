#pragma once

#include "widgets/state/ProgressIndicator.h"

// A small turning arc standing in for a button while its work runs. It turns
// as the kit's spinner does (only while shown, and not at all while motion is
// reduced), in exactly the colour given: white over pictures stays white
// whichever theme is on.
class ViewerSpinner : public ProgressIndicator {
    Q_OBJECT
public:
    explicit ViewerSpinner(int size, QColor color = Qt::white, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
