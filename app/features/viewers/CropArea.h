#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

// The cropping component: a picture moved and zoomed under a fixed round
// window in the middle (dragging, the wheel, a touchpad's pinch, the arrow
// keys and + and -),
// the rest covered by black at 60 %. The window starts as a centred square
// of 90 % of the largest square that fits the picture, and the picture
// always covers it. Gives the square under the window.
class CropArea : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxZoom = 8.0;

    explicit CropArea(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    // Laid out with a picture.
    bool isReady() const { return m_ready; }
    // The window's square in the picture's pixels.
    QRect cropRect() const;
    // The picture inside the window; null when not ready.
    QImage crop() const;

    void panBy(QPointF pixels);
    void zoomBy(double factor);
    QRectF windowRect() const;

signals:
    void ready();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layOut();
    void clamp();
    double minScale() const;

    QImage m_image;
    bool m_ready = false;
    double m_scale = 1; // screen pixels per picture pixel
    QPointF m_origin;   // where the picture's top-left is drawn
    std::optional<QPointF> m_dragFrom;
};
