#pragma once

#include <QtWidgets/QAbstractButton>

// One choice of a row of colours: a 44×44 rounded square of its colour with
// its label below, a thick accent border and a check mark when selected.
// Works by mouse, Space and Enter.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(const QString &label, const QColor &color, bool selected, QWidget *parent = nullptr);

    bool selected() const { return m_selected; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {56, 76}; }

    // A row of swatches that scrolls sideways, 92 high.
    static QWidget *row(const QList<ColorSwatch *> &swatches, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QColor m_color;
    bool m_selected;
};
