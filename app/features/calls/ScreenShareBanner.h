#pragma once

#include <QtWidgets/QWidget>

class QPushButton;

// The strip a call screen shows while the screen is shared, with its
// "Stop sharing" action.
class ScreenShareBanner : public QWidget {
    Q_OBJECT
public:
    explicit ScreenShareBanner(QWidget *parent = nullptr);
    QPushButton *stopButton() const { return m_stop; }

signals:
    void stopRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_stop;
};
