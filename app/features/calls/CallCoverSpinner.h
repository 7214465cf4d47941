#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The turning ring centred on a video call's cover while the call is not
// connected. It turns with the app's other painted spinners and stands still
// while animations are left out; it asks for frames only while it is drawn.
class CallCoverSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 36;

    explicit CallCoverSpinner(QColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
