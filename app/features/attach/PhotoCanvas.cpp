/*
 * Shows the edited picture and turns mouse and keyboard input into calls on PhotoEditor, which
 * owns the image, crop and strokes. Every position exchanged with the editor is a fraction of the
 * picture from 0 to 1, and imageBox() is the one bridge between these fractions and widget pixels.
 * The corner handles are child widgets that catch input through eventFilter, while their visible
 * squares are painted by the canvas. After a change of state the editor calls refresh() or
 * update() to have it shown.
 */
#include "features/attach/PhotoCanvas.h"

#include "features/attach/PhotoEditor.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

namespace PhotoCanvasLocal {

// The order carries meaning: odd indexes are right corners and indexes from 2 up are bottom ones.
// placeHandles and PhotoEditor::dragCorner both rely on it.
const QStringList kCornerNames = {u"top-left"_s, u"top-right"_s, u"bottom-left"_s, u"bottom-right"_s};
// Keyboard steps of a corner, as fractions of the picture.
constexpr double kStep = 0.01;
constexpr double kLargeStep = 0.1;

} // namespace PhotoCanvasLocal

PhotoCanvas::PhotoCanvas(PhotoEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(u"editor-canvas"_s);
    setAccessibleName(u"Photo"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (const QString &name : PhotoCanvasLocal::kCornerNames) {
        auto *handle = new QWidget(this);
        handle->setObjectName(u"editor-crop-"_s + name);
        handle->setAccessibleName(u"Crop corner "_s + name);
        // The grab area is 40 pixels wide, larger than the 14 pixel square painted for it.
        // placeHandles subtracts half of it, 20, to centre it on the corner.
        handle->setFixedSize(40, 40);
        handle->setCursor(Qt::SizeAllCursor);
        // The keyboard moves a corner too: Tab to it, then the arrow keys.
        handle->setFocusPolicy(Qt::StrongFocus);
        handle->setAccessibleDescription(u"Arrow keys move this corner; with Shift, in larger steps"_s);
        handle->installEventFilter(this);
        m_handles.append(handle);
    }
}

QRectF PhotoCanvas::imageBox() const
{
    const QImage &image = m_editor->image();
    // The margin of 24 leaves room for the half of a handle, 20 pixels, that sticks out when the
    // crop reaches the picture's edge.
    const QRectF area = QRectF(rect()).adjusted(24, 24, -24, -24);
    if (image.isNull() || area.isEmpty())
        return {};
    // Example: a widget of 848 by 648 leaves 800 by 600, so a 1600 by 900 picture is drawn 800 by
    // 450 with its top left at (24, 99).
    const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

QPointF PhotoCanvas::normalised(QPointF at) const
{
    const QRectF box = imageBox();
    // Without a box there is nothing to divide by, so the answer is the origin.
    if (box.isEmpty())
        return {};
    // Points outside are pulled to the nearest edge, so a stroke dragged off the picture runs
    // along its border.
    return {std::clamp((at.x() - box.left()) / box.width(), 0.0, 1.0),
            std::clamp((at.y() - box.top()) / box.height(), 0.0, 1.0)};
}

void PhotoCanvas::refresh()
{
    placeHandles();
    update();
}

void PhotoCanvas::placeHandles()
{
    const QRectF box = imageBox();
    const QRectF crop = m_editor->crop();
    const bool show = !box.isEmpty() && !m_editor->drawing();
    for (int corner = 0; corner < m_handles.size(); ++corner) {
        // Corner 2, the bottom left, takes crop.left() and crop.bottom().
        const double x = (corner % 2 == 0) ? crop.left() : crop.right();
        const double y = (corner < 2) ? crop.top() : crop.bottom();
        const QPointF centre(box.left() + x * box.width(), box.top() + y * box.height());
        m_handles[corner]->move((centre - QPointF(20, 20)).toPoint());
        m_handles[corner]->setVisible(show);
    }
}

void PhotoCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new widget size moves the picture box, and the handles must follow it; the repaint comes
    // with the resize itself.
    placeHandles();
}

void PhotoCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box = imageBox();
    if (box.isEmpty())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, m_editor->image());
    painter.save();
    // paintStrokes scales from the origin, so the origin is moved to the picture's corner for the
    // strokes and restored for the crop, which is in widget coordinates.
    painter.translate(box.topLeft());
    PhotoEditor::paintStrokes(painter, m_editor->strokes(), box.size());
    painter.restore();
    // The shade outside the crop, then its outline.
    const QRectF crop = m_editor->crop();
    const QRectF cut(box.left() + crop.left() * box.width(), box.top() + crop.top() * box.height(),
                     crop.width() * box.width(), crop.height() * box.height());
    QPainterPath shade;
    // With the odd-even rule the crop rectangle, lying inside the picture rectangle, is counted
    // twice and stays unfilled, so only the surroundings are darkened.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(box);
    shade.addRect(cut);
    painter.fillPath(shade, QColor(0, 0, 0, 138));
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cut);
    if (m_editor->drawing())
        return;
    for (QWidget *handle : std::as_const(m_handles)) {
        // The handles are plain widgets that paint nothing, so their squares are drawn here,
        // around each handle's centre.
        const QRectF square(QPointF(handle->geometry().center()) - QPointF(7, 7), QSizeF(14, 14));
        painter.setPen(QPen(QColor(0, 0, 0, 138), 1));
        painter.setBrush(Qt::white);
        painter.drawRect(square);
        if (handle->hasFocus()) {
            painter.setPen(QPen(colors().accent, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(square.adjusted(-4, -4, 4, 4));
        }
    }
}

void PhotoCanvas::mousePressEvent(QMouseEvent *event)
{
    // A stroke must start on the picture. No release handler is needed: without mouse tracking,
    // moves arrive only while a button is held, and the next press sets the flag anew.
    m_stroking = m_editor->drawing() && imageBox().contains(event->position());
    if (m_stroking)
        m_editor->beginStroke(normalised(event->position()));
}

void PhotoCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (m_stroking)
        m_editor->extendStroke(normalised(event->position()));
}

bool PhotoCanvas::keyMovesCorner(int corner, const QKeyEvent *key)
{
    const double step =
        key->modifiers() & Qt::ShiftModifier ? PhotoCanvasLocal::kLargeStep : PhotoCanvasLocal::kStep;
    QPointF delta;
    switch (key->key()) {
    case Qt::Key_Left:
        delta = {-step, 0};
        break;
    case Qt::Key_Right:
        delta = {step, 0};
        break;
    case Qt::Key_Up:
        delta = {0, -step};
        break;
    case Qt::Key_Down:
        delta = {0, step};
        break;
    default:
        // Other keys go on to normal handling, so Tab still moves between corners.
        return false;
    }
    m_editor->dragCorner(corner, delta);
    return true;
}

bool PhotoCanvas::eventFilter(QObject *watched, QEvent *event)
{
    const int corner = int(m_handles.indexOf(static_cast<QWidget *>(watched)));
    if (corner < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && keyMovesCorner(corner, static_cast<QKeyEvent *>(event)))
        return true;
    // The focus frame is painted by the canvas, so it must repaint; the event itself still goes on
    // to the handle.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    if (event->type() == QEvent::MouseButtonPress) {
        // Global positions are used because the handle moves under the pointer during the drag,
        // which would shift its local coordinates.
        m_dragFrom = static_cast<QMouseEvent *>(event)->globalPosition();
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
        const QRectF box = imageBox();
        // The pixel step becomes a fraction of the picture: 80 pixels across a box 800 wide is
        // 0.1.
        if (!box.isEmpty())
            m_editor->dragCorner(corner, QPointF((now.x() - m_dragFrom.x()) / box.width(),
                                                 (now.y() - m_dragFrom.y()) / box.height()));
        // dragCorner expects the step since the last event, not the distance from the press.
        m_dragFrom = now;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
