#pragma once

#include <QtWidgets/QWidget>

class PaintedRows;

// The ring around the painted button that has the keyboard's focus, drawn
// over the view's viewport (it takes no clicks).
class RowFocusMark : public QWidget {
    Q_OBJECT
public:
    RowFocusMark(PaintedRows *rows, QWidget *viewport);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PaintedRows *m_rows;
};
