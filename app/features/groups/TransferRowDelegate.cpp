/*
 * Paints one candidate row from the roles that the dialog stored on its item. The space is divided
 * from both ends: the avatar takes the left, the check mark, if there is one, takes the right, and
 * the two text lines get what remains.
 */
#include "features/groups/TransferRowDelegate.h"

#include "features/search/RowPaint.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace TransferRowPaint {

// The dialog stores a missing avatar address or name colour as empty text; this turns it back into
// "no value" for AvatarSpec.
std::optional<QString> optionalText(const QModelIndex &index, int role)
{
    const QString text = index.data(role).toString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace TransferRowPaint

QSize TransferRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void TransferRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect row = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    RowPaint::hoverShade(p, option);
    const QString name = index.data(NameRole).toString();
    RowPaint::avatar(p, row,
                     AvatarSpec{TransferRowPaint::optionalText(index, AvatarUrlRole), name,
                                index.data(UserIdRole).toString(),
                                TransferRowPaint::optionalText(index, NameColorRole)},
                     kAvatarRadius);
    int right = row.right() - RowPaint::kPad;
    if (index.data(ChosenRole).toBool()) {
        // Centred in the row: with the top at 0 and a height of 52 the centre is 25, so the mark
        // starts at 14. Text then ends 8 px before it.
        const QRect check(right - 22, row.center().y() - 11, 22, 22);
        p->drawPixmap(check,
                      Icons::pixmap(QStringLiteral("check"), 22, c.accent, p->device()->devicePixelRatioF()));
        right = check.left() - 8;
    }
    // The text starts after the padding, the avatar's 32 px and a gap of 12.
    const int left = row.left() + RowPaint::kPad + int(kAvatarRadius * 2) + 12;
    const QString username = index.data(UsernameRole).toString();
    RowPaint::twoLines(p, QRect(left, row.top(), right - left, row.height()), name,
                       username.isEmpty() ? QString() : QStringLiteral("@") + username, c);
    p->restore();
}
