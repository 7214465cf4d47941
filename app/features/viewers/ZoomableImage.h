#pragma once

#include <QCoro/QCoroTask>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <optional>

// One picture fitted inside the widget and centred, zoomed by the scroll
// wheel (at the pointer), a touchpad's pinch (at the fingers), the + and -
// keys or a double click, up to five
// times its fitted size, and panned by dragging while zoomed. Without a
// picture it shows a spinner, after a failure the broken-picture symbol. An
// animated picture plays while the widget is shown.
class HoverPicture;

class ZoomableImage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMaxScale = 5.0;

    explicit ZoomableImage(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void setBroken();
    // Shows the picture at an address (relative ones are the API's), fetched
    // through the image cache; a newer call wins over a slower older one.
    void showUrl(const QString &url);
    // Shows a picture file on this device.
    void showFile(const QString &path);
    // The player of an animated picture shown (none plays for a still one).
    HoverPicture *animation() const { return m_playing; }
    // Whether an empty picture shows the spinner (off while another control
    // stands in the middle, such as a download ring).
    void setSpinning(bool spinning);
    bool isBroken() const { return m_broken; }
    const QImage &image() const { return m_image; }

    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    // Zooms by a factor around a point of the widget; clamped to 1..5.
    void zoomAt(double factor, QPointF at);
    void panBy(QPointF delta);
    void resetZoom();
    bool isZoomed() const { return m_scale > 1.01; }
    // Where the picture is drawn now.
    QRectF pictureRect() const;

signals:
    void zoomedChanged(bool zoomed);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> fetch(QString url, quint64 generation);
    QRectF fittedRect() const;
    void clampOffset();
    void report();
    void playAnimation();
    QImage shownFrame() const;

    QImage m_image;
    bool m_broken = false;
    bool m_spinning = true;
    double m_scale = 1.0;
    QPointF m_offset;
    std::optional<QPointF> m_dragFrom;
    bool m_wasZoomed = false;
    quint64 m_generation = 0;
    HoverPicture *m_playing;
    // Where the picture shown came from, for its frames.
    QString m_url;
    QString m_file;
};
