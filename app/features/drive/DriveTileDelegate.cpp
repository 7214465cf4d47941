/*
 * Paints drive rows as list lines or grid cells. paint() finds the row behind the index and hands
 * it to one of two painters, which draw in layers: tints first, then the tile or selection box and
 * the menu button, the texts last. Asking for a picture while painting is also what starts its
 * load, so an early paint may show a type icon and a later one the picture. The painters and
 * rowParts() both take the button's place from menuButtonRect().
 */
#include "features/drive/DriveTileDelegate.h"

#include "features/drive/DriveKeptPaint.h"
#include "features/drive/DriveSelectionFade.h"
#include "features/drive/DriveThumbnails.h"
#include "features/drive/DriveTypeTile.h"
#include "models/DriveListModel.h"
#include "services/drive/DriveTexts.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/EmojiLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

using namespace Qt::StringLiterals;

namespace {

// The side of the square that takes the hit. The mark inside is smaller: 20 px in a list row, a 28
// px circle in a grid cell.
constexpr int kMenuTarget = 40;

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// Answers the width of what it drew.
int drawLine(QPainter *painter, const QRect &box, const QString &text, const QFont &font, const QColor &color,
             Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter->setFont(font);
    painter->setPen(color);
    return EmojiLine::draw(painter, box, int(align) | Qt::TextSingleLine, text);
}

QString joined(const QStringList &parts, const QString &glue)
{
    // Empty parts go before the join, so no glue is left hanging: "2 MB" and an empty date give "2
    // MB", not "2 MB, ".
    QStringList kept = parts;
    kept.removeAll(QString());
    return kept.join(glue);
}

} // namespace

// The thumbnails are a plain pointer checked just for null, so they must outlive the painting. The
// model sits in a QPointer and reads as null once destroyed.
DriveTileDelegate::DriveTileDelegate(DriveListModel *model, DriveThumbnails *thumbnails, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_thumbnails(thumbnails)
{
}

void DriveTileDelegate::setFade(DriveSelectionFade *fade)
{
    // Without a fade, list rows take the full tint as soon as they are selected. Grid cells do not
    // read it.
    m_fade = fade;
}

QSize DriveTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (m_grid)
        return m_cell;
    // An option without a usable width falls back to 320.
    return {option.rect.width() > 0 ? option.rect.width() : 320, kRowHeight};
}

bool DriveTileDelegate::showsMenu(const DriveRow &row) const
{
    return !row.isVirtual() && !(m_model && m_model->selecting());
}

QRect DriveTileDelegate::menuButtonRect(const QRect &itemRect, const QModelIndex &index) const
{
    const DriveRow *row = DriveListModel::rowOf(index);
    if (!row || !showsMenu(*row))
        return {};
    if (m_grid)
        return {itemRect.right() - kMenuTarget, itemRect.top(), kMenuTarget, kMenuTarget};
    return {itemRect.right() - kMenuTarget - 4, itemRect.center().y() - kMenuTarget / 2, kMenuTarget,
            kMenuTarget};
}

void DriveTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const DriveRow *row = DriveListModel::rowOf(index);
    if (!row)
        return;
    painter->save();
    if (m_grid)
        paintGridCell(painter, option, index, *row);
    else
        paintListRow(painter, option, index, *row);
    painter->restore();
}

void DriveTileDelegate::paintMarks(QPainter *painter, QRect &line, const DriveRow &row) const
{
    // The star and the link mark stand right after the name.
    const AppColors &c = colors();
    const QFont font = AppTheme::font(14);
    // Each mark's share includes a 4 px gap: 4 + 14 for the star, 4 + 15 for the link. With both,
    // a 200 px line leaves 163 for the name. A name that fills it puts the star at offset 167 and
    // the link at 185, which ends at 200.
    const int marks = (row.starred ? 18 : 0) + (row.hasLinks ? 19 : 0);
    const int room = std::max(0, line.width() - marks);
    const int drawn =
        drawLine(painter, QRect(line.left(), line.top(), room, line.height()), row.name, font, c.text);
    int x = line.left() + std::min(drawn, room) + 4;
    if (row.starred) {
        DriveKeptPaint::icon(painter, QRectF(x, line.center().y() - 7, 14, 14), u"star-filled"_s,
                             QColor(0xFFF59E0B));
        x += 18;
    }
    if (row.hasLinks)
        DriveKeptPaint::icon(painter, QRectF(x, line.center().y() - 7.5, 15, 15), u"link"_s, c.textMuted);
}

void DriveTileDelegate::paintListRow(QPainter *painter, const QStyleOptionViewItem &option,
                                     const QModelIndex &index, const DriveRow &row) const
{
    const AppColors &c = colors();
    const QRect r = option.rect;
    const bool selecting = m_model && m_model->selecting();
    const bool selected = m_model && m_model->selection().contains(row.key);
    // The selection comes from the model by row key, not from the option's state. A fade level of
    // 0.5 gives an alpha of 0.05, half the full tint.
    const qreal tint = m_fade ? m_fade->level(row.key) : (selected ? 1.0 : 0.0);
    if (tint > 0)
        painter->fillRect(r, withAlpha(c.accent, 0.10 * tint));
    if (option.state & QStyle::State_HasFocus)
        painter->fillRect(r, withAlpha(c.text, 0.05));
    painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), withAlpha(c.divider, 0.6));

    const QRect lead(r.left() + 16, r.center().y() - 18, 36, 36);
    // While selecting, the 20 px box takes the tile's place at the same centre. Virtual rows keep
    // their tile.
    if (selecting && !row.isVirtual()) {
        DriveTypeTile::paintCheck(painter, QPointF(lead.center()) - QPointF(10, 10), selected);
    } else {
        // Pictures are asked for in device pixels: 36 at a ratio of 1.5 makes 54.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        DriveTypeTile::paint(painter, lead, row, false,
                             m_thumbnails ? m_thumbnails->picture(row, index, int(36 * dpr)) : std::nullopt);
    }

    // The wide columns keep their place whether or not the row has a menu.
    int right = r.right() - (showsMenu(row) || m_wide ? kMenuTarget + 8 : 16);
    if (showsMenu(row)) {
        const QRect more = menuButtonRect(r, index);
        DriveKeptPaint::icon(painter, QRectF(more.center().x() - 10, more.center().y() - 10, 20, 20),
                             u"more"_s, c.textMuted);
    }
    const QString date = DriveTexts::shortDate(row.date.value_or(QString()));
    // Two 96 px columns with 8 px gaps, the date outermost. In a row whose right() is 799, the
    // columns end at 751: the date starts at 655, the meta text at 551, and the name has to stop
    // at 543.
    if (m_wide) {
        const QFont small = AppTheme::font(13);
        drawLine(painter, QRect(right - 96, r.top(), 96, r.height()), date, small, c.textMuted,
                 Qt::AlignRight | Qt::AlignVCenter);
        drawLine(painter, QRect(right - 200, r.top(), 96, r.height()), row.meta(), small, c.textMuted,
                 Qt::AlignRight | Qt::AlignVCenter);
        right -= 208;
    }
    const int left = lead.right() + 13;
    // In the wide layout meta and date already have columns, so just the subtitle is left.
    // Otherwise A, B and C join as "A, B. C", or "A, B" without a subtitle.
    const QString second =
        m_wide ? row.subtitle.value_or(QString())
               : joined({joined({row.meta(), date}, u", "_s), row.subtitle.value_or(QString())}, u". "_s);
    // A lone name is centred in the row. Above a second line it takes 20 px from 9 px below the
    // top, which leaves 1 px before that line at 30.
    QRect nameLine(left, second.isEmpty() ? r.center().y() - 10 : r.top() + 9, right - left, 20);
    paintMarks(painter, nameLine, row);
    if (!second.isEmpty())
        drawLine(painter, QRect(left, r.top() + 30, right - left, 17), second, AppTheme::font(12),
                 c.textMuted);
}

void DriveTileDelegate::paintGridCell(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index, const DriveRow &row) const
{
    const AppColors &c = colors();
    const QRect r = option.rect.adjusted(0, 0, -1, -1);
    const bool selecting = m_model && m_model->selecting();
    const bool selected = m_model && m_model->selection().contains(row.key);
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection wins over focus when both hold.
    if (selected || (option.state & QStyle::State_HasFocus)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(selected ? c.accent : c.text, selected ? 0.10 : 0.05));
        painter->drawRoundedRect(r, 8, 8);
    }
    const QRect inner = r.adjusted(4, 4, -4, -4);
    // Height kept for a gap and two labels, 37 px in all. The default 132 × 169 cell has an inner
    // area of 123 × 160, so its picture is a square of 123. The floor of 24 keeps a picture in
    // very low cells, where the labels then run past the inner area.
    const int labels = 4 + 17 + 16;
    const QRect picture(inner.left(), inner.top(), inner.width(), std::max(24, inner.height() - labels));
    if (row.kind == DriveRow::RowKind::File) {
        // The cap applies before the device ratio: a picture 300 px wide at a ratio of 2 asks for
        // 480 device pixels, one of 123 for 246.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Pictures are decoded at 240 px at most, whatever the cell.
        DriveTypeTile::paint(
            painter, picture, row, true,
            m_thumbnails ? m_thumbnails->picture(row, index, int(std::min(240, picture.width()) * dpr))
                         : std::nullopt);
    } else {
        DriveKeptPaint::picture(painter, picture, {QString(), 0, c.surface.rgba(), 0, 0},
                                [&](QPainter *p, const QRectF &box) {
                                    p->setPen(Qt::NoPen);
                                    p->setBrush(c.surface);
                                    p->drawRoundedRect(box, 6, 6);
                                });
        DriveTypeTile::paint(painter, QRectF(picture.center() - QPoint(28, 28), QSizeF(56, 56)), row, false,
                             std::nullopt);
    }
    // Drawn after the picture so that it lies on top. showsMenu() is false while selecting, so box
    // and button cannot both appear, and virtual rows get neither.
    if (selecting && !row.isVirtual()) {
        DriveTypeTile::paintCheck(painter, QPointF(r.left() + 4, r.top() + 4), selected);
    } else if (showsMenu(row)) {
        const QRect more = menuButtonRect(r, index);
        const QRectF circle(more.center().x() - 14, more.center().y() - 14, 28, 28);
        const QColor shade(0, 0, 0, 115);
        DriveKeptPaint::picture(painter, circle, {u"more"_s, QColor(Qt::white).rgba(), shade.rgba(), 1, 0},
                                [&](QPainter *p, const QRectF &box) {
                                    p->setPen(Qt::NoPen);
                                    p->setBrush(shade);
                                    p->drawEllipse(box);
                                    Icons::paint(p, box.adjusted(5, 5, -5, -5), u"more"_s, Qt::white);
                                });
    }
    // A 4 px gap, 17 px of name, then 15 px of meta: 36 of the 37 px set aside.
    drawLine(painter, QRect(inner.left(), picture.bottom() + 5, inner.width(), 17), row.name,
             AppTheme::font(13), c.text);
    drawLine(painter, QRect(inner.left(), picture.bottom() + 22, inner.width(), 15), row.meta(),
             AppTheme::font(12), c.textMuted);
}

QList<RowPart> DriveTileDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const QRect menu = menuButtonRect(rowRect, index);
    // The empty rectangle already stands for a missing row, a virtual row and selecting, so none
    // of them reports a button.
    if (menu.isEmpty())
        return {};
    // Only the grid's round button has a key of its own.
    const DriveRow *row = DriveListModel::rowOf(index);
    const QString key = m_grid && row ? u"drive-cell-menu-"_s + row->key : QString();
    return {{.kind = RowPart::Kind::Button, .name = QStringLiteral("More"), .rect = menu, .key = key}};
}
