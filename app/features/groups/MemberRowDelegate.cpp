/*
 * Lays out, measures and hit-tests the rows of a GroupMembersModel, which are members or a footer
 * with a loader or a failure. The view asks sizeHint() for the height, then paint() draws through
 * member() or footer(), while hit() and rowParts() tell where the parts of a row lie. Nothing is
 * remembered between calls: each one works out its rectangles afresh with the shared helpers
 * menuRect(), retryRect(), tagsAt() and tagsWidth(). What is drawn, clicked and listed as a part
 * agrees only as long as they all use those helpers and the same conditions.
 */
#include "features/groups/MemberRowDelegate.h"

#include "features/groups/TagChips.h"
#include "features/search/RowPaint.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupRules.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

namespace MemberRowPaint {

using Kind = GroupMembersModel::Kind;

// Null for an invalid index and for an index of another model, such as a proxy. The delegate
// methods check for that before they read a row.
const GroupMembersModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const GroupMembersModel *>(index.model());
}

// The area that answers to Retry: 80 pixels plus the padding, over the full height of the row.
// footer() leaves the drawing to RowPaint::pill(), so a change to the pill's size has to be
// matched here.
QRect retryRect(const QRect &row)
{
    return QRect(row.right() - RowPaint::kPad - 80, row.top(), 80 + RowPaint::kPad, row.height());
}

// Everything but Loader is treated as a failure, which holds because paint() sends member rows
// elsewhere.
void footer(QPainter *p, const QRect &rect, const GroupMembersModel &model, Kind kind, const AppColors &c)
{
    if (kind == Kind::Loader) {
        RowPaint::spinner(p, QRectF(rect.center().x() - 8, rect.center().y() - 8, 16, 16), c.accent);
        return;
    }
    const int left = RowPaint::pill(p, rect, QStringLiteral("Retry"), c);
    p->setFont(AppTheme::font(14));
    p->setPen(c.danger);
    // The text starts 16 pixels in and stops 8 short of the pill, hence the 24. With the row at 0
    // and the pill at 300 it runs from 16 to 292.
    const QRect text(rect.left() + 16, rect.top(), left - rect.left() - 24, rect.height());
    p->drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(model.failure().value_or(QString()), Qt::ElideRight, text.width()));
}

// Whether the row lists the member's tags (a channel's subscriber rows show none).
bool showsTags(const GroupMembersModel &model, const GroupMember &m)
{
    const bool channel = model.chat() && (*model.chat())->type == QLatin1String("channel");
    return !channel && !m.tags.isEmpty();
}

// The tags go under the name and status, from the text's left edge to the row's end.
int tagsWidth(int rowWidth)
{
    // sizeHint() knows only a width, so a row placed at x = 0 stands in to give the text's left
    // offset. Measuring and painting must wrap at the same width, or the chips would not fit the
    // height reserved for them.
    return rowWidth - (RowPaint::textLeft(QRect(0, 0, rowWidth, 1)) + RowPaint::kPad);
}

QPoint tagsAt(const QRect &row)
{
    return {RowPaint::textLeft(row), row.top() + MemberRowDelegate::kTaggedTop};
}

// Draws from the right end inwards: right starts at the padding and moves left past the spinner or
// menu button and then the badge, and the name and status get what remains.
void member(QPainter *p, const QRect &row, const GroupMembersModel &model, int index, const AppColors &c)
{
    const GroupMember &m = model.memberAt(index);
    const bool tagged = showsTags(model, m);
    // The avatar, the lines and the buttons keep to the row's top; the tags wrap below.
    const QRect rect(row.left(), row.top(), row.width(),
                     tagged ? MemberRowDelegate::kTaggedTop : MemberRowDelegate::kRowHeight);
    const QString name = GroupRules::shownName(m.user);
    // A channel lists its subscribers without avatar or presence, with the badge as the line.
    const bool channel = model.chat() && (*model.chat())->type == QLatin1String("channel");
    if (!channel)
        RowPaint::avatar(p, rect, AvatarSpec{m.user.avatarUrl, name, m.user.id, m.user.nameColor});
    int right = rect.right() - RowPaint::kPad;
    const qreal dpr = p->device()->devicePixelRatioF();
    // A running action takes the place of the menu button. hit() and rowParts() test the same
    // thing, so the button cannot be pressed while the spinner shows.
    if (model.busyUser() == m.user.id) {
        RowPaint::spinner(p, QRectF(right - 24, rect.center().y() - 8, 16, 16), c.accent);
        right -= 36;
    } else if (model.hasMenu(m)) {
        // rect is only the top part of a tagged row, yet the button lands where menuRect() puts it
        // for the whole row: both give a middle 26 pixels down.
        const QRect menu = MemberRowDelegate::menuRect(rect);
        // Taking 5 pixels off each side of the 32-pixel button leaves 22, the size the icon is
        // made in, so it is not rescaled.
        p->drawPixmap(menu.adjusted(5, 5, -5, -5),
                      Icons::pixmap(QStringLiteral("more"), 22, c.textMuted, dpr));
        right = menu.left() - 4;
    }
    if (channel) {
        const int left = rect.left() + 16;
        RowPaint::twoLines(p, QRect(left, rect.top(), right - left, rect.height()), name,
                           m.badge().value_or(QStringLiteral("subscriber")), c);
        // Returning early skips no tags, since showsTags() is false for a channel.
        return;
    }
    if (const std::optional<QString> badge = m.badge()) {
        p->setFont(AppTheme::font(13));
        p->setPen(c.textMuted);
        // A little slack: emoji come from a fallback font the metrics do not measure.
        const int width = std::min(p->fontMetrics().horizontalAdvance(*badge) + 8, rect.width() / 3);
        PaintedLine::draw(p, QRect(right - width, rect.top(), width, rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter, *badge);
        right -= width + 12;
    }
    bool online = false;
    const QString status = model.statusOf(m, &online);
    const int left = RowPaint::textLeft(rect);
    const QRect text(left, rect.top(), right - left, rect.height());
    RowPaint::twoLines(p, text, name, status, c, online ? std::optional<QColor>(c.accent) : std::nullopt);
    if (tagged)
        TagChips::paint(p, tagsAt(row), m.tags, tagsWidth(row.width()));
}

} // namespace MemberRowPaint

// Gives a 32-pixel square. In a plain row of 60 the middle is 30 down and the button starts at 14;
// in a taller, tagged row the middle is 26 down and it starts at 10.
QRect MemberRowDelegate::menuRect(const QRect &row)
{
    // A tagged row keeps its button by the name, above the tags.
    const int middle = row.top() + (row.height() > kRowHeight ? kTaggedTop : row.height()) / 2;
    return QRect(row.right() - RowPaint::kPad - 32, middle - 16, 32, 32);
}

// Maps a point to what it would trigger. On a member's row anything beside the menu button counts
// as the row itself, while the footer reacts only on Retry.
MemberRowDelegate::Part MemberRowDelegate::hit(const QModelIndex &index, const QRect &row, const QPoint &at)
{
    const GroupMembersModel *model = MemberRowPaint::modelOf(index);
    if (!model || !row.contains(at))
        return Part::None;
    switch (model->kindAt(index.row())) {
    case GroupMembersModel::Kind::Failure:
        return MemberRowPaint::retryRect(row).contains(at) ? Part::Retry : Part::None;
    case GroupMembersModel::Kind::Loader:
        return Part::None;
    case GroupMembersModel::Kind::Member:
        break;
    }
    const GroupMember &member = model->memberAt(index.row());
    const bool menu = model->busyUser() != member.user.id && model->hasMenu(member);
    // The 6 extra pixels on each side make the target 44 wide, larger than the button drawn.
    return menu && menuRect(row).adjusted(-6, -6, 6, 6).contains(at) ? Part::Menu : Part::Row;
}

// The height depends on the width because the tags wrap, so the viewport's current width is
// preferred to option.rect. A row whose chips take 30 pixels is 52 + 30 + 8 = 90 high; untagged
// rows and the footer are 60.
QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GroupMembersModel *model = MemberRowPaint::modelOf(index);
    const bool tagged = model && model->kindAt(index.row()) == GroupMembersModel::Kind::Member &&
                        MemberRowPaint::showsTags(*model, model->memberAt(index.row()));
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (!tagged)
        return {width, kRowHeight};
    return {width,
            kTaggedTop +
                TagChips::heightFor(model->memberAt(index.row()).tags, MemberRowPaint::tagsWidth(width)) +
                kTaggedBottom};
}

void MemberRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GroupMembersModel *model = MemberRowPaint::modelOf(index);
    if (!model)
        return;
    const AppColors &c = colors();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const GroupMembersModel::Kind kind = model->kindAt(index.row());
    if (kind == GroupMembersModel::Kind::Member) {
        RowPaint::hoverShade(p, option);
        MemberRowPaint::member(p, option.rect, *model, index.row(), c);
    } else {
        MemberRowPaint::footer(p, option.rect, *model, kind, c);
    }
    p->restore();
}

// Lists the parts under the same conditions that hit() uses, but with the button's drawn size,
// without the wider click margin.
QList<RowPart> MemberRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const GroupMembersModel *model = MemberRowPaint::modelOf(index);
    if (!model)
        return {};
    switch (model->kindAt(index.row())) {
    case GroupMembersModel::Kind::Failure:
        return {{RowPart::Kind::Button, QStringLiteral("Retry"), MemberRowPaint::retryRect(rowRect)}};
    case GroupMembersModel::Kind::Loader:
        return {};
    case GroupMembersModel::Kind::Member:
        break;
    }
    const GroupMember &member = model->memberAt(index.row());
    QList<RowPart> parts;
    if (model->busyUser() != member.user.id && model->hasMenu(member))
        parts.append({RowPart::Kind::Button, QStringLiteral("More"), menuRect(rowRect)});
    if (MemberRowPaint::showsTags(*model, member))
        parts.append(TagChips::parts(MemberRowPaint::tagsAt(rowRect), member.tags,
                                     MemberRowPaint::tagsWidth(rowRect.width())));
    return parts;
}

// True for a member even without a menu, as a click there still gives Part::Row. The footer's
// Retry is offered through rowParts() instead.
bool MemberRowDelegate::rowHasAction(const QModelIndex &index) const
{
    const GroupMembersModel *model = MemberRowPaint::modelOf(index);
    return model && model->kindAt(index.row()) == GroupMembersModel::Kind::Member;
}
