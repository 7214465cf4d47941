/*
 * Paints one fixed-height row per share link straight from the model's record, with no widgets in
 * the row. The paint runs inward from the right edge: counts and their icons are placed first by
 * measured width, and the title and details get what is left between them and the tile. A file's
 * tile depends on typeOf, which presents the link as a drive item so that the drive's own type
 * rules decide.
 */
#include "features/drive/SharedLinkDelegate.h"

#include "features/drive/DriveKeptPaint.h"
#include "features/drive/DriveTypeTile.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "models/SharedLinksModel.h"
#include "services/drive/DriveRow.h"
#include "services/drive/DriveTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/EmojiLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace {

// Answers the width of what it drew.
int drawText(QPainter *painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter->setFont(font);
    painter->setPen(color);
    return EmojiLine::draw(painter, box, int(align) | Qt::TextSingleLine, text);
}

} // namespace

QSize SharedLinkDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width falls back to 320 while the option carries no usable rect; the height does not
    // depend on the index.
    return {option.rect.width() > 0 ? option.rect.width() : 320, kRowHeight};
}

QString SharedLinkDelegate::typeOf(const ShareLink &link)
{
    // A throwaway item holding only the name and MIME type, all that a link can offer here. A
    // missing MIME type becomes an empty string.
    DriveItem item;
    item.name = link.itemName;
    Media media;
    media.mimeType = link.mimeType.value_or(QString());
    item.media = media;
    return DriveTypeTile::extensionOf(DriveRow::fromItem(item));
}

void SharedLinkDelegate::paintTile(QPainter *painter, const QRectF &box, const ShareLink &link)
{
    const AppColors &c = colors();
    if (link.isFolder()) {
        DriveKeptPaint::icon(painter, box, u"folder"_s, c.accent);
        return;
    }
    // A type without a look still gets a tile: the document glyph on the muted fill.
    const std::optional<FileTypeLook> type = FileLooks::fileTypeLook(typeOf(link));
    DriveKeptPaint::Look look;
    look.name = type ? FileLooks::iconName(type->glyph) : u"document"_s;
    look.color = QColor(Qt::white).rgba();
    look.fill = (type ? type->color : c.textMuted).rgba();
    // Set apart from the drive's own tiles, whose corners are smaller.
    look.variant = 8;
    // The callback reads the same look that is passed to picture, so the described icon and fill
    // match what is drawn.
    DriveKeptPaint::picture(painter, box, look, [&look](QPainter *p, const QRectF &b) {
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(look.fill));
        p->drawRoundedRect(b, 8, 8);
        Icons::paint(p, QRectF(b.center() - QPointF(10, 10), QSizeF(20, 20)), look.name, Qt::white);
    });
}

void SharedLinkDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const ShareLink *link = SharedLinksModel::linkOf(index);
    // Leaving before save() keeps the painter's save and restore paired.
    if (!link)
        return;
    const AppColors &c = colors();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_HasFocus | QStyle::State_MouseOver)) {
        QColor hover = c.text;
        hover.setAlphaF(0.05f);
        painter->fillRect(r, hover);
    }
    QColor rule = c.divider;
    rule.setAlphaF(0.6f);
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), rule);
    paintTile(painter, QRectF(r.left() + 16, r.center().y() - 20, 40, 40), *link);

    // The counters at the right: an eye and the views, an arrow and the downloads.
    const QFont small = AppTheme::font(13);
    const QFontMetrics smallMetrics(small);
    const QString views = QString::number(link->viewCount);
    const QString downloads = QString::number(link->downloadCount);
    // x moves left from here on. With r.right() at 799 and both counts 8 px wide, downloads start
    // at 775, their icon at 755, views at 735 and the eye at 715, so the text column must end at
    // 703.
    int x = r.right() - 16 - smallMetrics.horizontalAdvance(downloads);
    drawText(painter, QRect(x, r.top(), smallMetrics.horizontalAdvance(downloads) + 1, r.height()), downloads,
             small, c.text);
    x -= 20;
    DriveKeptPaint::icon(painter, QRectF(x, r.center().y() - 8, 16, 16), u"download"_s, c.textMuted);
    x -= 12 + smallMetrics.horizontalAdvance(views);
    drawText(painter, QRect(x, r.top(), smallMetrics.horizontalAdvance(views) + 1, r.height()), views, small,
             c.text);
    x -= 20;
    DriveKeptPaint::icon(painter, QRectF(x, r.center().y() - 8, 16, 16), u"eye"_s, c.textMuted);

    const int left = r.left() + 16 + 40 + 12;
    const int right = x - 12;
    const QString title = link->itemName.isEmpty() ? u"Untitled"_s : link->itemName;
    const QFont titleFont = AppTheme::font(15);
    const QFont badgeFont = AppTheme::font(11, QFont::DemiBold);
    // Space for the pill is taken off before the title is drawn, so a long title cannot push it
    // into the counts. An "Off" 18 px wide reserves 34: a 28 px pill and a 6 px gap.
    const int badge = link->disabled ? QFontMetrics(badgeFont).horizontalAdvance(u"Off"_s) + 10 + 6 : 0;
    const int room = std::max(0, right - left - badge);
    // The drawn width, not the room, places the pill, so it follows a short title closely.
    const int shown = drawText(painter, QRect(left, r.top() + 11, room, 21), title, titleFont, c.text);
    if (link->disabled) {
        const QRectF pill(left + shown + 6, r.top() + 13, badge - 6, 17);
        QColor fill = c.textMuted;
        fill.setAlphaF(0.15f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(pill, 4, 4);
        drawText(painter, pill.toRect(), u"Off"_s, badgeFont, c.textMuted, Qt::AlignCenter);
    }
    // No badge on this line, so the full column is free; an expired link turns the details to the
    // danger colour.
    drawText(painter, QRect(left, r.top() + 34, std::max(0, right - left), 18),
             DriveTexts::linkDetails(*link), small, link->isExpired() ? c.danger : c.textMuted);
    painter->restore();
}
