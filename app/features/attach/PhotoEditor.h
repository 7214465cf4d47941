#pragma once

#include "services/media/PrivateTempFile.h"

#include <QCoro/QCoroTask>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <optional>

class PhotoCanvas;
class ProgressIndicator;
class QPainter;
class QLabel;
class QSlider;
class QStackedWidget;
class QToolButton;
class QWidget;

// The full-window editor of one picture before it is sent: a free crop with
// four corner handles, a quarter turn clockwise, a left-right mirror and
// freehand strokes in seven colours with undo. Edits are kept in normalised
// picture coordinates; Done renders them at the picture's full resolution
// into a PNG in a private folder of its own. Nothing changed, or Cancel:
// no file. Decoding, turning, mirroring and saving a picture of many
// megapixels take long, so they run on a worker; while one runs the editor
// is busy and its controls wait.
class PhotoEditor : public QDialog {
    Q_OBJECT
public:
    struct Stroke {
        QColor color;
        double width = 0.01; // a fraction of the picture's width
        QList<QPointF> points;
    };

    PhotoEditor(QWidget *context, const QString &file, bool draw);

    // Opens the editor over the window; gives the written file, none when
    // nothing was saved. The caller removes the file's folder after use.
    static QCoro::Task<std::optional<PrivateTempFile::Written>> edit(QWidget *context, QString file,
                                                                     bool draw = true);

    static QImage rotateImage(const QImage &image);
    static QImage flipImage(const QImage &image);

    // The picture could not be decoded (false while it still decodes).
    bool failed() const { return !m_decoding && m_image.isNull(); }
    bool decoded() const { return !m_image.isNull(); }
    bool busy() const { return m_busy; }
    const QImage &image() const { return m_image; }
    const QList<Stroke> &strokes() const { return m_strokes; }
    QRectF crop() const { return m_crop; }
    bool drawing() const { return m_drawing; }
    const std::optional<PrivateTempFile::Written> &written() const { return m_written; }
    PhotoCanvas *canvas() const { return m_canvas; }

    void turn();
    void mirror();
    void setDrawing(bool on);
    void undo();
    void setColor(const QColor &color);
    void setStrokeWidth(double width);
    // Moves one corner (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right)
    // by a movement given as a fraction of the picture box.
    void dragCorner(int corner, QPointF delta);
    void beginStroke(QPointF at);
    void extendStroke(QPointF at);
    // Saves and closes with the file; stays open with a message on failure.
    // Turning, mirroring and saving finish later, on the worker's answer.
    void save();
    // The picture with the crop and the strokes applied, at full resolution.
    QImage render() const;
    static QImage renderEdit(const QImage &image, QRectF crop, const QList<Stroke> &strokes);

    static const QList<QColor> &swatches();
    // A white button of the dark bars (the editor's and the share preview's);
    // a text button when no icon is given.
    static QToolButton *barButton(QWidget *parent, const QString &key, const QString &tip,
                                  const QString &icon);
    // Strokes over an area of the given size (on screen or at full resolution).
    static void paintStrokes(QPainter &painter, const QList<Stroke> &strokes, QSizeF area);

private:
    QCoro::Task<> decode(QString file);
    QCoro::Task<> transform(bool turn);
    QCoro::Task<> saveEdit();
    // Whether the picture may be edited now: decoded and nothing under way.
    bool editable() const { return decoded() && !m_busy; }
    void refresh();

    QImage m_image;
    QList<Stroke> m_strokes;
    QRectF m_crop{0, 0, 1, 1};
    bool m_transformed = false;
    bool m_decoding = true;
    bool m_busy = false;
    bool m_drawing;
    QColor m_color{0xE5, 0x39, 0x35};
    double m_width = 0.01;
    std::optional<PrivateTempFile::Written> m_written;

    QStackedWidget *m_area = nullptr;
    QLabel *m_failedText = nullptr;
    PhotoCanvas *m_canvas = nullptr;
    ProgressIndicator *m_doneSpinner = nullptr;
    QWidget *m_brushTools = nullptr;
    QToolButton *m_flip = nullptr;
    QToolButton *m_rotate = nullptr;
    QToolButton *m_draw = nullptr;
    QToolButton *m_done = nullptr;
    QToolButton *m_undo = nullptr;
    QSlider *m_size = nullptr;
    QList<QToolButton *> m_swatchButtons;
};
