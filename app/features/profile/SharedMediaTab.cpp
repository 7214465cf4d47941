/*
 * Shows one category of a chat's shared messages as a picture grid or a list of rows, loaded page
 * by page. load() and loadMore() ask the store for a page, put it in m_model and set m_cursor,
 * then refresh() picks the loading, error, empty or content view, shows or hides the "Load more"
 * row and ends in fit(), which sets tile and view sizes. The view reads MoreRowModel, laid over
 * m_model, while the delegates read m_model itself with the same row numbers. A chosen row reaches
 * open(), which opens a link, file, chat, player or gallery.
 */
#include "features/profile/SharedMediaTab.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/LinkOpener.h"
#include "features/profile/SharedMediaPictures.h"
#include "features/search/DownloadsList.h"
#include "features/search/RowPaint.h"
#include "features/viewers/FullScreenGallery.h"
#include "features/viewers/MediaFile.h"
#include "features/viewers/ViewerOpening.h"
#include "models/MessageListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaErrors.h"
#include "services/media/MediaIndex.h"
#include "services/media/MediaTypes.h"
#include "services/session/ServerFailure.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/media/ImageBlur.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/text/LineElider.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QCache>
#include <QtCore/QFileInfo>
#include <QtCore/QIdentityProxyModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace SharedMediaParts {

constexpr int kMargin = 4;
constexpr int kGap = 2;
// The pixel the grid's view has beyond its last column.
constexpr int kSpare = 1;
constexpr int kLinkLine = 46; // the least height of one link's row
constexpr int kLinkPad = 8;
constexpr int kMoreRow = 56;

bool isGif(const Media &media)
{
    return media.mimeType == QLatin1String("image/gif") || media.videoKind == QLatin1String("gif");
}

// The tab's items and, while there is a next page, one more row at the end
// that holds the "Load more" button (the grid's last cell, the list's last
// row). Rows before it are the messages' own.
class MoreRowModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    bool hasMore() const { return m_more; }
    // The extra row stands right behind the source's rows, so its number is read afresh and moves
    // by itself when messages are appended.
    int moreRow() const { return sourceModel() ? sourceModel()->rowCount() : 0; }
    bool isMore(int row) const { return m_more && row == moreRow(); }
    QModelIndex moreIndex() const { return m_more ? index(moreRow(), 0) : QModelIndex(); }

    // Adds or removes the extra row, or announces a changed label when it stays. m_more flips
    // between the begin and end calls, because views expect rowCount() to change only there.
    void setMore(bool more, const QString &label)
    {
        m_label = label;
        if (more != m_more) {
            const int row = moreRow();
            if (more) {
                beginInsertRows({}, row, row);
                m_more = true;
                endInsertRows();
            } else {
                beginRemoveRows({}, row, row);
                m_more = false;
                endRemoveRows();
            }
        } else if (m_more) {
            emit dataChanged(moreIndex(), moreIndex());
        }
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : QIdentityProxyModel::rowCount(parent) + (m_more ? 1 : 0);
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        // The source has no such row to map, so the index is made here and carries only its row
        // and column.
        if (!parent.isValid() && column == 0 && isMore(row))
            return createIndex(row, column);
        return QIdentityProxyModel::index(row, column, parent);
    }
    // Goes through index(), so the extra row can be reached from its neighbours and they from it.
    QModelIndex sibling(int row, int column, const QModelIndex &) const override
    {
        return index(row, column);
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        return isMore(child.row()) ? QModelIndex() : QIdentityProxyModel::parent(child);
    }
    // The extra row maps to an invalid index, which keeps the base class from asking the source
    // for a row past its end.
    QModelIndex mapToSource(const QModelIndex &proxy) const override
    {
        return proxy.isValid() && isMore(proxy.row()) ? QModelIndex()
                                                      : QIdentityProxyModel::mapToSource(proxy);
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (index.isValid() && isMore(index.row()))
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        return QIdentityProxyModel::flags(index);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || !isMore(index.row()))
            return QIdentityProxyModel::data(index, role);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m_label;
        default:
            return {};
        }
    }

private:
    bool m_more = false;
    QString m_label;
};

// The message of a row, none for the "Load more" row.
const Message *messageOf(const MessageListModel *model, const QModelIndex &index)
{
    // Takes an index of the view's model but uses only its row: the numbers agree up to the
    // source's count, and the extra row's number equals that count and so yields null. The pointer
    // leads into the model, so it is for use before the model changes.
    return model && index.isValid() && index.row() < model->rowCount() ? &model->messageAt(index.row())
                                                                       : nullptr;
}

// A link in at most two lines, the second cut with an ellipsis, and how
// many lines that takes.
constexpr int kLinkWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;
QString linkText(const QString &link, const QFont &font, int width)
{
    return LineElider::elide(link, font, width, 2);
}
int linkLineCount(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    // The tall rectangle lets the text wrap freely; its height divided by the font's gives the
    // lines, so 40 over a font 20 high is 2. The clamp counts an empty text as one line, and the
    // divisor is at least 1.
    const int height = metrics.boundingRect(QRect(0, 0, width, 10000), kLinkWrap, text).height();
    return std::clamp(height / std::max(1, metrics.height()), 1, 2);
}

// A square tile: the picture cropped to fill, else a placeholder; a badge
// for videos and GIFs.
class TileDelegate : public QStyledItemDelegate, public RowPartSource {
public:
    TileDelegate(const MessageListModel *model, SharedMediaPictures *pictures, QObject *parent)
        : QStyledItemDelegate(parent), m_model(model), m_pictures(pictures)
    {
    }
    // The tile's edge in logical pixels, fraction included; SharedMediaTab::fit() rewrites it, and
    // until then 100 stands.
    qreal side = 100;

    // The badge and the spoiler cover are read out with the tile.
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override
    {
        const Message *message = messageOf(m_model, index);
        const Media *media = message ? (*message)->media.get() : nullptr;
        if (!media)
            return {};
        QList<RowPart> parts;
        if (const QString badge = badgeOf(*message); !badge.isEmpty()) {
            RowPart part;
            part.kind = RowPart::Kind::Text;
            part.name = badge == QLatin1String("▶") ? QStringLiteral("Video") : badge;
            part.key = QStringLiteral("shared-media-duration");
            part.rect = badgeRect(rowRect, badge);
            parts.append(part);
        }
        if (media->spoiler) {
            RowPart part;
            part.kind = RowPart::Kind::Text;
            part.name = QStringLiteral("Spoiler");
            part.key = QStringLiteral("shared-media-spoiler");
            part.rect = QRect(rowRect.topLeft(), QSize(int(side), int(side)));
            parts.append(part);
        }
        return parts;
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {int(side), int(side)};
    }

    // The "Load more" cell is the button it holds.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Message *found = messageOf(m_model, index);
        if (!found)
            return;
        const Message &message = *found;
        const Media *media = message->media.get();
        const QRectF box(option.rect.left(), option.rect.top(), side, side);
        const qreal ratio = p->device()->devicePixelRatioF();
        // The picture is asked for here, with the real painter and its place on the view, since
        // paintTile() may be drawing into an off-screen image at the origin instead.
        const SharedMediaPictures::Picture picture = m_pictures->tile(message, p, box);
        p->save();
        p->setClipRect(box);
        if (media && media->spoiler) {
            // Covered until opened: the whole tile as drawn, badge and all, blurred.
            p->drawImage(box, spoilerCover(message, picture, ratio));
        } else {
            // paintTile() draws at the origin so that it can serve the cover too; the shift is
            // undone because the hover shade uses view coordinates.
            p->translate(box.topLeft());
            paintTile(p, message, picture, ratio);
            p->translate(-box.topLeft());
        }
        RowPaint::hoverShade(p, option, box.toRect());
        p->restore();
    }

private:
    // The tile at the origin: the picture cropped to fill, else the
    // placeholder of its kind; the badge over it.
    void paintTile(QPainter *p, const Message &message, const SharedMediaPictures::Picture &picture,
                   qreal ratio) const
    {
        const AppColors &c = colors();
        const QRectF box(0, 0, side, side);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->fillRect(box, c.surface);
        const QImage &image = picture.image;
        if (!image.isNull()) {
            // The target rectangle may be larger than the tile; the clip set in paint(), or the
            // edge of the cover image, cuts off what hangs over.
            p->drawImage(coverRect(image.size(), box), image);
        } else {
            const bool video = message->type == QLatin1String("video");
            const QString icon = picture.failed ? QStringLiteral("image-broken")
                                 : video        ? QStringLiteral("video")
                                                : QStringLiteral("image");
            p->drawPixmap(QRectF(box.center().x() - 14, box.center().y() - 14, 28, 28).toRect(),
                          Icons::pixmap(icon, 28, c.textMuted, ratio));
        }
        if (const QString badge = badgeOf(message); !badge.isEmpty()) {
            const QFont font = AppTheme::font(11, QFont::DemiBold);
            const QRectF pill = badgeRect(QRect(0, 0, int(side), int(side)), badge);
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 140));
            p->drawRoundedRect(pill, 5, 5);
            p->setPen(Qt::white);
            p->setFont(font);
            p->drawText(pill, Qt::AlignCenter, badge);
        }
    }

    // What the bottom-left badge says: "GIF", a video's duration or a play
    // mark; empty for photos.
    static QString badgeOf(const Message &message)
    {
        const Media *media = message->media.get();
        if (!media || (message->type != QLatin1String("video") && !isGif(*media)))
            return {};
        // The GIF test comes first, so a GIF with a known duration still says "GIF"; a video of
        // unknown duration gets the play mark.
        return isGif(*media)            ? QStringLiteral("GIF")
               : media->durationSeconds ? MediaTypes::formatDuration(*media->durationSeconds)
                                        : QStringLiteral("▶");
    }

    QRect badgeRect(const QRect &tile, const QString &badge) const
    {
        // Measured with the font paintTile() uses, plus 5 pixels at either side. With a side of 98
        // the badge runs from 76 to 94 below the tile's top, 4 pixels above its bottom edge.
        // rowParts() reports this same rectangle.
        const int width = QFontMetrics(AppTheme::font(11, QFont::DemiBold)).horizontalAdvance(badge) + 10;
        return {tile.left() + 4, tile.top() + int(side) - 22, width, 18};
    }

    QRectF coverRect(const QSize &picture, const QRectF &box) const
    {
        // Scales to the smallest size that covers the box and centres it: a 400 x 200 picture in a
        // box of 100 becomes 200 x 100 and starts at -50, losing 50 pixels at each side.
        const QSizeF scaled = QSizeF(picture).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        return {box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                scaled.height()};
    }

    // The whole tile as drawn (picture or placeholder, and its badge),
    // blurred with a standard deviation of 12 (logical pixels); kept per
    // message, size, picture and theme.
    QImage spoilerCover(const Message &message, const SharedMediaPictures::Picture &picture,
                        qreal ratio) const
    {
        const QSize pixels(int(std::ceil(side * ratio)), int(std::ceil(side * ratio)));
        // The picture's cache key changes when the image arrives, so the placeholder's cover is
        // not kept in its place. The failed flag tells the broken-image placeholder from the
        // ordinary one, as both come with a null image, and the surface colour stands for the
        // theme.
        const QString key = message->id + u'/' + QString::number(pixels.width()) + u'/' +
                            QString::number(picture.image.cacheKey()) + u'/' +
                            QString::number(picture.failed) + u'/' + QString::number(colors().surface.rgba());
        if (const QImage *kept = m_covers.object(key))
            return *kept;
        QImage tile(pixels, QImage::Format_ARGB32_Premultiplied);
        tile.setDevicePixelRatio(ratio);
        tile.fill(Qt::transparent);
        {
            // The block ends this painter before the image under it is changed and read.
            QPainter painter(&tile);
            paintTile(&painter, message, picture, ratio);
        }
        // Blurred as plain device pixels, with the deviation scaled to match: 12 logical pixels
        // are 24 at a ratio of 2. The ratio is put back afterwards so the cover draws at the
        // tile's size.
        tile.setDevicePixelRatio(1);
        QImage cover = ImageBlur::gaussian(tile, 12 * ratio);
        cover.setDevicePixelRatio(ratio);
        // The cost is in KiB, plus 1 so that no cover is free. At four bytes a pixel a cover of
        // 264 x 264 costs 273, so 15 of them fit in 4096. The cache owns the copy it is given and
        // deletes it at once if it exceeds the limit, hence the separate return value.
        m_covers.insert(key, new QImage(cover), int(cover.sizeInBytes() / 1024) + 1);
        return cover;
    }

    const MessageListModel *m_model;
    SharedMediaPictures *m_pictures;
    mutable QCache<QString, QImage> m_covers{4096}; // KiB
};

// A file, music or voice row: an icon, the name and the size; or, for
// links, one line per link with the message's text below.
class RowDelegate : public QStyledItemDelegate, public RowPartSource {
public:
    RowDelegate(bool links, const MessageListModel *model, SharedMediaPictures *pictures, QListView *view)
        : QStyledItemDelegate(view), m_links(links), m_model(model), m_pictures(pictures), m_view(view)
    {
    }

    // Each link line is a button of its own.
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override
    {
        const Message *message = messageOf(m_model, index);
        if (!m_links || !message)
            return {};
        QList<RowPart> parts;
        int top = rowRect.top();
        const QStringList &links = message->extra().links;
        // The rectangles are stacked from the heights that sizeHint(), editorEvent() and
        // paintLinks() also use; all four must agree, or a click would open another link than the
        // one drawn there.
        const QList<int> heights = linkHeights(*message);
        for (qsizetype i = 0; i < links.size(); ++i) {
            RowPart part;
            part.name = links.at(i);
            part.rect = QRect(rowRect.left(), top, rowRect.width(), heights.at(i));
            parts.append(part);
            top += heights.at(i);
        }
        return parts;
    }

    // Which link line the last click released on, once (none after a key).
    std::optional<int> takeHitLine() { return std::exchange(m_hitLine, std::nullopt); }

    // Notes which link of a row a release falls on, then lets the base class go on; open()
    // collects the note through takeHitLine(). A press first forgets the previous note.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            m_hitLine.reset();
        if (const Message *message = messageOf(m_model, index);
            m_links && message && event->type() == QEvent::MouseButtonRelease) {
            const int y = static_cast<QMouseEvent *>(event)->position().toPoint().y() - option.rect.top();
            int line = 0;
            for (int top = 0; const int height : linkHeights(*message)) {
                if (y < top + height)
                    break;
                top += height;
                ++line;
            }
            m_hitLine = line;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Message *message = messageOf(m_model, index);
        if (!message)
            return {option.rect.width(), kMoreRow};
        if (!m_links)
            return {option.rect.width(), 60};
        int height = 0;
        for (const int line : linkHeights(*message))
            height += line;
        return {option.rect.width(), height};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Message *found = messageOf(m_model, index);
        if (!found)
            return; // the "Load more" row is the button it holds
        const Message &message = *found;
        const AppColors &c = colors();
        const QRect rect = option.rect;
        const qreal ratio = p->device()->devicePixelRatioF();
        p->save();
        RowPaint::hoverShade(p, option, rect);
        if (m_links) {
            paintLinks(p, rect, message, ratio);
        } else {
            const Media *media = message->media.get();
            const QRectF tile(rect.left() + RowPaint::kPad, rect.center().y() - 20, 40, 40);
            paintLeading(p, tile, message, media, ratio);
            const int left = int(tile.right()) + 12;
            RowPaint::twoLines(
                p, QRect(left, rect.top(), rect.right() - RowPaint::kPad - left, rect.height()),
                SharedMediaTab::fileLabel(message), media ? m_pictures->rowDetail(*media) : QString(), c);
        }
        p->restore();
    }

private:
    static QFont linkFont() { return AppTheme::font(15, QFont::DemiBold); }
    static QFont bodyFont() { return AppTheme::font(13); }
    // The text's width is the viewport less the padding at both sides and 32 for the icon: 20 wide
    // with 12 behind it. It is taken from the view because linkHeights() has no style option to go
    // by. At least 40 remains in a very narrow view.
    int textWidth() const { return std::max(40, m_view->viewport()->width() - 2 * RowPaint::kPad - 32); }

    // One row per link: its lines and, under them, the message's text.
    QList<int> linkHeights(const Message &message) const
    {
        // A body of nothing but spaces and line breaks counts as none. paintLinks() makes the same
        // test, so room is kept just when text is drawn.
        const bool body = !message->body.value_or(QString()).simplified().isEmpty();
        const int lineHeight = QFontMetrics(linkFont()).height();
        const int bodyHeight = body ? QFontMetrics(bodyFont()).height() + 2 : 0;
        QList<int> heights;
        for (const QString &link : message.extra().links) {
            const int lines = linkLineCount(linkText(link, linkFont(), textWidth()), linkFont(), textWidth());
            // With a link font 20 high and a body font of 16, one line without a body needs 16 +
            // 20 = 36 and is raised to 46, while two lines with a body need 16 + 40 + 18 = 74.
            heights.append(std::max(kLinkLine, 2 * kLinkPad + lines * lineHeight + bodyHeight));
        }
        return heights;
    }

    void paintLinks(QPainter *p, const QRect &rect, const Message &message, qreal ratio) const
    {
        const AppColors &c = colors();
        const QString body = message->body.value_or(QString()).simplified();
        const QFontMetrics linkMetrics(linkFont());
        const int left = rect.left() + RowPaint::kPad + 32;
        const int width = textWidth();
        int top = rect.top();
        const QStringList &links = message.extra().links;
        const QList<int> heights = linkHeights(message);
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QRect row(rect.left(), top, rect.width(), heights.at(i));
            p->drawPixmap(QRect(row.left() + RowPaint::kPad, row.center().y() - 10, 20, 20),
                          Icons::pixmap(QStringLiteral("link"), 20, c.accent, ratio));
            const QString text = linkText(links.at(i), linkFont(), width);
            const int lines = linkLineCount(text, linkFont(), width);
            const int bodyHeight = body.isEmpty() ? 0 : QFontMetrics(bodyFont()).height() + 2;
            // The link lines and the body are centred as one block, so a row raised to kLinkLine
            // has its spare height split above and below.
            int y = row.center().y() - (lines * linkMetrics.height() + bodyHeight) / 2;
            p->setFont(linkFont());
            p->setPen(c.text);
            p->drawText(QRect(left, y, width, lines * linkMetrics.height()), kLinkWrap, text);
            y += lines * linkMetrics.height();
            if (!body.isEmpty()) {
                p->setFont(bodyFont());
                p->setPen(c.textMuted);
                p->drawText(QRect(left, y + 2, width, bodyHeight - 2), Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(bodyFont()).elidedText(body, Qt::ElideRight, width));
            }
            top += heights.at(i);
        }
    }

    // The media's thumbnail, rounded and cropped to fill; without one (or
    // while it fails) a music note for audio, a document otherwise.
    void paintLeading(QPainter *p, const QRectF &tile, const Message &message, const Media *media,
                      qreal ratio) const
    {
        const AppColors &c = colors();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        const QImage thumb =
            media ? m_pictures->rowThumbnail(*media, int(std::ceil(40 * ratio))).image : QImage();
        QPainterPath rounded;
        rounded.addRoundedRect(tile, 8, 8);
        if (!thumb.isNull()) {
            p->save();
            p->setClipPath(rounded);
            const QSizeF scaled = QSizeF(thumb.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            p->drawImage(QRectF(tile.center().x() - scaled.width() / 2,
                                tile.center().y() - scaled.height() / 2, scaled.width(), scaled.height()),
                         thumb);
            p->restore();
            return;
        }
        QColor ground = c.accent;
        ground.setAlphaF(0.12);
        p->fillPath(rounded, ground);
        const bool audio = message->type == QLatin1String("audio");
        // The icon's 22 pixels are the tile's 40 less 9 at each side.
        p->drawPixmap(
            tile.adjusted(9, 9, -9, -9).toRect(),
            Icons::pixmap(audio ? QStringLiteral("music") : QStringLiteral("document"), 22, c.accent, ratio));
    }

    bool m_links;
    const MessageListModel *m_model;
    SharedMediaPictures *m_pictures;
    QListView *m_view;
    std::optional<int> m_hitLine;
};

} // namespace SharedMediaParts

using namespace SharedMediaParts;

const QList<SharedMediaTab::Category> &SharedMediaTab::categories()
{
    // The order is that of the tabs, since ProfileTabs finds a category by tab index. The key is
    // what the store is asked for and what selects the behaviour here; the label is what people
    // read.
    static const QList<Category> table{{QStringLiteral("media"), QStringLiteral("Media")},
                                       {QStringLiteral("files"), QStringLiteral("Files")},
                                       {QStringLiteral("music"), QStringLiteral("Music")},
                                       {QStringLiteral("voice"), QStringLiteral("Voice")},
                                       {QStringLiteral("links"), QStringLiteral("Links")}};
    return table;
}

QString SharedMediaTab::emptyMessage(const QString &category)
{
    if (category == QLatin1String("media"))
        return QStringLiteral("No photos or videos in this chat yet.");
    if (category == QLatin1String("files"))
        return QStringLiteral("No files in this chat yet.");
    if (category == QLatin1String("music"))
        return QStringLiteral("No music in this chat yet.");
    if (category == QLatin1String("voice"))
        return QStringLiteral("No voice messages in this chat yet.");
    return QStringLiteral("No links in this chat yet.");
}

std::pair<int, qreal> SharedMediaTab::gridFor(qreal width)
{
    // Rounding the count up keeps tiles at 132 or less, and the gaps between them are taken out
    // before dividing. A width of 398 gives 4 columns of (398 - 6) / 4 = 98, while 396 gives 3 of
    // about 130.7. The count is at least 1, so a width of 0 does not divide by zero.
    const int columns = std::max(1, int(std::ceil(width / 132.0)));
    return {columns, (width - kGap * (columns - 1)) / columns};
}

QString SharedMediaTab::sizeLabel(qint64 bytes)
{
    // Rounded within the unit chosen: 1600 is "2 KB", 1048575 is "1024 KB" and 1048576 is "1.0
    // MB".
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    return QString::number(double(bytes) / 1024.0, 'f', 0) + QStringLiteral(" KB");
}

QString SharedMediaTab::fileLabel(const Message &message)
{
    // The file's name wins, then a word for a listed type, then the audio family: audio/ogg
    // without a name is "Audio", another unlisted type "File".
    const Media *media = message->media.get();
    if (!media)
        return QStringLiteral("File");
    if (media->fileName && !media->fileName->isEmpty())
        return *media->fileName;
    static const QHash<QString, QString> words{{QStringLiteral("application/pdf"), QStringLiteral("PDF")},
                                               {QStringLiteral("application/zip"), QStringLiteral("ZIP")},
                                               {QStringLiteral("text/plain"), QStringLiteral("TXT")},
                                               {QStringLiteral("text/csv"), QStringLiteral("CSV")}};
    if (words.contains(media->mimeType))
        return words.value(media->mimeType);
    return media->mimeType.startsWith(QLatin1String("audio/")) ? QStringLiteral("Audio")
                                                               : QStringLiteral("File");
}

SharedMediaTab::SharedMediaTab(QString chatId, QString category, bool embedded, QWidget *parent)
    : QWidget(parent), m_chatId(std::move(chatId)), m_category(std::move(category)), m_embedded(embedded)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new StateStack(this);
    column->addWidget(m_stack);
    m_content = new QWidget(m_stack);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 8);
    content->setSpacing(8);
    m_model = new MessageListModel(this);
    AppScope *scope = AppScope::of(this);
    m_pictures =
        new SharedMediaPictures(scope && scope->store() ? &scope->store()->mediaIndex() : nullptr, this);
    const bool media = m_category == QLatin1String("media");
    m_model->setDescribe([media](const Message &message) {
        if (!media)
            return message.extra().links.isEmpty() ? fileLabel(message) : message.extra().links.join(u", ");
        return message->type == QLatin1String("video") ? QStringLiteral("Video") : QStringLiteral("Photo");
    });
    m_view = new QListView(m_content);
    m_view->setObjectName(QStringLiteral("shared-") + m_category + QStringLiteral("-list"));
    m_view->setAccessibleName(categories().at(0).label);
    for (const Category &entry : categories())
        if (entry.key == m_category)
            m_view->setAccessibleName(entry.label);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setMouseTracking(true);
    // Tiles share one size, so the view may measure one for all. Rows may not: link rows differ in
    // height, and the "Load more" row is 56 where a file row is 60.
    m_view->setUniformItemSizes(media);
    m_view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    if (media) {
        m_view->setViewMode(QListView::IconMode);
        m_view->setMovement(QListView::Static);
        m_view->setResizeMode(QListView::Adjust);
        m_view->setSpacing(0);
        m_view->setItemDelegate(new TileDelegate(m_model, m_pictures, m_view));
    } else {
        m_rows = new RowDelegate(m_category == QLatin1String("links"), m_model, m_pictures, m_view);
        m_view->setItemDelegate(m_rows);
    }
    PaintedRows::attach(m_view);
    if (media)
        m_model->setKeyPrefix(QStringLiteral("shared-media-"));
    if (m_embedded) {
        // fit() makes an embedded view as high as all its rows together, so it has nothing to
        // scroll.
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        // A tab of its own scrolls: the grid follows the room its viewport
        // has, which a scroll bar that comes or goes changes.
        m_view->viewport()->installEventFilter(this);
    }
    m_rowsModel = new MoreRowModel(this);
    m_rowsModel->setSourceModel(m_model);
    m_view->setModel(m_rowsModel);
    onItemChosen(m_view, this, [this](const QModelIndex &index) { open(index.row()); });
    // Neither a picture nor a download's progress changes the size of a row, so a repaint is
    // enough.
    connect(m_pictures, &SharedMediaPictures::changed, m_view->viewport(), qOverload<>(&QWidget::update));
    // The grid stands inside a margin of 4 (a scroll area sets its own
    // contents margins, so the margin is kept around the view). Each cell
    // holds its tile and the gap, the tile centred across and at the top:
    // half a gap each side and a whole one below fall in the margin. The
    // view wraps a row whose cells reach its last pixel, so it reaches one
    // pixel further right than its cells: a full row stays one row.
    auto *frame = new QVBoxLayout;
    // Left 4 - 1 = 3, right 3 - 1 = 2, below 4 - 2 = 2. An embedded tab 406 wide thus has a view
    // of 401, and fit() puts 4 cells of 100 in it, which leaves the spare pixel.
    if (media)
        frame->setContentsMargins(kMargin - kGap / 2, kMargin, kMargin - kGap / 2 - kSpare, kMargin - kGap);
    else
        frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_view);
    content->addLayout(frame, 1);
    m_stack->addWidget(m_content);
    // load() returns at once without a store, so the state and the sizes are set here first.
    refresh();
    runDetached(load(), QStringLiteral("shared media"), QStringLiteral("load failed"));
}

// Replaces the list with the first page; the retry of the error view runs it too. refresh() is
// called before the wait, to show the loading state, and after it, to show the result or the
// error.
QCoro::Task<> SharedMediaTab::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    if (!store)
        co_return;
    m_loading = true;
    m_error.reset();
    refresh();
    try {
        Page<Message> page =
            co_await whileAlive(this, store->sharedMedia(m_chatId, m_category, std::nullopt));
        m_model->setMessages(std::move(page.data));
        m_cursor = page.nextCursor;
    } catch (const OwnerGone &) {
        // Passed on ahead of the general handler: the tab is gone by then, and setting m_error or
        // calling refresh() would touch a destroyed object.
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't load this. Check your connection."));
    }
    m_loading = false;
    refresh();
}

// Appends the page at m_cursor and moves the cursor on; an empty cursor means there is no further
// page. m_loadingMore keeps a second click on the button or the row from asking for the same page
// twice.
QCoro::Task<> SharedMediaTab::loadMore()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    if (!store || m_loadingMore || !m_cursor)
        co_return;
    m_loadingMore = true;
    refresh();
    try {
        const Page<Message> page =
            co_await whileAlive(this, store->sharedMedia(m_chatId, m_category, m_cursor));
        m_model->append(page.data);
        m_cursor = page.nextCursor;
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Something went wrong. Check your connection and try again."));
    }
    m_loadingMore = false;
    refresh();
}

// Null when there is no extra row, or when the view has dropped the cell's widget; refresh() uses
// that to know when to make a new one.
QPushButton *SharedMediaTab::moreButton() const
{
    const QWidget *cell = m_view->indexWidget(m_rowsModel->moreIndex());
    return cell ? cell->findChild<QPushButton *>(QStringLiteral("shared-load-more")) : nullptr;
}

// Acts on a chosen row by category: a link is opened, files, music and voice go through
// openFile(), and in the grid GIFs, videos and photos part ways. Outside the links tab, a message
// without media or address does nothing.
void SharedMediaTab::open(int row)
{
    // Row numbers are those of the view's model, so the extra row is handled before the range
    // check, which would refuse it.
    if (m_rowsModel->isMore(row)) {
        if (!m_loadingMore)
            runDetached(loadMore(), QStringLiteral("shared media"), QStringLiteral("load more failed"));
        return;
    }
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Message &message = m_model->messageAt(row);
    if (m_category == QLatin1String("links")) {
        // The line clicked, or the first one from the keyboard.
        const QStringList &links = message.extra().links;
        const int line = m_rows ? m_rows->takeHitLine().value_or(0) : 0;
        if (line < 0 || line >= links.size())
            return;
        // The coroutine takes its values as parameters, which are kept in its own frame; captures
        // would live in the temporary lambda and be gone after the first wait. The guarded pointer
        // covers a tab closed meanwhile.
        runDetached(
            [](QPointer<SharedMediaTab> self, QUrl url) -> QCoro::Task<> {
                if (self)
                    co_await openLink(self, url);
            }(this, QUrl(links.at(line))),
            QStringLiteral("shared media"), QStringLiteral("link failed"));
        return;
    }
    const Media *media = message->media.get();
    if (!media || !media->url)
        return;
    if (m_category != QLatin1String("media")) {
        runDetached(openFile(this, *media, message->chatId), QStringLiteral("shared media"),
                    QStringLiteral("open failed"));
        return;
    }
    // Asked before the kind, so a GIF goes to its chat whatever kind its message has.
    if (media->isGif()) {
        // GIFs play in their conversation.
        PopupRouting::openChatFromPopup(this, message->chatId, message->topicId, message->id);
        return;
    }
    if (message.kind() == MessageKind::Video) {
        // Media and message are copied in, as the model may change or go while the player opens.
        runDetached(
            [](QPointer<QWidget> self, Media video, Message carrier) -> QCoro::Task<> {
                try {
                    co_await ViewerOpening::openVideoPlayer(self, video, carrier->chatId, carrier);
                } catch (...) {
                    // The player reports what it can; nothing opens otherwise.
                }
            }(this, *media, message),
            QStringLiteral("shared media"), QStringLiteral("video failed"));
        return;
    }
    openGallery(message);
}

void SharedMediaTab::openGallery(const Message &tapped)
{
    // The photos loaded so far, in the tab's order.
    FullScreenGallery::Inputs inputs;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const Message &message = m_model->messageAt(row);
        const Media *media = message->media.get();
        if (message.kind() != MessageKind::Image || !media || !media->url || media->isGif())
            continue;
        // The tapped photo's place among the photos kept so far, not its row: with photo, video,
        // photo and the last one tapped, the row is 2 and the index 1. Unwanted rows must
        // therefore be skipped before this line.
        if (message->id == tapped->id)
            inputs.initialIndex = int(inputs.items.size());
        inputs.items.append(*media);
        inputs.messages.append(message);
    }
    if (inputs.items.isEmpty())
        return;
    inputs.tapToShowNext = false;
    inputs.reduceMotion = false;
    auto *gallery = new FullScreenGallery(std::move(inputs));
    gallery->setObjectName(QStringLiteral("shared-media-gallery"));
    // The gallery is made without a parent; where no navigator can take it, it is deleted here.
    Navigator *stack = Navigator::root() ? Navigator::root() : Navigator::of(this);
    if (stack)
        stack->push(gallery);
    else
        delete gallery;
}

// Opens a file from its local copy, downloading it first if there is none. The arguments are held
// by value, and the context and the scope are guarded pointers looked at again after the waits,
// since the tab may be closed during a long download.
QCoro::Task<> SharedMediaTab::openFile(QPointer<QWidget> context, Media media, QString chatId)
{
    QPointer<AppScope> scope = AppScope::of(context);
    if (!scope || !scope->store())
        co_return;
    std::optional<QString> path;
    try {
        path = co_await MediaFile::localCopy(scope, media);
        // The download's result gives no path here, so the local copy is looked up a second time.
        if (!path && scope && scope->store()) {
            co_await scope->store()->mediaIndex().download(media, scope->settings(), chatId,
                                                           scope->downloads());
            if (scope)
                path = co_await MediaFile::localCopy(scope, media);
        }
    } catch (const DownloadCancelled &) {
        co_return;
    } catch (...) {
        if (context)
            showSnackBar(context, QStringLiteral("Couldn't download it. Check your connection."), 4000);
        co_return;
    }
    if (!context)
        co_return;
    const QString name = media.fileName.value_or(QString()).isEmpty() && path
                             ? QFileInfo(*path).fileName()
                             : media.fileName.value_or(QString());
    // No local copy even after the download counts as not found. An outcome without a value ends
    // silently, as does Done.
    const std::optional<FileOpener::Outcome> outcome =
        path ? co_await DownloadsList::openFile(context, *path, name) : FileOpener::Outcome::NotFound;
    if (!context || !outcome || *outcome == FileOpener::Outcome::Done)
        co_return;
    showSnackBar(context,
                 *outcome == FileOpener::Outcome::NotFound
                     ? QStringLiteral("That file is no longer on this device.")
                     : QStringLiteral("No app on this device can open that file."),
                 4000);
}

// Brings the widgets in line with m_loading, m_error, m_cursor and the model; load() and
// loadMore() call it after changing them. Loading wins over an error and an error over an empty
// list; with none of them the state stays null and the content is shown. fit() comes last, because
// it needs the final row count and the page on show.
void SharedMediaTab::refresh()
{
    QWidget *state = nullptr;
    if (m_loading)
        state = new LoadingState(QStringLiteral("Loading…"));
    else if (m_error)
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("shared media"), QStringLiteral("load failed"));
        });
    else if (m_model->rowCount() == 0)
        state = new EmptyStateView(emptyMessage(m_category));
    if (state) {
        state->setObjectName(QStringLiteral("shared-state"));
        state->setMinimumHeight(160);
    }
    m_stack->showState(state, m_content);
    const QString label = m_loadingMore ? QStringLiteral("Loading…") : QStringLiteral("Load more");
    // Done before the button is looked for, since moreIndex() is valid only while the row exists.
    m_rowsModel->setMore(m_cursor.has_value(), label);
    if (m_rowsModel->hasMore()) {
        // The view drops a row's widget when its rows are reset: made again.
        if (!moreButton())
            m_view->setIndexWidget(m_rowsModel->moreIndex(), makeMoreCell());
        // The cell exists by now. Its button is off during a request, and open() makes the same
        // check when the row itself is chosen.
        moreButton()->setEnabled(!m_loadingMore);
        moreButton()->setText(label);
    }
    fit();
}

// Made without a parent, because the view takes the cell over in setIndexWidget(). moreButton()
// finds the button again by its object name.
QWidget *SharedMediaTab::makeMoreCell()
{
    auto *cell = new QWidget;
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(kGap, 0, kGap, 0);
    auto *button = new QPushButton(QStringLiteral("Load more"), cell);
    button->setObjectName(QStringLiteral("shared-load-more"));
    button->setProperty("kind", QStringLiteral("outlined"));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // A narrow tile's cell still holds the whole label.
    button->setStyleSheet(
        AppTheme::scaled(QStringLiteral("QPushButton { padding: 0 6px; min-width: 0; font-size: 13px; }")));
    connect(button, &QPushButton::clicked, this, [this] {
        runDetached(loadMore(), QStringLiteral("shared media"), QStringLiteral("load more failed"));
    });
    row->addWidget(button, 0, Qt::AlignCenter);
    return cell;
}

void SharedMediaTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}

bool SharedMediaTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

// Works out the grid and, when embedded, the fixed heights. The grid's height follows from the
// width and the number of cells alone, so the resize that setFixedHeight() causes leads to the
// same numbers and settles.
void SharedMediaTab::fit()
{
    const int rows = m_rowsModel->rowCount(); // with the "Load more" cell
    int height = 0;
    if (m_category == QLatin1String("media")) {
        // A view that scrolls lays its grid out short of a scroll bar's room;
        // its viewport stands inside the margin, with the last gap and the
        // spare pixel in it.
        const int room = m_embedded
                             ? width() - 2 * kMargin
                             : m_view->viewport()->width() - kGap - kSpare -
                                   m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
        // The same 398 of room comes from an embedded tab of 406 (less 8) and from a scrolling
        // viewport of 417 with a scroll bar of 16 (less 2, 1 and 16). At least 1 is kept, as the
        // tab may have no width yet.
        const qreal inner = std::max(1, room);
        const auto [columns, side] = gridFor(inner);
        // The constructor gives the media category a TileDelegate, so the cast holds in this
        // branch.
        static_cast<TileDelegate *>(m_view->itemDelegate())->side = side;
        // The cell is cut to whole pixels: a side of 130.7 gives a cell of 130 + 2 = 132, so a
        // line of cells never comes to more than the room and one gap.
        m_view->setGridSize(QSize(int(side) + kGap, int(side) + kGap));
        // Ten cells in 4 columns make 3 lines, so 300 with cells of 100; a last line that is not
        // full counts whole.
        height = int(std::ceil(double(rows) / columns)) * (int(side) + kGap);
    } else {
        // Rows may differ in height, so each one is asked for; three file rows come to 180.
        for (int row = 0; row < rows; ++row)
            height += m_view->sizeHintForRow(row);
    }
    if (m_embedded) {
        m_view->setFixedHeight(std::max(height, 1));
        // The content's hint takes in the view's fixed height and the margins round it; a state
        // view gets the 160 that refresh() sets as its minimum.
        m_stack->setFixedHeight(m_stack->currentWidget() == m_content ? m_content->sizeHint().height() : 160);
    }
}
