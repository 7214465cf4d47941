#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// The key's 144 cells in reading order, 12 to a row, without gaps, in a
// thin border.
class SecretKeyGrid : public QWidget {
    Q_OBJECT
public:
    explicit SecretKeyGrid(QList<int> cells, QWidget *parent = nullptr);
    const QList<int> &cells() const { return m_cells; }
    static QColor cellColor(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<int> m_cells;
};
