/*
 * A round button that both shows and controls one file's download. It keeps no state of the
 * download itself: `downloading`, the click and the painting each ask the media index for the
 * file's progress, and a progress that is present means the download runs. The index's `changed`
 * signal runs `sync`, which renames the button and repaints it. Without an index it paints the
 * download arrow and clicks do nothing.
 */
#include "features/viewers/MediaDownloadRing.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/viewers/ViewerGlyphs.h"
#include "services/media/MediaIndex.h"
#include "widgets/icons/Icons.h"

#include <QtGui/QPainter>

#include <algorithm>

MediaDownloadRing::MediaDownloadRing(Media media, MediaIndex *index, std::optional<QString> chatId,
                                     int diameter, QWidget *parent)
    : QAbstractButton(parent), m_media(std::move(media)), m_index(index), m_chatId(std::move(chatId)),
      m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setCursor(Qt::PointingHandCursor);
    if (m_index)
        connect(m_index, &MediaIndex::changed, this, &MediaDownloadRing::sync);
    connect(this, &QAbstractButton::clicked, this, &MediaDownloadRing::toggle);
    sync();
}

bool MediaDownloadRing::downloading() const
{
    return m_index && m_index->progressOf(m_media.id).has_value();
}

void MediaDownloadRing::sync()
{
    const bool busy = downloading();
    // The object name changes with the state, so a lookup by name has to use the prefix that fits
    // the moment.
    setObjectName((busy ? QStringLiteral("media-cancel-") : QStringLiteral("media-download-")) + m_media.id);
    setAccessibleName(busy ? tr("Cancel download") : tr("Download"));
    update();
}

void MediaDownloadRing::toggle()
{
    if (!m_index)
        return;
    // Asked again at the click, so the choice rests on the index's present state and not on what
    // was last painted.
    if (downloading()) {
        m_index->cancel(m_media.id);
        return;
    }
    // With the device settings, so the bytes count in "Data used".
    auto run = [](QPointer<MediaIndex> index, QPointer<AppScope> scope, Media media,
                  std::optional<QString> chatId) -> QCoro::Task<> {
        // The lambda captures nothing on purpose: a coroutine keeps its parameters in its own
        // frame, while captures would go with the lambda object when `toggle` returns.
        if (index)
            co_await index->download(media, scope ? scope->settings() : nullptr, chatId);
    };
    runDetached(run(m_index, AppScope::of(this), m_media, m_chatId), QStringLiteral("viewer"),
                QStringLiteral("download"));
}

void MediaDownloadRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 138));
    painter.drawEllipse(rect());
    const qreal half = m_diameter / 2.0;
    const QRectF middle(half / 2, half / 2, half, half);
    const std::optional<MediaIndex::Progress> progress =
        m_index ? m_index->progressOf(m_media.id) : std::nullopt;
    if (!progress) {
        ViewerGlyphs::paint(&painter, middle, ViewerGlyphs::Glyph::Download, Qt::white);
        return;
    }
    // The 3 wide pen is centred on this line, so an inset of 4.5 leaves 3 free pixels between the
    // ring and the disc's edge.
    const QRectF ring = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 61), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    // Handled apart also because a total of 0 must not reach the division below.
    if (progress->total < 1) {
        // No total yet: a turning arc of the ring's own weight.
        ViewerGlyphs::paintSpinner(&painter, ring.center(), ring.width() / 2, Qt::white, this, 3);
    } else {
        // At least 3 percent is drawn so that a fresh download shows an arc, and bytes beyond the
        // total stop at a full ring.
        const double value = std::clamp(double(progress->received) / double(progress->total), 0.03, 1.0);
        // Qt counts arcs in sixteenths of a degree from three o'clock, counterclockwise. Starting
        // at 90 * 16 is the top, and a negative span runs clockwise: a value of 0.25 gives -1440,
        // a quarter turn.
        painter.drawArc(ring, 90 * 16, -int(value * 360 * 16));
    }
    Icons::paint(&painter, middle, QStringLiteral("close"), Qt::white);
}
