#pragma once

#include <QtWidgets/QWidget>

#include <chrono>

// The chip that stands in place of the send button while slow mode holds the
// user back: the remaining wait as "m:ss". The screen passes a new wait each
// second.
class SlowModeTimer : public QWidget {
    Q_OBJECT
public:
    explicit SlowModeTimer(QWidget *parent = nullptr);
    void setWait(std::chrono::milliseconds wait);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
};
