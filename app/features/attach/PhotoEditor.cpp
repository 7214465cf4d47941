/*
 * A full-window dialog that crops, turns, mirrors and draws on one photo and writes the result as
 * a new PNG. edit() opens it and waits; decode() loads the picture on a worker, and each later
 * change alters the members and calls refresh() or repaints the canvas. Crop, points and stroke
 * widths are kept as fractions of the picture, so the same data serves the preview and the
 * full-size rendering. Turning and saving run on the shared worker with copies of the state, and
 * m_busy holds back edits until they are back on the UI thread.
 */
#include "features/attach/PhotoEditor.h"

#include "core/AppExit.h"
#include "core/Async.h"
#include "features/attach/AttachImages.h"
#include "features/attach/PhotoCanvas.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;

QToolButton *PhotoEditor::barButton(QWidget *parent, const QString &key, const QString &tip,
                                    const QString &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Without an icon the tip doubles as the visible text, as on Cancel and Done; otherwise it
    // remains the tooltip and the accessible name.
    if (icon.isEmpty()) {
        button->setText(tip);
    } else {
        button->setIcon(Icons::icon(icon, Qt::white));
        button->setIconSize(QSize(24, 24));
    }
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(AppTheme::scaled(
        u"QToolButton { color: white; font-size: 15px; font-weight: 600; padding: 8px 12px; border: none; }"
        "QToolButton:disabled { color: rgba(255,255,255,90); }"
        "QToolButton:focus { background: rgba(255,255,255,40); border-radius: 8px; }"_s));
    return button;
}

namespace PhotoEditorLocal {

constexpr int kDoneSpinner = 20;
constexpr int kOpeningSpinner = 36;

// One worker for the editors' pictures: they are large, and a second one
// at a time would only double the memory they take.
QThreadPool &pictureWorker()
{
    static QThreadPool &pool = AppExit::drainedPool(1);
    return pool;
}

// A white spinner centred in a page of its own.
QWidget *spinnerPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *spinner = new ProgressIndicator(page);
    spinner->setObjectName(u"editor-decoding"_s);
    spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    spinner->setColor(Qt::white);
    spinner->setFixedSize(kOpeningSpinner, kOpeningSpinner);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QIcon swatchIcon(const QColor &color, bool current)
{
    QPixmap pixmap(34, 34);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    // The circle is inset by 2 pixels, so the 3 pixel ring of the current colour, half of it
    // outside the circle, is not cut off by the pixmap's edge.
    painter.setPen(current ? QPen(Qt::white, 3) : QPen(QColor(255, 255, 255, 61), 1));
    painter.drawEllipse(QRectF(2, 2, 30, 30));
    return QIcon(pixmap);
}

} // namespace PhotoEditorLocal

using namespace PhotoEditorLocal;

// The order is tied to the name list in the constructor and to m_swatchButtons: all three are read
// with the same index, so a new colour needs a name at the same place.
const QList<QColor> &PhotoEditor::swatches()
{
    static const QList<QColor> colours = {Qt::white,
                                          Qt::black,
                                          QColor(0xE5, 0x39, 0x35),
                                          QColor(0xFF, 0xB3, 0x00),
                                          QColor(0x43, 0xA0, 0x47),
                                          QColor(0x1E, 0x88, 0xE5),
                                          QColor(0x8E, 0x24, 0xAA)};
    return colours;
}

PhotoEditor::PhotoEditor(QWidget *context, const QString &file, bool draw)
    : QDialog(context ? context->window() : nullptr), m_drawing(draw)
{
    setObjectName(u"photo-editor"_s);
    setWindowTitle(u"Edit photo"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#photo-editor { background: black; }"_s);
    // The dialog covers the parent window exactly; without a context it keeps its default
    // geometry.
    if (QWidget *window = parentWidget())
        setGeometry(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The first page added is the one shown, so the spinner stays up until decode() switches to
    // the picture or the failure text.
    m_area = new QStackedWidget(this);
    m_area->addWidget(spinnerPage(m_area));
    m_failedText = new QLabel(u"Couldn't open this photo."_s, m_area);
    m_failedText->setObjectName(u"editor-failed"_s);
    m_failedText->setAlignment(Qt::AlignCenter);
    m_failedText->setStyleSheet(AppTheme::scaled(u"color: rgba(255,255,255,179); font-size: 15px;"_s));
    m_area->addWidget(m_failedText);
    m_canvas = new PhotoCanvas(this, m_area);
    m_area->addWidget(m_canvas);
    column->addWidget(m_area, 1);

    m_brushTools = new QWidget(this);
    auto *tools = new QVBoxLayout(m_brushTools);
    tools->setContentsMargins(12, 4, 12, 4);
    auto *firstRow = new QHBoxLayout;
    m_undo = barButton(m_brushTools, u"editor-undo"_s, u"Undo"_s, u"undo"_s);
    connect(m_undo, &QToolButton::clicked, this, &PhotoEditor::undo);
    firstRow->addWidget(m_undo);
    m_size = new QSlider(Qt::Horizontal, m_brushTools);
    m_size->setObjectName(u"editor-size"_s);
    m_size->setAccessibleName(u"Stroke width"_s);
    m_size->setRange(3, 40);
    // The value is set before the signal is connected: setStrokeWidth calls refresh(), which
    // touches toolbar buttons made only further down.
    m_size->setValue(10);
    // Slider steps are thousandths of the picture's width, so 3 to 40 gives 0.003 to 0.04, the
    // same limits setStrokeWidth enforces.
    connect(m_size, &QSlider::valueChanged, this, [this](int value) { setStrokeWidth(value / 1000.0); });
    firstRow->addWidget(m_size, 1);
    tools->addLayout(firstRow);
    auto *colours = new QHBoxLayout;
    const QStringList names = {u"White"_s, u"Black"_s, u"Red"_s,   u"Amber"_s,
                               u"Green"_s, u"Blue"_s,  u"Purple"_s};
    for (int i = 0; i < swatches().size(); ++i) {
        auto *swatch = new QToolButton(m_brushTools);
        swatch->setObjectName(u"editor-color-"_s + names[i].toLower());
        swatch->setAccessibleName(names[i]);
        swatch->setToolTip(names[i]);
        swatch->setAutoRaise(true);
        swatch->setIconSize(QSize(34, 34));
        connect(swatch, &QToolButton::clicked, this, [this, i] { setColor(swatches()[i]); });
        colours->addWidget(swatch);
        m_swatchButtons.append(swatch);
    }
    tools->addLayout(colours);
    column->addWidget(m_brushTools);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(8, 4, 8, 8);
    auto *cancel = barButton(this, u"editor-cancel"_s, u"Cancel"_s, {});
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    toolbar->addWidget(cancel);
    toolbar->addStretch(1);
    m_flip = barButton(this, u"editor-flip"_s, u"Flip"_s, u"flip"_s);
    connect(m_flip, &QToolButton::clicked, this, &PhotoEditor::mirror);
    m_rotate = barButton(this, u"editor-rotate"_s, u"Rotate"_s, u"rotate"_s);
    connect(m_rotate, &QToolButton::clicked, this, &PhotoEditor::turn);
    m_draw = barButton(this, u"editor-draw"_s, u"Draw"_s, u"brush"_s);
    connect(m_draw, &QToolButton::clicked, this, [this] { setDrawing(!m_drawing); });
    toolbar->addWidget(m_flip);
    toolbar->addWidget(m_rotate);
    toolbar->addWidget(m_draw);
    toolbar->addStretch(1);
    m_done = barButton(this, u"editor-done"_s, u"Done"_s, {});
    connect(m_done, &QToolButton::clicked, this, &PhotoEditor::save);
    m_doneSpinner = new ProgressIndicator(m_done);
    m_doneSpinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    m_doneSpinner->setColor(Qt::white);
    m_doneSpinner->setFixedSize(kDoneSpinner, kDoneSpinner);
    m_doneSpinner->hide();
    // The button keeps the word's size while the spinner stands in for it.
    m_done->ensurePolished();
    // Polishing first applies the style sheet, so the size hint counts its font and padding. It
    // must be measured before refresh() can empty the text.
    m_done->setMinimumSize(m_done->sizeHint());
    auto *doneInside = new QHBoxLayout(m_done);
    doneInside->setContentsMargins(0, 0, 0, 0);
    doneInside->addWidget(m_doneSpinner, 0, Qt::AlignCenter);
    toolbar->addWidget(m_done);
    column->addLayout(toolbar);
    // Only now do all the widgets exist that refresh() reaches.
    refresh();
    runDetached(decode(file), u"photo editor"_s, u"decode failed"_s);
}

// The path is taken by value because the coroutine outlives the constructor call that started it.
QCoro::Task<> PhotoEditor::decode(QString file)
{
    // The dialog can be closed and destroyed while the worker decodes. After the await no member
    // may be touched until this pointer has been checked.
    const QPointer<PhotoEditor> self(this);
    QImage image =
        co_await QtConcurrent::run(&pictureWorker(), [file] { return AttachImages::decodeFull(file); });
    if (!self)
        co_return;
    m_image = std::move(image);
    m_decoding = false;
    m_area->setCurrentWidget(failed() ? static_cast<QWidget *>(m_failedText) : m_canvas);
    refresh();
}

// Gives the written file, or nothing when the dialog was cancelled, closed or had no change to
// save, since m_written is set only after a successful save.
QCoro::Task<std::optional<PrivateTempFile::Written>> PhotoEditor::edit(QWidget *context, QString file,
                                                                       bool draw)
{
    auto *editor = new PhotoEditor(context, file, draw);
    QPointer<PhotoEditor> guard(editor);
    editor->setWindowModality(Qt::ApplicationModal);
    co_await SheetDialog::run(editor);
    // The dialog may be gone once run() returns, so its result is read through the guard.
    co_return guard ? guard->m_written : std::nullopt;
}

// Brings all the controls in line with the members. It can be called at any time after
// construction, and a method that changes state shown outside the canvas must end with it.
void PhotoEditor::refresh()
{
    for (QToolButton *button : {m_flip, m_rotate, m_draw, m_done})
        button->setEnabled(editable());
    // While busy a spinner takes the place of the word.
    m_done->setText(m_busy ? QString() : u"Done"_s);
    m_doneSpinner->setVisible(m_busy);
    m_draw->setIcon(Icons::icon(u"brush"_s, m_drawing ? colors().accent : QColor(Qt::white)));
    m_brushTools->setVisible(decoded() && m_drawing);
    // The colour and the width only shape the next stroke: they stay usable
    // while a turn or a save runs.
    m_undo->setEnabled(!m_strokes.isEmpty() && !m_busy);
    for (int i = 0; i < m_swatchButtons.size(); ++i)
        m_swatchButtons[i]->setIcon(swatchIcon(swatches()[i], swatches()[i] == m_color));
    // Black would vanish against the dialog's black background, so the slider shows white for it.
    const QColor active = m_color == QColor(Qt::black) ? QColor(Qt::white) : m_color;
    m_size->setStyleSheet(u"QSlider::sub-page:horizontal { background: %1; border-radius: 2px; }"
                          "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,60); }"
                          "QSlider::handle:horizontal { background: white; width: 16px; margin: -6px 0;"
                          " border-radius: 8px; }"_s.arg(active.name()));
    m_canvas->refresh();
}

QImage PhotoEditor::rotateImage(const QImage &image)
{
    return image.transformed(QTransform().rotate(90));
}

QImage PhotoEditor::flipImage(const QImage &image)
{
    return image.mirrored(true, false);
}

void PhotoEditor::turn()
{
    if (editable())
        runDetached(transform(true), u"photo editor"_s, u"turn failed"_s);
}

void PhotoEditor::mirror()
{
    if (editable())
        runDetached(transform(false), u"photo editor"_s, u"mirror failed"_s);
}

// Runs a quarter turn clockwise, or a mirroring when turn is false. The picture is changed on the
// worker; strokes and crop are mapped afterwards on the UI thread, in one go with the new image,
// so they never disagree with it.
QCoro::Task<> PhotoEditor::transform(bool turn)
{
    const QPointer<PhotoEditor> self(this);
    // Set before the first suspension, so setDrawing, undo and extendStroke refuse to act while
    // the worker holds the old picture.
    m_busy = true;
    refresh();
    // The shared copy keeps the old picture for the worker and supplies the old dimensions for the
    // ratio below.
    const QImage before = m_image;
    const QImage after = co_await QtConcurrent::run(
        &pictureWorker(), [before, turn] { return turn ? rotateImage(before) : flipImage(before); });
    if (!self)
        co_return;
    // Cleared before the result is looked at, so a failed turn also gives the controls back.
    m_busy = false;
    // A failed turn leaves everything as it was, without a word.
    if (after.isNull()) {
        refresh();
        co_return;
    }
    const QRectF c = m_crop;
    if (turn) {
        // Widths are fractions of the picture's width, which becomes the old height. At 1600 by
        // 900, a stroke of 0.01 is 16 pixels; times 1600/900 it is about 0.0178, again 16 pixels
        // of the new width 900.
        const double ratio = double(before.width()) / before.height();
        for (Stroke &stroke : m_strokes) {
            // A clockwise turn sends the top left (0, 0) to the top right (1, 0), and (0.2, 0.3)
            // to (0.7, 0.2).
            for (QPointF &p : stroke.points)
                p = QPointF(1 - p.y(), p.x());
            stroke.width *= ratio;
        }
        // The old bottom edge becomes the left and the old top the right, which keeps left below
        // right. Left 0.1, top 0.2, right 0.6, bottom 0.9 becomes left 0.1, top 0.1, right 0.8,
        // bottom 0.6.
        m_crop = QRectF(QPointF(1 - c.bottom(), c.left()), QPointF(1 - c.top(), c.right()));
    } else {
        for (Stroke &stroke : m_strokes)
            for (QPointF &p : stroke.points)
                p.setX(1 - p.x());
        // Left and right change places as well as being mirrored: 0.1 to 0.6 becomes 0.4 to 0.9.
        m_crop = QRectF(QPointF(1 - c.right(), c.top()), QPointF(1 - c.left(), c.bottom()));
    }
    m_image = after;
    // Never cleared again: even two mirrorings that cancel out count as an edit in save().
    m_transformed = true;
    refresh();
}

void PhotoEditor::setDrawing(bool on)
{
    if (m_busy)
        return;
    m_drawing = on;
    refresh();
}

void PhotoEditor::undo()
{
    // Takes back a whole stroke, from press to release, not single points.
    if (!m_strokes.isEmpty() && !m_busy)
        m_strokes.removeLast();
    refresh();
}

void PhotoEditor::setColor(const QColor &color)
{
    m_color = color;
    refresh();
}

void PhotoEditor::setStrokeWidth(double width)
{
    m_width = std::clamp(width, 0.003, 0.04);
    refresh();
}

// Moves the two edges that meet at the corner by a fraction of the picture; the opposite edges
// stay put.
void PhotoEditor::dragCorner(int corner, QPointF delta)
{
    if (!editable())
        return;
    double left = m_crop.left(), top = m_crop.top(), right = m_crop.right(), bottom = m_crop.bottom();
    // Each edge stops at the picture's border and at 0.1 from its opposite, so the crop cannot
    // turn inside out or become empty. With left at 0.3 and right at 0.5, a step of -0.3 leaves
    // right at 0.4.
    if (corner % 2 == 1)
        right = std::clamp(right + delta.x(), left + 0.1, 1.0);
    else
        left = std::clamp(left + delta.x(), 0.0, right - 0.1);
    if (corner >= 2)
        bottom = std::clamp(bottom + delta.y(), top + 0.1, 1.0);
    else
        top = std::clamp(top + delta.y(), 0.0, bottom - 0.1);
    m_crop = QRectF(QPointF(left, top), QPointF(right, bottom));
    // The crop affects no button, so refreshing the canvas is enough.
    m_canvas->refresh();
}

void PhotoEditor::beginStroke(QPointF at)
{
    if (!m_drawing || !editable())
        return;
    // Colour and width are stored with the stroke, so later choices leave it unchanged. The first
    // point goes in at once, which is why a stroke is never empty and a mere click leaves a dot.
    m_strokes.append({m_color, m_width, {at}});
    // A full refresh, since the first stroke makes Undo available.
    refresh();
}

void PhotoEditor::extendStroke(QPointF at)
{
    if (!m_drawing || m_strokes.isEmpty() || m_busy)
        return;
    m_strokes.last().points.append(at);
    // Moves come in quick succession and change nothing but the stroke, so only a repaint is asked
    // for.
    m_canvas->update();
}

// Shared by the canvas and renderEdit, so what is saved matches the preview. Positions and widths
// scale with the area: a width of 0.01 is 8 pixels on a box 800 wide and 40 on a picture 4000
// wide. The painter's origin must already be the picture's top left, and every stroke needs at
// least one point.
void PhotoEditor::paintStrokes(QPainter &painter, const QList<Stroke> &strokes, QSizeF area)
{
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke &stroke : strokes) {
        painter.setPen(
            QPen(stroke.color, stroke.width * area.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const auto at = [&](QPointF p) { return QPointF(p.x() * area.width(), p.y() * area.height()); };
        // A path with a start but no line would draw nothing; a point with the round cap gives a
        // dot of the stroke's width.
        if (stroke.points.size() == 1) {
            painter.drawPoint(at(stroke.points.first()));
            continue;
        }
        QPainterPath path(at(stroke.points.first()));
        for (qsizetype i = 1; i < stroke.points.size(); ++i)
            path.lineTo(at(stroke.points[i]));
        painter.drawPath(path);
    }
}

QImage PhotoEditor::render() const
{
    return renderEdit(m_image, m_crop, m_strokes);
}

// Works only on its arguments and touches no widget, which lets saveEdit run it on the worker.
// Gives a null image when the output cannot be allocated.
QImage PhotoEditor::renderEdit(const QImage &image, QRectF crop, const QList<Stroke> &strokes)
{
    const double w = image.width();
    const double h = image.height();
    // At least one pixel each way: a tenth of a picture 3 pixels wide would round to 0, and an
    // image of width 0 is null.
    const int outWidth = std::max(1, qRound(crop.right() * w - crop.left() * w));
    const int outHeight = std::max(1, qRound(crop.bottom() * h - crop.top() * h));
    QImage out(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    // A new QImage holds undefined pixels, and transparent parts of the photo would let them show.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // Picture and strokes are drawn in full-picture coordinates, moved so that the crop's corner
    // lands on the origin; the output's edges cut off the rest. With left at 0.25 of 1000 pixels,
    // all moves 250 to the left.
    painter.translate(-crop.left() * w, -crop.top() * h);
    painter.drawImage(QPointF(0, 0), image);
    paintStrokes(painter, strokes, QSizeF(w, h));
    return out;
}

void PhotoEditor::save()
{
    if (!editable())
        return;
    // With nothing changed, Done acts like Cancel: no file is written, and edit() gives nothing,
    // so the caller can keep the original.
    if (m_strokes.isEmpty() && !m_transformed && m_crop == QRectF(0, 0, 1, 1)) {
        reject();
        return;
    }
    runDetached(saveEdit(), u"photo editor"_s, u"save failed"_s);
}

QCoro::Task<> PhotoEditor::saveEdit()
{
    const QPointer<PhotoEditor> self(this);
    m_busy = true;
    refresh();
    // The page may close meanwhile: the file is still written, for nobody.
    const std::optional<PrivateTempFile::Written> written = co_await QtConcurrent::run(
        &pictureWorker(),
        [image = m_image, crop = m_crop, strokes = m_strokes]() -> std::optional<PrivateTempFile::Written> {
            // The lambda captures copies and not the dialog, so it can finish after the dialog is
            // destroyed. Exceptions from the write end here and become an empty result, the same
            // as a failed encoding.
            try {
                QByteArray png;
                {
                    // The inner block frees the rendered picture before the file is written; only
                    // the PNG bytes are still needed then.
                    const QImage rendered = renderEdit(image, crop, strokes);
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    if (rendered.isNull() || !rendered.save(&buffer, "PNG"))
                        return std::nullopt;
                }
                // Microseconds since the epoch keep the names of successive edits apart.
                const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                const QString name = u"edited-%1.png"_s.arg(qint64(micros.count()));
                return PrivateTempFile::write(png, name, u"kestrano-edit"_s);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
    if (!self)
        co_return;
    m_busy = false;
    refresh();
    // On failure the dialog stays open with the strokes and crop intact, so the person can press
    // Done again.
    if (!written) {
        showSnackBar(this, u"Couldn't save the edit."_s, 4000);
        co_return;
    }
    // Stored before accept(), because edit() reads it as soon as the dialog has ended.
    m_written = written;
    accept();
}
