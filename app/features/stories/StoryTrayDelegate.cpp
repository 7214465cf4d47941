/*
 * Paints a tray item from its StoryTrayModel row and describes the posting indicator to
 * accessibility code. Row 0 is the reader's own item and alone gets the progress arc and the
 * badge. avatarBox() and StoryAvatarPaint::face() give the geometry that paint() and rowParts()
 * share, so the described rectangle matches the painted one.
 */
#include "features/stories/StoryTrayDelegate.h"

#include "features/search/RowPaint.h"
#include "features/stories/StoryAvatarPaint.h"
#include "models/StoryTrayModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

QSize StoryTrayDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {kWidth, kHeight};
}

QRectF StoryTrayDelegate::avatarBox(const QRect &rect)
{
    // In a 76-wide item at x 0 the whole-number centre is 37, so the box runs from 5.5 to 69.5.
    return {rect.center().x() + 0.5 - 32, rect.top() + 4.0, 64, 64};
}

void StoryTrayDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const StoryTrayModel *>(index.model());
    if (!model)
        return;
    const StoryTrayModel::Item &item = model->itemAt(index.row());
    const AppColors &c = colors();
    const QRect rect = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        QColor shade = c.text;
        // Focus wins over hover when an item has both.
        shade.setAlphaF(option.state & QStyle::State_HasFocus ? 0.10 : 0.05);
        p->setPen(Qt::NoPen);
        p->setBrush(shade);
        p->drawRoundedRect(QRectF(rect).adjusted(1, 0, -1, 0), 12, 12);
    }
    const QRectF box = avatarBox(rect);
    // The ring stands outside the 28-radius avatar; without one the avatar keeps its size.
    const QRectF circle =
        item.ring == UpdatesModel::Ring::None ? StoryAvatarPaint::face(box, UpdatesModel::Ring::Seen) : box;
    StoryAvatarPaint::paint(p, circle, item.avatar, item.ring);
    if (index.row() == 0)
        paintOwnMarks(p, StoryAvatarPaint::face(box, UpdatesModel::Ring::Seen), index);
    const QFont font = AppTheme::font(12);
    p->setFont(font);
    p->setPen(c.text);
    const QRect label(rect.left() + 2, int(box.bottom()) + 4, rect.width() - 4, 18);
    p->drawText(label, Qt::AlignHCenter | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(item.label, Qt::ElideRight, label.width()));
    p->restore();
}

void StoryTrayDelegate::paintOwnMarks(QPainter *p, const QRectF &face, const QModelIndex &index) const
{
    // The plain cast is enough because paint() has checked the model's type before it calls here.
    const auto *model = static_cast<const StoryTrayModel *>(index.model());
    const AppColors &c = colors();
    if (const std::optional<double> progress = model->uploadProgress()) {
        // Half the pen's width inwards, so the 3-pixel stroke stays inside the face.
        const QRectF arc = face.adjusted(1.5, 1.5, -1.5, -1.5);
        if (*progress > 0) {
            p->setPen(QPen(c.accent, 3, Qt::SolidLine, Qt::RoundCap));
            p->setBrush(Qt::NoBrush);
            // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting
            // at 90 * 16 with a negative span runs clockwise from the top: 0.25 gives -1440, a
            // quarter turn.
            p->drawArc(arc, 90 * 16, -int(360 * 16 * std::min(*progress, 1.0)));
        } else {
            // Posting has begun but nothing is measured yet, so a spinner stands in for an arc of
            // no length.
            RowPaint::spinner(p, face, c.accent, 3);
        }
    }
    const StoryTrayModel::Badge badge = model->ownBadge();
    if (badge == StoryTrayModel::Badge::None)
        return;
    // The 22-pixel disc starts 18 pixels inside the corner and so stands 4 pixels out of the face.
    const QRectF disc(face.right() - 18, face.bottom() - 18, 22, 22);
    p->setPen(QPen(c.background, 2));
    p->setBrush(badge == StoryTrayModel::Badge::Error ? c.danger : c.accent);
    p->drawEllipse(disc);
    Icons::paint(p, QRectF(disc.center() - QPointF(8, 8), QSizeF(16, 16)),
                 badge == StoryTrayModel::Badge::Error ? QStringLiteral("error-outline")
                                                       : QStringLiteral("plus"),
                 Qt::white);
}

QList<RowPart> StoryTrayDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const StoryTrayModel *>(index.model());
    const std::optional<double> progress = model && index.row() == 0 ? model->uploadProgress() : std::nullopt;
    if (!progress)
        return {};
    RowPart ring;
    ring.kind = RowPart::Kind::Text;
    // Follows the painting: 0 has no number, 0.256 reads as 26 percent, and values above 1 stop at
    // 100.
    ring.name = *progress > 0
                    ? QStringLiteral("Posting, %1 percent").arg(qRound(std::min(*progress, 1.0) * 100))
                    : QStringLiteral("Posting");
    ring.key = QStringLiteral("story-upload-ring");
    ring.rect = StoryAvatarPaint::face(avatarBox(rowRect), UpdatesModel::Ring::Seen).toAlignedRect();
    return {ring};
}
