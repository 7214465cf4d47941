#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QPainter;

// Something drawn over a viewer (a placeholder, a play mark, a spinner, a
// seek notice) as a widget of its own, so that tests and assistive tools
// find it by its key and its name while it shows. It takes no input: what
// lies under it answers the pointer.
class PaintedMark : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter &painter, const QRectF &box)>;

    PaintedMark(const QString &key, const QString &name, Paint paint, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Paint m_paint;
};
