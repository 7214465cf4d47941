/*
 * Lets the user crop a picture and hands back the encoded result, or nothing when cancelled. `ask`
 * is the whole round trip: it shows the screen, waits until it finishes or is destroyed, and
 * returns the answer. Inside, the `CropArea` reports when it is ready, which enables the check;
 * `done` then encodes the crop, and both it and `cancel` end in `finish`. The encoder is one
 * setting shared by all crop screens.
 */
#include "features/viewers/PhotoCropScreen.h"

#include "features/viewers/ViewerBar.h"

#include "features/viewers/CropArea.h"
#include "features/viewers/ViewerSpinner.h"
#include "services/media/OneShot.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QBuffer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace PhotoCropParts {
// Empty until `setEncoder` fills it, and empty means `encodePng`. The reference lets the setter
// replace the function in place.
PhotoCropScreen::Encoder &encoder()
{
    static PhotoCropScreen::Encoder current;
    return current;
}

std::optional<QByteArray> encodePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

} // namespace PhotoCropParts

using namespace PhotoCropParts;

// Takes effect at the next press of the check, also on screens already open; an empty function
// brings PNG back.
void PhotoCropScreen::setEncoder(Encoder encoder)
{
    PhotoCropParts::encoder() = std::move(encoder);
}

PhotoCropScreen::PhotoCropScreen(QByteArray bytes, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("photo-crop"));
    QVBoxLayout *column = ViewerBar::blackColumn(this);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("crop-bar"));
    bar->setFixedHeight(56);
    m_barRow = new QHBoxLayout(bar);
    m_barRow->setContentsMargins(8, 0, 8, 0);
    auto *close = ViewerBar::whiteButton(bar, Icons::icon(QStringLiteral("close"), Qt::white), tr("Cancel"),
                                         QStringLiteral("crop-cancel"));
    connect(close, &QToolButton::clicked, this, &PhotoCropScreen::cancel);
    auto *title = new QLabel(tr("Crop photo"), bar);
    title->setFont(AppTheme::font(17, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    m_barRow->addWidget(close);
    m_barRow->addWidget(title, 1);
    column->addWidget(bar);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("crop-error"));
    m_error->setWordWrap(true);
    m_error->setContentsMargins(12, 12, 12, 12);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
    m_error->hide();
    column->addWidget(m_error);

    m_area = new CropArea(this);
    column->addWidget(m_area, 1);
    // Connected before `setImage` below, so a `ready` sent during that call is not missed.
    connect(m_area, &CropArea::ready, this, [this] {
        m_ready = true;
        refreshDone();
    });
    const QImage image = QImage::fromData(bytes);
    // Bytes that do not decode leave the screen open with this message, and the user leaves it by
    // cancelling.
    if (image.isNull()) {
        m_error->setText(tr("Couldn't crop that picture. Try another."));
        m_error->show();
    }
    m_area->setImage(image);
    refreshDone();
}

QString PhotoCropScreen::errorText() const
{
    // `isVisible` is also false while the screen itself is not shown, so an error set during
    // construction reads as empty until then.
    return m_error->isVisible() ? m_error->text() : QString();
}

// Replaces the widget at the right end of the bar with one that fits `m_ready` and `m_busy`, so it
// has to run after either changes. Deleting the old widget also takes it out of the row.
void PhotoCropScreen::refreshDone()
{
    delete m_doneHolder;
    // While busy the check gives way to its spinner, so it cannot be pressed twice.
    if (m_busy) {
        m_doneHolder = new ViewerSpinner(24, Qt::white);
        m_doneHolder->setObjectName(QStringLiteral("crop-busy"));
    } else {
        auto *check = ViewerBar::whiteButton(nullptr, Icons::icon(QStringLiteral("check"), Qt::white),
                                             tr("Done"), QStringLiteral("crop-done"));
        check->setEnabled(m_ready);
        connect(check, &QToolButton::clicked, this, &PhotoCropScreen::done);
        m_doneHolder = check;
    }
    m_barRow->addWidget(m_doneHolder);
}

void PhotoCropScreen::done()
{
    // Repeats the button's conditions, so a call that comes by another way cannot encode too early
    // or twice.
    if (!m_ready || m_busy || m_finished)
        return;
    m_busy = true;
    refreshDone();
    const QImage square = m_area->crop();
    const std::optional<QByteArray> bytes =
        PhotoCropParts::encoder() ? PhotoCropParts::encoder()(square) : encodePng(square);
    // A failed encoding is no answer: `finished` is not sent, and clearing `m_busy` before the
    // rebuild brings the check back for another try.
    if (!bytes) {
        m_busy = false;
        m_error->setText(tr("Couldn't crop that picture. Try another."));
        m_error->show();
        refreshDone();
        return;
    }
    finish(bytes);
}

void PhotoCropScreen::cancel()
{
    finish(std::nullopt);
}

void PhotoCropScreen::finish(std::optional<QByteArray> bytes)
{
    if (m_finished)
        return;
    // Set before the signal, so a handler that calls back into `cancel` or `done` cannot send a
    // second answer.
    m_finished = true;
    // Sent before the page is popped: the pop may destroy the screen, and `ask` must have the
    // answer stored before `destroyed` ends its wait.
    emit finished(bytes);
    Navigator *navigator = Navigator::of(this);
    if (navigator && navigator->top() == this)
        navigator->pop();
    else
        hide();
}

void PhotoCropScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<std::optional<QByteArray>> PhotoCropScreen::ask(QWidget *context, QByteArray bytes)
{
    auto *screen = new PhotoCropScreen(std::move(bytes));
    // Starts out as none, which is what a screen destroyed without finishing returns. It is shared
    // because the handler and this coroutine both use it.
    auto answer = std::make_shared<std::optional<QByteArray>>();
    auto closed = std::make_shared<OneShot>();
    connect(screen, &PhotoCropScreen::finished, closed.get(),
            [answer, closed](std::optional<QByteArray> bytes) {
                *answer = std::move(bytes);
                closed->fire();
            });
    // A screen removed without an answer counts as cancelled.
    connect(screen, &QObject::destroyed, closed.get(), [closed] { closed->fire(); });
    Navigator *stack = Navigator::root() ? Navigator::root() : Navigator::of(context);
    if (stack)
        stack->push(screen);
    else
        screen->show();
    // Both connections stand before the screen is shown, so an early end is noticed as well.
    co_await closed->wait();
    co_return *answer;
}
