#pragma once

#include <QtWidgets/QWidget>

class PhotoEditor;
class QKeyEvent;

// The editing area of the photo editor: the picture fitted inside it with the
// strokes over it, the shade outside the crop and, in crop mode, the four
// corner handles. Drags on the picture draw; drags on a handle move it.
class PhotoCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PhotoCanvas(PhotoEditor *editor, QWidget *parent = nullptr);

    // Where the picture is drawn, in this widget's coordinates.
    QRectF imageBox() const;
    // A point of the widget in normalised picture coordinates, held inside it.
    QPointF normalised(QPointF at) const;
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeHandles();
    // Moves the corner by an arrow key; false for any other key.
    bool keyMovesCorner(int corner, const QKeyEvent *key);

    PhotoEditor *m_editor;
    QList<QWidget *> m_handles;
    QPointF m_dragFrom;
    bool m_stroking = false;
};
