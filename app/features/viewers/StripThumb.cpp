/*
 * Draws one slot of a thumbnail strip and finds its picture by itself. The constructor builds the
 * marks and starts load(), which picks one source and stores the result in m_picture, directly for
 * a local photo and through showPicture() for the others. After each change of that image
 * showMarks() switches the child marks and a repaint follows. The slot's size is separate state:
 * setCurrent() moves m_side, at once or through the animation, and paintEvent() derives all its
 * geometry from it while the widget keeps its fixed size.
 */
#include "features/viewers/StripThumb.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/MediaFile.h"
#include "features/viewers/PaintedMark.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/media/MediaIndex.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsDropShadowEffect>

StripThumb::StripThumb(Media media, bool current, QWidget *parent)
    : QAbstractButton(parent), m_media(std::move(media)), m_current(current), m_side(current ? 48 : 40)
{
    setFixedSize(kWidth, 64);
    m_resize = new QVariantAnimation(this);
    // Each animation step writes m_side and asks for a repaint. The widget itself is not resized,
    // so its neighbours in the strip stay where they are.
    connect(m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_side = value.toReal();
        update();
    });
    setCursor(Qt::PointingHandCursor);
    setCheckable(false);
    // Until a picture is here, or when there is none: what kind of item it is.
    const bool video = MediaFile::isVideo(m_media);
    m_placeholder = new PaintedMark(
        QStringLiteral("strip-placeholder-") + m_media.id,
        video ? QStringLiteral("Video") : QStringLiteral("Photo"),
        [video](QPainter &painter, const QRectF &box) {
            Icons::paint(&painter, box, video ? QStringLiteral("video") : QStringLiteral("photo"),
                         QColor(255, 255, 255, 138));
        },
        this);
    // height() is already 64 because the fixed size was set above. The 18-pixel mark therefore
    // lands at x = (56 - 18) / 2 = 19 and y = (64 - 18) / 2 = 23.
    m_placeholder->setGeometry((kWidth - 18) / 2, (height() - 18) / 2, 18, 18);
    if (video) {
        m_play = new PaintedMark(
            QStringLiteral("strip-play-") + m_media.id, QStringLiteral("Video"),
            [](QPainter &painter, const QRectF &box) {
                Icons::paint(&painter, box, QStringLiteral("play-rounded"), Qt::white);
            },
            this);
        m_play->setGeometry((kWidth - 20) / 2, (height() - 20) / 2, 20, 20);
        // A soft shadow keeps the white arrow seen on light pictures.
        auto *shadow = new QGraphicsDropShadowEffect(m_play);
        shadow->setBlurRadius(4);
        shadow->setOffset(0, 0);
        shadow->setColor(Qt::black);
        m_play->setGraphicsEffect(shadow);
    }
    showMarks();
    // QCoro tasks run at once up to their first wait, so load() can reach showMarks() before the
    // constructor returns. The marks must exist before this line.
    runDetached(whileAlive(this, load()), QStringLiteral("gallery"), QStringLiteral("strip thumbnail"));
}

void StripThumb::setCurrent(bool current, int durationMs)
{
    const qreal target = current ? 48 : 40;
    m_current = current;
    // Stopped first, so that a running animation cannot overwrite the size set below.
    m_resize->stop();
    if (durationMs <= 0 || m_side == target) {
        m_side = target;
        update();
        return;
    }
    m_resize->setDuration(durationMs);
    // Starting from the present size keeps a change of mind smooth: a slot that has grown to 44
    // when it loses its place shrinks from 44 to 40 and does not jump to 48 first.
    m_resize->setStartValue(m_side);
    m_resize->setEndValue(target);
    m_resize->start();
}

QCoro::Task<> StripThumb::load()
{
    AppScope *scope = AppScope::of(this);
    // Outside the app's scope only the thumbnail's address is at hand.
    if (scope && scope->store()) {
        MediaIndex &index = scope->store()->mediaIndex();
        // A video's own file is not an image that QImageReader could decode as a still, so videos
        // go straight to their thumbnail.
        if (!MediaFile::isVideo(m_media)) {
            if (std::optional<QString> file = index.fileFor(m_media.id)) {
                QImageReader reader(*file);
                reader.setAutoTransform(true);
                const QSize full = reader.size();
                // Decoding at a reduced size saves memory: 4000 x 3000 is read as 120 x 90.
                // Narrower pictures are read as they are. The test also keeps the division below
                // away from a zero width and from the invalid size (-1) that an unreadable file
                // reports.
                if (full.width() > 120)
                    reader.setScaledSize(
                        full.scaled(120, 120 * full.height() / full.width(), Qt::KeepAspectRatio));
                m_picture = reader.read();
                showMarks();
                update();
                co_return;
            }
        }
        // The first source found is final: if this thumbnail fails to load, the placeholder stays
        // and the server address is not tried. The thumbnail lives in the coroutine's frame and so
        // lasts through the wait.
        if (std::optional<MediaIndex::Thumbnail> thumbnail = index.thumbnailOf(m_media)) {
            co_await showPicture(thumbnail->load(120));
            co_return;
        }
    }
    // Last, the thumbnail's address on the server.
    if (m_media.thumbnailUrl && !m_media.thumbnailUrl->isEmpty())
        co_await showPicture(CachedImage::load(ViewerSupport::absoluteMediaUrl(*m_media.thumbnailUrl), 120));
}

QCoro::Task<> StripThumb::showPicture(QCoro::Task<QImage> picture)
{
    try {
        m_picture = co_await whileAlive(this, std::move(picture));
    } catch (const OwnerGone &) {
        // Passed on before any member is touched, because the widget that the code below would
        // update is gone. Every other failure ends here as an empty picture.
        throw;
    } catch (...) {
        m_picture = QImage(); // the placeholder stays
    }
    showMarks();
    update();
}

void StripThumb::showMarks()
{
    // A null picture shows the placeholder and hides the play mark, and a loaded one does the
    // reverse. A photo has no play mark, so once loaded it carries neither.
    m_placeholder->setVisible(m_picture.isNull());
    if (m_play)
        m_play->setVisible(!m_picture.isNull());
}

void StripThumb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The box stays centred while m_side changes: at 48 it starts at (4, 8), at 40 at (8, 12).
    const QRectF box((width() - m_side) / 2.0, (height() - m_side) / 2.0, m_side, m_side);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 4, 4);
    painter.fillPath(rounded, QColor(255, 255, 255, 31));
    // The placeholder and the play mark are drawn by their own widgets above.
    if (!m_picture.isNull()) {
        painter.save();
        painter.setClipPath(rounded);
        // The picture covers the box and the clip cuts off the excess. A 120 x 90 picture in a 48
        // x 48 box becomes 64 x 48 and loses 8 pixels on the left and on the right.
        const QSize cover = m_picture.size().scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding);
        QRectF target(QPointF(0, 0), QSizeF(cover));
        target.moveCenter(box.center());
        painter.drawImage(target, m_picture);
        // Lifts the clip again, since the focus line below runs outside the box.
        painter.restore();
    }
    if (m_current) {
        painter.setPen(QPen(colors().accent, 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half of the 2-pixel pen, so the whole stroke falls inside the box.
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
    }
    if (hasFocus()) {
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}
