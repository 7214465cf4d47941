#include "features/drive/DriveTypeTile.h"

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
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1);
}

QString iconFor(FileGlyph glyph, const QString &mimeType)
{
    switch (glyph) {
    case FileGlyph::Image:
        return u"image"_s;
    case FileGlyph::Video:
        return u"video"_s;
    case FileGlyph::Audio:
        return u"music"_s;
    default:
        break;
    }
    if (mimeType.startsWith(u"image/"_s))
        return u"image"_s;
    if (mimeType.startsWith(u"video/"_s))
        return u"video"_s;
    if (mimeType.startsWith(u"audio/"_s))
        return u"music"_s;
    return u"document"_s;
}

void paintPicture(QPainter *painter, const QRectF &box, const QImage &image, bool video, qreal radius)
{
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter->save();
    painter->setClipPath(clip);
    // Cropped to fill the square.
    const QSizeF scaled = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter->drawImage(target, image);
    painter->restore();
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
    return mime.mid(mime.lastIndexOf(u'/') + 1);
}

void paint(QPainter *painter, const QRectF &box, const DriveRow &row, bool big,
           const std::optional<QImage> &picture)
{
    const AppColors &c = colors();
    const qreal radius = big ? 6 : 6;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.kind != DriveRow::RowKind::File) {
        const qreal side = std::min(box.width(), box.height());
        const qreal icon = big ? std::min(side, 56.0) : side;
        const QRectF mark(box.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon));
        Icons::paint(painter, mark, row.isVirtual() ? u"folder-outline"_s : u"folder"_s, c.accent);
        painter->restore();
        return;
    }
    const QString mime = row.media ? row.media->mimeType : QString();
    if (picture && !picture->isNull()) {
        paintPicture(painter, box, *picture, mime.startsWith(u"video/"_s), radius);
        painter->restore();
        return;
    }
    const std::optional<FileTypeLook> look = FileLooks::fileTypeLook(extensionOf(row).toLower());
    const QColor tint = look ? look->color : c.textMuted;
    const bool removed = row.media && (row.media->isRemoved() || row.media->isRemovedByOwner());
    if (removed)
        painter->setOpacity(0.4);
    QColor fill = tint;
    if (big)
        fill.setAlphaF(0.12);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(box, radius, radius);
    const qreal side = std::min(box.width(), box.height());
    // Big tiles are drawn at size 64 inside their cell.
    const qreal iconSide = big ? std::round(std::min(side, 64.0) * 0.6) : std::round(side * 0.5);
    const QRectF mark(box.center() - QPointF(iconSide / 2, iconSide / 2), QSizeF(iconSide, iconSide));
    Icons::paint(painter, mark, iconFor(look ? look->glyph : FileGlyph::Generic, mime),
                 big ? tint : Qt::white);
    painter->restore();
}

void paintCheck(QPainter *painter, const QPointF &topLeft, bool selected)
{
    const AppColors &c = colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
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
