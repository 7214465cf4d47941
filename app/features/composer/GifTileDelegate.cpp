/*
 * Paints the tiles of a GIF grid and lets the one under the pointer play. Painting drives the
 * playback: a tile painted with the mouse-over state becomes the playing one and starts the shared
 * player, whose frame signal then asks for a repaint of just that tile, which fetches the new
 * frame. The playing tile stops when it is next painted without that state, or when the viewport
 * is hidden or left.
 */
#include "features/composer/GifTileDelegate.h"

#include "models/GifResultsModel.h"
#include "services/media/CachedImage.h"
#include "services/media/HoverPicture.h"
#include "services/settings/ViewerSupport.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QListView>

#include <cmath>

GifTileDelegate::GifTileDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), m_view(view), m_viewport(view->viewport()), m_playing(new HoverPicture(this))
{
    connect(m_playing, &HoverPicture::frameChanged, this, [this] {
        if (m_playingIndex.isValid())
            m_view->viewport()->update(m_view->visualRect(m_playingIndex));
    });
    // The viewport is kept as a pointer of its own, so that the event filter can recognise it
    // without calling the view.
    m_viewport->installEventFilter(this);
}

bool GifTileDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Hidden (another tab, the panel closing, the view going), nothing is
    // under the pointer. The view is not asked anything here: it may be on
    // its way out.
    if (watched == m_viewport && (event->type() == QEvent::Hide || event->type() == QEvent::Leave)) {
        m_playingIndex = QPersistentModelIndex();
        m_playing->stop();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void GifTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // Half of the 4 px between cells on each side.
    const int gap = 2;
    const QRectF cell = QRectF(option.rect).adjusted(gap, gap, -gap, -gap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(cell, 4, 4);
    painter->setClipPath(clip);
    const QString address =
        ViewerSupport::absoluteMediaUrl(index.data(GifResultsModel::PreviewRole).toString());
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // A rectangle 100 px wide leaves a cell of 96, which at a pixel ratio of 1.5 asks for 144
    // pixels. The floor of 1 covers a cell with no width left.
    const int pixels = std::max(1, int(std::lround(cell.width() * ratio)));
    QImage preview;
    if (option.state & QStyle::State_MouseOver) {
        m_playingIndex = index;
        m_playing->play(address, QSize(pixels, CachedImage::kMaxSide));
        preview = m_playing->frame(address);
    } else if (index == m_playingIndex) {
        m_playing->stop();
        m_playingIndex = QPersistentModelIndex();
    }
    // The still picture also stands in on the hovered tile while the player has no frame for this
    // address.
    if (preview.isNull() && !address.isEmpty())
        preview = CachedImage::instance().peek(address, pixels);
    if (preview.isNull()) {
        painter->fillRect(cell, colors().divider);
    } else {
        // Covers the square: the picture is cut to the cell, never letterboxed.
        const QSizeF drawn = QSizeF(preview.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 picture in a 96 px cell is drawn 192 by 96 around the centre, and the clip
        // cuts 48 px from each side.
        painter->drawImage(QRectF(cell.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn),
                           preview);
    }
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        painter->fillRect(cell, QColor(255, 255, 255, 40));
    painter->restore();
}

QSize GifTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The cell size is whatever grid size the list view was given; the fixed size serves only when
    // the option names no list view.
    auto *view = qobject_cast<const QListView *>(option.widget);
    return view ? view->gridSize() : QSize(100, 100);
}
