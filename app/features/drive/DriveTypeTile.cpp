/*
 * Draws the tile that stands for a drive row, and the selection box. paint() takes the first case
 * that fits: a folder mark for rows that are not files, the loaded picture, else a type icon found
 * through extensionOf(). Each case fills a look and passes it to DriveKeptPaint with a lambda that
 * draws the tile, so a change to what a lambda draws needs a matching entry in the look.
 * paintCheck() draws straight on the painter.
 */
#include "features/drive/DriveTypeTile.h"

#include "features/drive/DriveKeptPaint.h"
#include "features/thread/bubble/contents/FileLooks.h"
#include "services/drive/DriveRow.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

namespace DriveTypeTile {

namespace {

// The text after the last dot when that dot is neither first nor last.
QString afterLastDot(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot gives -1 and ".profile" gives 0, so both answer empty, as does "name."; "a.tar.gz"
    // answers "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

QString iconFor(FileGlyph glyph, const QString &mimeType)
{
    // A glyph known from the extension wins; the MIME type decides for the generic one.
    return glyph != FileGlyph::Generic ? FileLooks::iconName(glyph) : FileLooks::mimeIconName(mimeType);
}

void paintPicture(QPainter *painter, const QRectF &box, const QImage &image, bool video, qreal radius)
{
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter->save();
    painter->setClipPath(clip);
    // Cropped to fill the square.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // A 400 × 200 image in a 100 × 100 box scales to 200 × 100 and is centred, so the clip cuts 50
    // px off each side.
    const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter->drawImage(target, image);
    painter->restore();
    // Drawn after the restore, so the rounded clip no longer applies to the mark.
    if (video) {
        const QRectF mark(box.left() + 4, box.bottom() - 24, 20, 20);
        Icons::paint(painter, mark, u"play"_s, Qt::white);
    }
}

} // namespace

QString extensionOf(const DriveRow &row)
{
    QString ext = afterLastDot(row.name);
    if (!ext.isEmpty() || !row.media)
        return ext;
    ext = afterLastDot(row.media->fileName.value_or(QString()));
    if (!ext.isEmpty())
        return ext;
    const QString &mime = row.media->mimeType;
    // "image/png" gives "png". Without a slash lastIndexOf() is -1 and the whole string comes
    // back.
    return mime.mid(mime.lastIndexOf(u'/') + 1);
}

void paint(QPainter *painter, const QRectF &box, const DriveRow &row, bool big,
           const std::optional<QImage> &picture)
{
    // Everything the tile shows goes into its look, so tiles that look the
    // same share one kept picture.
    const AppColors &c = colors();
    const qreal radius = 6;
    DriveKeptPaint::Look look;
    // The variant is a set of bits: 1 for big, 2 for video, 4 for removed. A big tile of a removed
    // file has 5.
    look.variant = big ? 1 : 0;
    if (row.kind != DriveRow::RowKind::File) {
        look.name = row.isVirtual() ? u"folder-outline"_s : u"folder"_s;
        look.color = c.accent.rgba();
        // The lambdas here capture by reference, so they have to run before paint() returns.
        DriveKeptPaint::picture(painter, box, look, [&](QPainter *p, const QRectF &b) {
            p->setRenderHint(QPainter::Antialiasing);
            const qreal side = std::min(b.width(), b.height());
            const qreal icon = big ? std::min(side, 56.0) : side;
            const QRectF mark(b.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon));
            Icons::paint(p, mark, look.name, c.accent);
        });
        return;
    }
    const QString mime = row.media ? row.media->mimeType : QString();
    // A null image falls through to the type icon.
    if (picture && !picture->isNull()) {
        const bool video = mime.startsWith(u"video/"_s);
        look.variant |= video ? 2 : 0;
        // The cache key differs between images, so a new picture does not reuse the tile of an old
        // one.
        look.image = picture->cacheKey();
        DriveKeptPaint::picture(painter, box, look, [&](QPainter *p, const QRectF &b) {
            p->setRenderHint(QPainter::Antialiasing);
            paintPicture(p, b, *picture, video, radius);
        });
        return;
    }
    // extensionOf() keeps the case of the name, so "JPG" is lowered before the lookup.
    const std::optional<FileTypeLook> type = FileLooks::fileTypeLook(extensionOf(row).toLower());
    const QColor tint = type ? type->color : c.textMuted;
    const bool removed = row.media && (row.media->isRemoved() || row.media->isRemovedByOwner());
    QColor fill = tint;
    if (big)
        fill.setAlphaF(0.12);
    look.name = iconFor(type ? type->glyph : FileGlyph::Generic, mime);
    look.color = tint.rgba();
    look.fill = fill.rgba();
    look.variant |= removed ? 4 : 0;
    DriveKeptPaint::picture(painter, box, look, [&](QPainter *p, const QRectF &b) {
        p->setRenderHint(QPainter::Antialiasing);
        // Set before the fill and the icon so that both fade.
        if (removed)
            p->setOpacity(0.4);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(b, radius, radius);
        // A big tile of 123 px counts as 64 and gets a 38 px icon (38.4 rounded); a small one of
        // 36 px gets 18.
        const qreal side = std::min(b.width(), b.height());
        // Big tiles are drawn at size 64 inside their cell.
        const qreal iconSide = big ? std::round(std::min(side, 64.0) * 0.6) : std::round(side * 0.5);
        const QRectF mark(b.center() - QPointF(iconSide / 2, iconSide / 2), QSizeF(iconSide, iconSide));
        Icons::paint(p, mark, look.name, big ? tint : Qt::white);
    });
}

void paintCheck(QPainter *painter, const QPointF &topLeft, bool selected)
{
    const AppColors &c = colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The 2 px pen is centred on the edge, so it adds 1 px on each side of the 18 px box and fills
    // the 20 px square.
    const QRectF box(topLeft + QPointF(1, 1), QSizeF(18, 18));
    QColor border = selected ? c.accent : c.textMuted;
    if (!selected)
        border.setAlphaF(0.6);
    painter->setPen(QPen(border, 2));
    painter->setBrush(selected ? c.accent : c.background);
    painter->drawRoundedRect(box, 5, 5);
    if (selected)
        Icons::paint(painter, QRectF(topLeft + QPointF(3, 3), QSizeF(14, 14)), u"check"_s, Qt::white);
    painter->restore();
}

} // namespace DriveTypeTile
