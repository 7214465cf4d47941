#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// A small turning arc standing in for a button while its work runs.
class ViewerSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ViewerSpinner(int size, QColor color = Qt::white, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
