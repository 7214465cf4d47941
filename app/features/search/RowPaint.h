#pragma once

#include "widgets/avatar/ChatAvatar.h"
#include "widgets/state/Spinner.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <optional>

class QAbstractItemView;
class QHelpEvent;
class QPainter;
class QStyleOptionViewItem;
struct AppColors;

// The pieces the painted rows of the search and contact lists share.
namespace RowPaint {

constexpr int kPad = 14;
constexpr qreal kRadius = 22;

// The round avatar at the start of the row (the photo when the image cache
// holds it, else initials; the row is repainted when the photo arrives).
void avatar(QPainter *p, const QRect &rect, const AvatarSpec &look, qreal radius = kRadius);
// Where the pill of that label stands at the end of the row.
QRectF pillBox(const QRect &rect, const QString &label);
// A rounded pill with a label at the end of the row; answers its left edge.
int pill(QPainter *p, const QRect &rect, const QString &label, const AppColors &c);
// A title and, when given, a second line (muted unless a colour is given),
// centred in the text box.
void twoLines(QPainter *p, const QRect &text, const QString &title, const QString &subtitle,
              const AppColors &c, const std::optional<QColor> &subtitleColor = std::nullopt);
// The tint of a row under the pointer or with the keyboard's focus, over
// the row or the given part of it.
void hoverShade(QPainter *p, const QStyleOptionViewItem &option, std::optional<QRect> area = std::nullopt);
// A small busy arc in the box: the app's one spinner.
inline void spinner(QPainter *p, const QRectF &box, const QColor &color, qreal stroke = 2)
{
    Spinner::paint(p, box, color, stroke);
}
// Shows `text` as the tooltip of a painted icon button at `area` when a
// tooltip is asked for over it; answers whether it did.
bool buttonTip(QHelpEvent *event, QAbstractItemView *view, const QRect &area, const QString &text);
// The left edge of the text beside the avatar.
inline int textLeft(const QRect &rect)
{
    return rect.left() + kPad + int(kRadius * 2) + 12;
}

} // namespace RowPaint
