/*
 * Turns one AdminListModel row into rectangles, then paints, measures and hit-tests from those
 * same rectangles. layout() is the one place where positions are computed: sizeHint() takes its
 * height, paint() draws into it, and hit() and rowParts() read the button rectangles from it. No
 * geometry is stored, so a change to a row takes effect at the next call. The fonts used to
 * measure in layout() must stay the ones paint() sets, or text will be clipped or leave gaps.
 */
#include "features/groups/AdminRowDelegate.h"

#include "features/search/RowPaint.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/SkeletonList.h"
#include "widgets/state/SpinnerTicker.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>

namespace AdminRowParts {

constexpr int kPad = 16;
constexpr int kGap = 10;
constexpr int kLead = 40;
constexpr int kButtonHeight = 32;
constexpr int kIconButton = 36;
constexpr int kChevron = 20;

QFont titleFont(bool mono)
{
    if (!mono)
        return AppTheme::font(15, QFont::DemiBold);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(15);
    return font;
}

QFont subtitleFont()
{
    return AppTheme::font(13);
}

// The last line is set smaller than those before it, so a row with a single line gets the 12 size
// for it.
QFont lineFont(bool last)
{
    return AppTheme::font(last ? 12 : 14);
}

QFont buttonFont()
{
    return AppTheme::font(14, QFont::Medium);
}

// The rectangle is far taller than any text here needs, so only the width limits the wrapping. A
// width below 1 counts as 1.
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text)
        .height();
}

// An icon wins over the label: such a button has a fixed width and its label is not drawn. A text
// button gets 14 pixels of room on either side of its centred label.
int buttonWidth(const AdminListModel::Action &action)
{
    if (!action.icon.isEmpty())
        return kIconButton;
    return QFontMetrics(buttonFont()).horizontalAdvance(action.label) + 28;
}

// Null when the index belongs to another kind of model, a proxy included; the callers then paint
// and report nothing.
const AdminListModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const AdminListModel *>(index.model());
}

// The rail in a faint accent and a third of it filled: work of unknown length.
void paintRunningBar(QPainter *p, const QRect &track, const QColor &accent)
{
    QColor rail = accent;
    rail.setAlphaF(0.3f);
    const qreal radius = track.height() / 2.0;
    p->setPen(Qt::NoPen);
    p->setBrush(rail);
    p->drawRoundedRect(track, radius, radius);
    // A third of the track sweeps across with the shared ticker's turn; with
    // motion reduced it stands in the middle.
    const qreal cycle = SkeletonList::animationsDisabled() ? 0.5 : SpinnerTicker::instance().angle() / 360.0;
    // The filled part starts just outside the left end and finishes just outside the right, so its
    // jump back is not seen. On a track 300 wide it is 100 wide, and its left edge runs from -100
    // through 100 at half a turn to 300; the intersection below cuts off what sticks out.
    const qreal part = track.width() / 3.0;
    const QRectF done(track.left() - part + (track.width() + part) * cycle, track.top(), part,
                      track.height());
    p->setBrush(accent);
    p->drawRoundedRect(done.intersected(QRectF(track)), radius, radius);
    SpinnerTicker::instance().painted(p, track);
}

} // namespace AdminRowParts

using namespace AdminRowParts;

// Works from the top down with y as the next free pixel, after the things at the row's end have
// narrowed the text. The height comes last, since wrapped text and flowing buttons decide it. For
// an inline row 400 wide at 0, left starts at 16 and right at 387; a lead tile moves left to 69.
AdminRowDelegate::Geometry AdminRowDelegate::layout(const AdminListModel::Row &row, const QRect &rect)
{
    Geometry g;
    QRect box = rect;
    if (row.card) {
        // The height stays 0 until the content has been laid out; the bottom is set near the end.
        g.card = QRect(rect.left() + 12, rect.top() + 6, rect.width() - 24, 0);
        box = g.card;
    }
    const int top = box.top() + kGap;
    int left = box.left() + kPad;
    int right = box.right() - (row.card ? kPad : 12);
    if (row.avatar || !row.icon.isEmpty()) {
        g.lead = QRect(left, top, kLead, kLead);
        left = g.lead.right() + 14;
    }
    // Inline buttons take the end of the row, right to left.
    if (!row.card) {
        if (row.chevron) {
            // right is the last pixel still free, hence the + 1. With right at 387 the chevron
            // covers 368 to 387, and right becomes 360. Tops are 0 for now because the row's
            // height isn't known yet.
            g.chevron = QRect(right - kChevron + 1, 0, kChevron, kChevron);
            right = g.chevron.left() - 8;
        }
        if (row.busy) {
            g.busy = QRect(right - 24, 0, 24, 24);
            right = g.busy.left() - 8;
        } else {
            for (qsizetype i = row.actions.size() - 1; i >= 0; --i) {
                const int width = buttonWidth(row.actions.at(i));
                // Walking backwards and prepending keeps g.actions in the order of row.actions;
                // hit(), paint() and rowParts() pair the two by index.
                g.actions.prepend(QRect(right - width + 1, 0, width, kButtonHeight));
                right -= width + 4;
            }
            // Together with the 4 after the last button placed, this leaves 8 pixels between text
            // and buttons.
            if (!row.actions.isEmpty())
                right -= 4;
        }
    }
    // However many buttons there are, the text keeps at least 40 pixels to wrap in.
    const int width = std::max(right - left, 40);
    int y = top;
    const int titleHeight = QFontMetrics(titleFont(row.monoTitle)).height();
    g.title = QRect(left, y, width, titleHeight);
    y += titleHeight;
    if (!row.subtitle.isEmpty()) {
        const int h = wrappedHeight(subtitleFont(), row.subtitle, width);
        g.subtitle = QRect(left, y + 2, width, h);
        y = g.subtitle.bottom() + 1;
    }
    for (qsizetype i = 0; i < row.lines.size(); ++i) {
        const int h = wrappedHeight(lineFont(i == row.lines.size() - 1), row.lines.at(i), width);
        g.lines.append(QRect(left, y + 4, width, h));
        y = g.lines.last().bottom() + 1;
    }
    if (row.card) {
        if (row.busy) {
            // A card's running action is a thin bar where its buttons stand.
            g.busy = QRect(left, y + 12, right - left + 1, 3);
            // A running card takes 23 pixels here, where one line of buttons takes 40, so a card
            // with actions changes height when busy changes.
            y = g.busy.bottom() + 1 + 8;
        } else if (!row.actions.isEmpty()) {
            // The buttons flow under the lines and wrap at the card's end.
            int x = left - 8;
            int lineTop = y + 8;
            for (const AdminListModel::Action &action : row.actions) {
                const int w = buttonWidth(action);
                // The second condition keeps a button that is wider than the card on its line
                // instead of leaving an empty line above it. With left 28 and right 371, three
                // buttons of 120 start at 20, 144 and 268; the third would reach 388, so it goes
                // to 20 on the next line.
                if (x + w > right && x > left - 8) {
                    x = left - 8;
                    lineTop += kButtonHeight + 4;
                }
                g.actions.append(QRect(x, lineTop, w, kButtonHeight));
                x += w + 4;
            }
            y = lineTop + kButtonHeight;
        }
    }
    // A short text still leaves room for the whole lead tile: one ending at 30 beside a tile
    // ending at 50 gives a bottom of 60.
    int bottom = std::max(y, g.lead.isNull() ? y : g.lead.bottom() + 1) + kGap;
    if (row.card) {
        g.card.setBottom(bottom);
        bottom = g.card.bottom() + 1 + 6;
    }
    g.height = bottom - rect.top();
    // Inline buttons and the spinner sit in the middle of the row.
    if (!row.card) {
        const int middle = rect.top() + g.height / 2;
        for (QRect &button : g.actions)
            button.moveTop(middle - button.height() / 2);
        if (!g.busy.isNull())
            g.busy.moveTop(middle - g.busy.height() / 2);
        if (!g.chevron.isNull())
            g.chevron.moveTop(middle - g.chevron.height() / 2);
    }
    return g;
}

// A button's hit carries its key and leaves onRow false, so one tap never counts as both. While
// the row is busy it has no buttons, and a point on the spinner or bar counts as the row.
AdminRowDelegate::Hit AdminRowDelegate::hit(const AdminListModel::Row &row, const QRect &rect,
                                            const QPoint &at)
{
    const Geometry g = layout(row, rect);
    if (!row.busy)
        for (qsizetype i = 0; i < g.actions.size(); ++i)
            if (g.actions.at(i).contains(at))
                return {false, row.actions.at(i).key};
    return {rect.contains(at), {}};
}

QSize AdminRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AdminListModel *model = modelOf(index);
    if (!model)
        return {};
    int width = option.rect.width();
    // Wrapping ties the height to the width, so the view's own width is preferred to that of the
    // option's rectangle.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    // The layout is measured at 200 or more, but the size returned keeps the real width.
    const Geometry g = layout(model->rowAt(index.row()), QRect(0, 0, std::max(width, 200), 0));
    return {width, g.height};
}

void AdminRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const AdminListModel *model = modelOf(index);
    if (!model)
        return;
    const AdminListModel::Row &row = model->rowAt(index.row());
    const AppColors &c = colors();
    const Geometry g = layout(row, option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (row.card) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.surface);
        p->drawRoundedRect(g.card, 12, 12);
    }
    // The shade goes over the card's surface and under the content, so it has to be painted
    // between them.
    if (row.tappable || !row.actions.isEmpty())
        RowPaint::hoverShade(p, option, row.card ? std::optional<QRect>(g.card) : std::nullopt);
    const qreal dpr = p->device()->devicePixelRatioF();
    if (row.avatar) {
        RowPaint::avatar(p, QRect(g.lead.left() - RowPaint::kPad, g.lead.top(), kLead, kLead), *row.avatar,
                         kLead / 2.0);
    } else if (!row.icon.isEmpty()) {
        p->setPen(Qt::NoPen);
        p->setBrush(c.accent);
        p->drawEllipse(g.lead);
        // The inset of 9 turns the 40 pixel tile into the 22 pixels the icon is rendered at.
        p->drawPixmap(g.lead.adjusted(9, 9, -9, -9), Icons::pixmap(row.icon, 22, Qt::white, dpr));
    }
    // The font must be set before the title is elided, because p->fontMetrics() measures with the
    // painter's current font.
    p->setFont(titleFont(row.monoTitle));
    p->setPen(c.text);
    p->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(row.title, Qt::ElideRight, g.title.width()));
    if (!row.subtitle.isEmpty()) {
        p->setFont(subtitleFont());
        p->setPen(row.dangerSubtitle ? c.danger : c.textMuted);
        p->drawText(g.subtitle, Qt::AlignLeft | Qt::TextWordWrap, row.subtitle);
    }
    // The first line is the matter itself; what follows it is told in the muted colour.
    for (qsizetype i = 0; i < row.lines.size(); ++i) {
        p->setFont(lineFont(i == row.lines.size() - 1));
        p->setPen(i == 0 ? c.text : c.textMuted);
        p->drawText(g.lines.at(i), Qt::AlignLeft | Qt::TextWordWrap, row.lines.at(i));
    }
    if (!g.chevron.isNull())
        p->drawPixmap(g.chevron, Icons::pixmap(QStringLiteral("chevron-right"), kChevron, c.textMuted, dpr));
    if (row.busy && row.card) {
        paintRunningBar(p, g.busy, c.accent);
    } else if (row.busy) {
        RowPaint::spinner(p, QRectF(g.busy).adjusted(4, 4, -4, -4), c.accent);
    } else {
        // Only reached when the row isn't busy; layout() makes no action rectangles for a busy
        // row, so indexing g.actions there would run out of range.
        for (qsizetype i = 0; i < row.actions.size(); ++i) {
            const AdminListModel::Action &action = row.actions.at(i);
            const QRect button = g.actions.at(i);
            if (!action.icon.isEmpty()) {
                p->drawPixmap(button.adjusted(7, 7, -7, -7),
                              Icons::pixmap(action.icon, 22, c.textMuted, dpr));
                continue;
            }
            p->setFont(buttonFont());
            p->setPen(action.danger ? c.danger : c.accent);
            p->drawText(button, Qt::AlignCenter, action.label);
        }
    }
    p->restore();
}

// Lists the buttons as named parts, so an icon button is still known by its label. A busy row has
// none, in step with hit().
QList<RowPart> AdminRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const AdminListModel *model = modelOf(index);
    if (!model)
        return {};
    const AdminListModel::Row &row = model->rowAt(index.row());
    if (row.busy)
        return {};
    const Geometry g = layout(row, rowRect);
    QList<RowPart> parts;
    for (qsizetype i = 0; i < row.actions.size() && i < g.actions.size(); ++i)
        parts.append({.kind = RowPart::Kind::Button,
                      .name = row.actions.at(i).label,
                      .rect = g.actions.at(i),
                      .key = row.actions.at(i).elementKey});
    return parts;
}

// Tells whether the row itself can be tapped; its buttons don't count and come from rowParts().
bool AdminRowDelegate::rowHasAction(const QModelIndex &index) const
{
    const AdminListModel *model = modelOf(index);
    return model && model->rowAt(index.row()).tappable;
}
