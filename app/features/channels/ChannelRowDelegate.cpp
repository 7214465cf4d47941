/*
 * Draws a row of a channel list and tells where its end pieces are. partsOf() holds that geometry:
 * it works inwards from the right edge, first the remove button, then one box for a spinner, an
 * action, a note or the time and pill, and leaves the rest to the text. Painting, hit testing and
 * the list of row parts call it with the row's rectangle and index, so what is drawn and what
 * reacts stay aligned. The order busy, action, note, time is repeated in paint() and has to match.
 */
#include "features/channels/ChannelRowDelegate.h"

#include "core/text/TimeTexts.h"
#include "features/search/RowPaint.h"
#include "models/AvatarSpec.h"
#include "models/ListRowRoles.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace ChannelRowParts {
// Used both to measure the action's box and to draw its text; a different font in one of the two
// would make the text overflow or sit loosely.
QFont actionFont()
{
    return AppTheme::font(14, QFont::DemiBold);
}
} // namespace ChannelRowParts

using ChannelRowParts::actionFont;

QSize ChannelRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // paint() places the time and the pill at fixed offsets from the top, the pill ending at 58,
    // so a lower row would cut them.
    return {option.rect.width(), 68};
}

// Here right is the limit the next piece must end before. Starting at 380, a remove button takes
// 348 to 379 and moves the limit to 344; without one the limit stays at 380.
ChannelRowDelegate::Parts ChannelRowDelegate::partsOf(const QRect &rect, const QModelIndex &index)
{
    Parts parts;
    int right = rect.right() - RowPaint::kPad;
    if (index.data(ListRowRoles::RemovableRole).toBool()) {
        parts.remove = QRect(right - 32, rect.center().y() - 16, 32, 32);
        right = parts.remove.left() - 4;
    }
    const QString action = index.data(ListRowRoles::ActionRole).toString();
    const QString note = index.data(ListRowRoles::NoteRole).toString();
    if (index.data(ListRowRoles::BusyRole).toBool()) {
        parts.action = QRect(right - 24, rect.center().y() - 12, 24, 24);
    } else if (!action.isEmpty()) {
        // The extra 24 leaves 12 on each side of the centred text: an action 50 wide gets a box of
        // 74.
        const int width = QFontMetrics(actionFont()).horizontalAdvance(action) + 24;
        parts.action = QRect(right - width, rect.center().y() - 16, width, 32);
    } else if (!note.isEmpty()) {
        const int width = QFontMetrics(AppTheme::font(13)).horizontalAdvance(note) + 8;
        parts.action = QRect(right - width, rect.center().y() - 16, width, 32);
    } else {
        const QString time = index.data(ListRowRoles::TimeRole).toString();
        const int width = time.isEmpty() ? 0 : QFontMetrics(AppTheme::font(12)).horizontalAdvance(time);
        const qint64 unread = index.data(ListRowRoles::UnreadRole).toLongLong();
        const int pill = unread > 0 ? QFontMetrics(AppTheme::font(12, QFont::DemiBold))
                                              .horizontalAdvance(QString::number(unread)) +
                                          14
                                    : 0;
        // The time and the pill stand one above the other in a shared box as wide as the wider of
        // them: 31 and 45 give 45. With neither, the rectangle stays null and the text may use
        // that space.
        const int end = std::max(width, pill);
        parts.action = end ? QRect(right - end, rect.top(), end, rect.height()) : QRect();
    }
    // The 10 keeps the title and subtitle from touching the end box.
    parts.textRight = parts.action.isNull() ? right : parts.action.left() - 10;
    return parts;
}

void ChannelRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    RowPaint::hoverShade(p, option);
    const QString title = index.data(Qt::DisplayRole).toString();
    // An invalid value means no picture address and is passed on as none, which differs from an
    // empty address.
    const QVariant url = index.data(ListRowRoles::AvatarUrlRole);
    RowPaint::avatar(p, rect,
                     AvatarSpec{url.isValid() ? std::optional<QString>(url.toString()) : std::nullopt,
                                index.data(ListRowRoles::AvatarNameRole).toString(),
                                index.data(ListRowRoles::IdRole).toString(), std::nullopt});
    const Parts parts = partsOf(rect, index);
    const int left = RowPaint::textLeft(rect);
    const QFont subFont = AppTheme::font(13);
    const QString subtitle = index.data(ListRowRoles::SubtitleRole).toString();
    // Never below zero, since a narrow row with a wide end box would put textRight left of the
    // text's start.
    const int width = std::max(0, parts.textRight - left);
    RowPaint::twoLines(
        p, QRect(left, rect.top(), width, rect.height()),
        QFontMetrics(AppTheme::font(15, QFont::DemiBold)).elidedText(title, Qt::ElideRight, width),
        QFontMetrics(subFont).elidedText(subtitle, Qt::ElideRight, width), c);

    const QString action = index.data(ListRowRoles::ActionRole).toString();
    const QString note = index.data(ListRowRoles::NoteRole).toString();
    if (index.data(ListRowRoles::BusyRole).toBool()) {
        RowPaint::spinner(p, parts.action, c.accent);
    } else if (!action.isEmpty()) {
        p->setFont(actionFont());
        p->setPen(c.accent);
        p->drawText(parts.action, Qt::AlignCenter, action);
    } else if (!note.isEmpty()) {
        p->setFont(subFont);
        p->setPen(c.textMuted);
        p->drawText(parts.action, Qt::AlignCenter, note);
    } else if (!parts.action.isNull()) {
        const QString time = index.data(ListRowRoles::TimeRole).toString();
        const QFont timeFont = AppTheme::font(12);
        p->setFont(timeFont);
        p->setPen(c.textMuted);
        p->drawText(QRect(parts.action.left(), rect.top() + 12, parts.action.width(), 18),
                    Qt::AlignRight | Qt::AlignVCenter, time);
        const qint64 unread = index.data(ListRowRoles::UnreadRole).toLongLong();
        if (unread > 0) {
            const QFont pillFont = AppTheme::font(12, QFont::DemiBold);
            const QString count = QString::number(unread);
            const int pillWidth = std::max(22, QFontMetrics(pillFont).horizontalAdvance(count) + 14);
            // QRect::right() is the last pixel inside, hence the 1: a box from 300, 40 wide, has
            // its right at 339, and a pill of 22 starts at 318 and ends flush with the box.
            const QRectF pill(parts.action.right() - pillWidth + 1, rect.top() + 36, pillWidth, 22);
            p->setPen(Qt::NoPen);
            p->setBrush(c.accent);
            p->drawRoundedRect(pill, 11, 11);
            p->setFont(pillFont);
            p->setPen(Qt::white);
            p->drawText(pill, Qt::AlignCenter, count);
        }
    }
    // The cross is drawn 20 wide inside the 32 square, but the whole square reacts in hitAt().
    if (!parts.remove.isNull())
        Icons::paint(p, QRectF(parts.remove).adjusted(6, 6, -6, -6), QStringLiteral("close"), c.textMuted);
    // The divider starts at the text column, so it leaves the avatar's side open.
    p->fillRect(QRect(left, rect.bottom(), rect.right() - left, 1), c.divider);
    p->restore();
}

ChannelRowDelegate::Hit ChannelRowDelegate::hitAt(const QRect &rowRect, const QModelIndex &index,
                                                  const QPoint &pos) const
{
    const Parts parts = partsOf(rowRect, index);
    if (!parts.remove.isNull() && parts.remove.contains(pos))
        return Hit::Remove;
    // The action text is checked too, because the same box can hold a note or the time, and a
    // click on those counts as one on the row.
    if (!index.data(ListRowRoles::ActionRole).toString().isEmpty() && parts.action.contains(pos))
        return Hit::Action;
    return Hit::Row;
}

QList<RowPart> ChannelRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const Parts parts = partsOf(rowRect, index);
    QList<RowPart> found;
    const QString action = index.data(ListRowRoles::ActionRole).toString();
    const QString note = index.data(ListRowRoles::NoteRole).toString();
    // A busy row reports neither action nor note, as paint() draws the spinner in their place. The
    // time and the unread count are not reported as parts.
    if (!index.data(ListRowRoles::BusyRole).toBool() && !action.isEmpty())
        found.append({RowPart::Kind::Button, action, parts.action});
    else if (!index.data(ListRowRoles::BusyRole).toBool() && !note.isEmpty())
        found.append({RowPart::Kind::Text, note, parts.action});
    if (!parts.remove.isNull())
        found.append({RowPart::Kind::Button, QStringLiteral("Take out of the community"), parts.remove});
    return found;
}
