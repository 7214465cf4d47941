#pragma once

#include <QtWidgets/QCheckBox>

// A check box drawn as a switch: a rounded track in the accent colour when on
// (muted when off) with a round knob at the end it points to.
// It keeps the check box's state, keys and accessibility.
class SwitchBox : public QCheckBox {
    Q_OBJECT
public:
    explicit SwitchBox(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};
