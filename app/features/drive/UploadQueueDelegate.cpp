/*
 * Draws upload rows and answers questions about them from one shared geometry. buttons() turns a
 * row's status into actions with boxes, and paint, hitAt and rowParts all start from it, so what
 * is drawn, clicked and read aloud stays in step; doneMark() does the same for the check of a
 * finished upload. Nothing is kept between calls: status, path, error and progress are read from
 * the model index each time.
 */
#include "features/drive/UploadQueueDelegate.h"

#include "models/UploadQueueModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QToolTip>

using namespace Qt::StringLiterals;

namespace {

UploadStatus statusOf(const QModelIndex &index)
{
    return UploadStatus(index.data(UploadQueueModel::StatusRole).toInt());
}

constexpr int kSide = 16;

} // namespace

// Boxes are laid from the right edge inward but prepended, so the list reads left to right. In a
// row 360 wide at 0,0, right() is 359: a failed upload puts Remove at x 320 to 351 and Retry at
// 288 to 319, touching without overlap. A status outside the cases gives an empty list.
QList<std::pair<UploadQueueDelegate::Hit, QRect>> UploadQueueDelegate::buttons(const QRect &row,
                                                                               const QModelIndex &index)
{
    QList<Hit> hits;
    switch (statusOf(index)) {
    case UploadStatus::Error:
        hits = {Hit::Retry, Hit::Remove};
        break;
    case UploadStatus::Waiting:
    case UploadStatus::Uploading:
        hits = {Hit::Cancel};
        break;
    default:
        break;
    }
    QList<std::pair<Hit, QRect>> out;
    int right = row.right() - 8;
    for (qsizetype i = hits.size() - 1; i >= 0; --i) {
        // The + 1 allows for QRect's inclusive edges: in a row 56 high center().y() is 27, so the
        // box spans y 12 to 43 with 12 px free above and below.
        const QRect box(right - kButton + 1, row.center().y() - kButton / 2 + 1, kButton, kButton);
        out.prepend({hits.at(i), box});
        right -= kButton;
    }
    return out;
}

QRect UploadQueueDelegate::doneMark(const QRect &row)
{
    return {row.right() - 8 - 24, row.center().y() - 11, 22, 22};
}

UploadQueueDelegate::Hit UploadQueueDelegate::hitAt(const QRect &row, const QModelIndex &index,
                                                    const QPoint &point)
{
    // The boxes don't overlap, so the first match is the only one.
    for (const auto &[hit, box] : buttons(row, index)) {
        if (box.contains(point))
            return hit;
    }
    return Hit::None;
}

// The empty string for None lets helpEvent go on to its other tips.
QString UploadQueueDelegate::buttonLabel(Hit hit, const QString &path)
{
    switch (hit) {
    case Hit::Retry:
        return u"Retry "_s + path;
    case Hit::Remove:
        return u"Remove "_s + path;
    case Hit::Cancel:
        return u"Cancel "_s + path;
    case Hit::None:
        break;
    }
    return {};
}

void UploadQueueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const AppColors &c = colors();
    const QRect row = option.rect;
    const UploadStatus status = statusOf(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_HasFocus) {
        QColor tint = c.accent;
        tint.setAlphaF(0.08f);
        painter->fillRect(row, tint);
    }
    const QList<std::pair<Hit, QRect>> shown = buttons(row, index);
    // A done row leaves 28 px for the check, others 32 px per button, plus 8 px at the edge and 8
    // px after the text. A failed row 360 wide gives 359 - 8 - 64 - 8 = 279, so its text is 263
    // wide from x 16. The max below keeps a very narrow row from a negative width.
    int textRight = row.right() - 8 - (status == UploadStatus::Done ? 28 : int(shown.size()) * kButton) - 8;
    const QRect text(row.left() + kSide, row.top() + 9, std::max(0, textRight - row.left() - kSide), 20);

    const QFont name = AppTheme::font(14);
    painter->setFont(name);
    painter->setPen(c.text);
    const QString path = index.data(UploadQueueModel::PathRole).toString();
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(name).elidedText(path, Qt::ElideRight, text.width()));

    const QRect under(text.left(), text.bottom() + 6, text.width(), 16);
    if (status == UploadStatus::Error) {
        const QFont small = AppTheme::font(12);
        painter->setFont(small);
        painter->setPen(c.danger);
        const QString error = index.data(UploadQueueModel::ErrorRole).toString();
        painter->drawText(under, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(small).elidedText(error, Qt::ElideRight, under.width()));
    } else if (status == UploadStatus::Waiting || status == UploadStatus::Uploading) {
        const QRectF track(under.left(), under.center().y() - 1, under.width(), 3);
        QColor trackColor = c.textMuted;
        trackColor.setAlphaF(0.18f);
        painter->setPen(Qt::NoPen);
        painter->setBrush(trackColor);
        painter->drawRoundedRect(track, 1.5, 1.5);
        // A waiting row shows the bare track whatever progress the model holds. Clamping keeps the
        // fill inside the track, and at 0 no fill is drawn.
        const double progress =
            status == UploadStatus::Waiting
                ? 0
                : std::clamp(index.data(UploadQueueModel::ProgressRole).toDouble(), 0.0, 1.0);
        if (progress > 0) {
            painter->setBrush(c.accent);
            painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress, 3), 1.5,
                                     1.5);
        }
    }

    if (status == UploadStatus::Done)
        Icons::paint(painter, doneMark(row), u"check-circle"_s, c.success);
    for (const auto &[hit, box] : shown) {
        const QString icon = hit == Hit::Retry ? u"rotate"_s : u"close"_s;
        Icons::paint(painter, QRectF(box).adjusted(7, 7, -7, -7), icon, c.textMuted);
    }
    painter->restore();
}

QSize UploadQueueDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The panel computes its height as rows times kRowHeight, so another height here would break
    // its fit.
    return {option.rect.width(), kRowHeight};
}

bool UploadQueueDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Hit hit = hitAt(option.rect, index, event->pos());
    const QString path = index.data(UploadQueueModel::PathRole).toString();
    QString tip = buttonLabel(hit, path);
    // The hover target grows from 22 to 34 px square. Tips go by button, then check, then the full
    // path, which the row may have elided.
    if (tip.isEmpty() && statusOf(index) == UploadStatus::Done &&
        doneMark(option.rect).adjusted(-6, -6, 6, 6).contains(event->pos()))
        tip = u"Uploaded"_s;
    if (tip.isEmpty())
        tip = path;
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

QList<RowPart> UploadQueueDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    QList<RowPart> parts;
    const QString path = index.data(UploadQueueModel::PathRole).toString();
    for (const auto &[hit, rect] : buttons(rowRect, index))
        parts.append({RowPart::Kind::Button, buttonLabel(hit, path), rect});
    // The check mark says the file is stored: readers hear it, not only see it.
    if (statusOf(index) == UploadStatus::Done)
        parts.append({RowPart::Kind::Text, u"Uploaded"_s, doneMark(rowRect)});
    return parts;
}
