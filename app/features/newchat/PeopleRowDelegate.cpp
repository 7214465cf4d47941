/*
 * Draws and measures the rows of a PeopleListModel and describes their trailing control to
 * assistive tools and tooltips. sizeHint() fixes the height for each kind of row, and the paint
 * helpers place text at offsets that fit those heights, so the two must change together. The edit
 * mark's place comes from editMark() for painting, tooltip and accessibility alike, which keeps
 * them on the same spot.
 */
#include "features/newchat/PeopleRowDelegate.h"

#include "features/search/RowPaint.h"
#include "models/PeopleListModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QToolTip>

namespace PeopleRowPaint {

using Row = PeopleListModel::Row;

// The two layouts fit the heights in sizeHint(): a lone title takes 12 to 36 of 40 pixels, a title
// with an explanation 8 to 30 and 30 to 50 of 56.
void header(QPainter *p, const QRect &rect, const Row &row, const AppColors &c)
{
    if (row.subtitle.isEmpty()) {
        p->setFont(AppTheme::font(13, QFont::DemiBold));
        p->setPen(c.accent);
        p->drawText(QRect(rect.left() + 16, rect.top() + 12, rect.width() - 32, 24),
                    Qt::AlignLeft | Qt::AlignVCenter, row.title);
        return;
    }
    p->setFont(AppTheme::font(14, QFont::DemiBold));
    p->setPen(c.text);
    p->drawText(QRect(rect.left() + 16, rect.top() + 8, rect.width() - 32, 22),
                Qt::AlignLeft | Qt::AlignVCenter, row.title);
    p->setFont(AppTheme::font(13));
    p->setPen(c.textMuted);
    p->drawText(QRect(rect.left() + 16, rect.top() + 30, rect.width() - 32, 20),
                Qt::AlignLeft | Qt::AlignVCenter, row.subtitle);
}

// The 40 pixels taken off the title's width leave room at the end, where paint() draws the spinner
// of a busy row.
void action(QPainter *p, const QRect &rect, const Row &row, const AppColors &c)
{
    // A row that takes no tap for now (a sync running) keeps its colours:
    // its title and spinner say why.
    p->drawPixmap(QRect(rect.left() + RowPaint::kPad + 11, rect.center().y() - 11, 22, 22),
                  Icons::pixmap(row.icon, 22, c.accent, p->device()->devicePixelRatioF()));
    p->setFont(AppTheme::font(15, QFont::Medium));
    p->setPen(row.accent ? c.accent : c.text);
    p->drawText(QRect(RowPaint::textLeft(rect), rect.top(), rect.width() - RowPaint::textLeft(rect) - 40,
                      rect.height()),
                Qt::AlignLeft | Qt::AlignVCenter, row.title);
}

void person(QPainter *p, const QRect &rect, const Row &row, const AppColors &c)
{
    RowPaint::avatar(p, rect, AvatarSpec{row.user.avatarUrl, row.title, row.user.id, row.user.nameColor});
    // The right limit of the text. A busy row gives up 28 pixels, 16 for the spinner and 12 as a
    // gap. An edit mark takes 36 more: it starts 26 before the padding, which leaves a gap of 10.
    int right = rect.right() - RowPaint::kPad - (row.busy ? 28 : 0);
    if (row.trailing == PeopleListModel::Trailing::Add) {
        right = RowPaint::pill(p, rect, QStringLiteral("Add"), c) - 8;
    } else if (row.trailing == PeopleListModel::Trailing::Edit) {
        p->drawPixmap(
            PeopleRowDelegate::editMark(rect),
            Icons::pixmap(QStringLiteral("pencil"), 22, c.textMuted, p->device()->devicePixelRatioF()));
        right -= 36;
    }
    const int left = RowPaint::textLeft(rect);
    // The accent colour hangs on this exact text, so a subtitle worded in another way, or an "@"
    // username, is drawn in the usual colour.
    const bool online = row.subtitle == QLatin1String("online");
    RowPaint::twoLines(p, QRect(left, rect.top(), right - left, rect.height()), row.title, row.subtitle, c,
                       online ? std::optional<QColor>(c.accent) : std::nullopt);
}

} // namespace PeopleRowPaint

QRect PeopleRowDelegate::editMark(const QRect &row)
{
    // The mark is 22 pixels square and ends 4 before the padding (26 - 22). In a row of height 62
    // at y 0, center().y() is 30, so the mark's top is 19.
    return QRect(row.right() - RowPaint::kPad - 26, row.center().y() - 11, 22, 22);
}

namespace PeopleRowParts {

const QString &editName()
{
    static const QString name = QStringLiteral("Edit contact");
    return name;
}

// Null for another model, an invalid index or a row that isn't a person, so callers test one
// pointer. It points into the model's rows and must not be kept past a change of them.
const PeopleListModel::Row *personAt(const QModelIndex &index)
{
    const auto *model = qobject_cast<const PeopleListModel *>(index.model());
    if (!model || !index.isValid())
        return nullptr;
    const PeopleListModel::Row &row = model->rowAt(index.row());
    return row.kind == PeopleListModel::Kind::Person ? &row : nullptr;
}

} // namespace PeopleRowParts

QList<RowPart> PeopleRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const PeopleListModel::Row *row = PeopleRowParts::personAt(index);
    if (!row || row->trailing == PeopleListModel::Trailing::None)
        return {};
    // A click at the centre of either lands on the row's trailing area,
    // which the screen reads as the control.
    RowPart part;
    if (row->trailing == PeopleListModel::Trailing::Edit) {
        part.name = PeopleRowParts::editName();
        part.rect = editMark(rowRect);
    } else {
        part.name = QStringLiteral("Add");
        // The box is worked out from the same word that person() draws in the pill.
        // toAlignedRect() rounds outwards, so the whole pill is covered.
        part.rect = RowPaint::pillBox(rowRect, part.name).toAlignedRect();
    }
    return {part};
}

bool PeopleRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const PeopleListModel::Row *row = PeopleRowParts::personAt(index);
    // Elsewhere on the row the base class decides, so the model's own tooltips still work.
    if (event->type() == QEvent::ToolTip && row && row->trailing == PeopleListModel::Trailing::Edit &&
        editMark(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), PeopleRowParts::editName(), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QRect PeopleRowDelegate::trailingRect(const QRect &row)
{
    // Wider than the edit mark and as high as the row, which makes the control easier to hit: 72
    // pixels plus the padding, against a mark of 22.
    return QRect(row.right() - RowPaint::kPad - 72, row.top(), 72 + RowPaint::kPad, row.height());
}

QSize PeopleRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PeopleListModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const PeopleListModel::Row &row = model->rowAt(index.row());
    switch (row.kind) {
    case PeopleListModel::Kind::Header:
        return {option.rect.width(), row.subtitle.isEmpty() ? 40 : 56};
    case PeopleListModel::Kind::Note:
        return {option.rect.width(), 64};
    case PeopleListModel::Kind::Action:
        return {option.rect.width(), 50};
    default:
        return {option.rect.width(), 62};
    }
}

void PeopleRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const PeopleListModel *>(index.model());
    if (!model)
        return;
    const PeopleListModel::Row &row = model->rowAt(index.row());
    const AppColors &c = colors();
    const QRect rect = option.rect;
    // Pen, font and render hints change below; the view uses the same painter for the next rows,
    // so they are put back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.flags() & Qt::ItemIsSelectable)
        RowPaint::hoverShade(p, option);
    switch (row.kind) {
    case PeopleListModel::Kind::Header:
        PeopleRowPaint::header(p, rect, row, c);
        break;
    case PeopleListModel::Kind::Note:
        p->setFont(AppTheme::font(14));
        p->setPen(c.textMuted);
        p->drawText(rect.adjusted(24, 4, -24, -4), Qt::AlignCenter | Qt::TextWordWrap, row.title);
        break;
    case PeopleListModel::Kind::Action:
        PeopleRowPaint::action(p, rect, row, c);
        break;
    case PeopleListModel::Kind::Person:
        PeopleRowPaint::person(p, rect, row, c);
        break;
    }
    // Drawn for a busy row of whatever kind, after its content, in the room that action() and
    // person() keep free.
    if (row.busy)
        RowPaint::spinner(p, QRectF(rect.right() - RowPaint::kPad - 16, rect.center().y() - 8, 16, 16),
                          c.accent);
    p->restore();
}
