/*
 * Paints, measures and describes search result rows without building widgets. paint(), sizeHint()
 * and the row queries each cast the index's model to SearchResultsModel and choose by row kind, so
 * a kind's height, drawing and pressable parts have to be changed together. Local chats are handed
 * to an inner ChatRowDelegate; the other kinds are drawn by the SearchRowPaint helpers, which
 * build on RowPaint. An index whose model is of another type, such as a proxy, paints nothing and
 * reports no parts.
 */
#include "features/search/SearchResultDelegate.h"

#include "features/search/RowPaint.h"

#include "features/home/ChatRowDelegate.h"
#include "models/ChatRowTexts.h"
#include "models/SearchResultsModel.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppColors.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace SearchRowPaint {

using Kind = SearchResultsModel::Kind;
using Row = SearchResultsModel::Row;

using namespace RowPaint;

// Inside this namespace the name hides RowPaint::avatar, so the call has to be qualified. The
// optional chat is tested before it is dereferenced; a row without one is not marked as a service.
void avatar(QPainter *p, const QRect &rect, const Row &row)
{
    RowPaint::avatar(p, rect,
                     AvatarSpec{row.avatarUrl, row.avatarName, row.avatarId, row.nameColor,
                                row.chat && (*row.chat)->isService});
}

// Draws runs of text one after another on one line, eliding the last one
// that does not fit.
struct Run {
    QString text;
    QColor color;
    int weight = QFont::Normal;
};

// A line from 0 to 199 with a first run of 60 pixels leaves 139 for the second; if that one needs
// 150 it is elided to fit, and a third is not drawn.
void runs(QPainter *p, QRect line, const QList<Run> &parts, int size)
{
    int x = line.left();
    for (const Run &run : parts) {
        if (run.text.isEmpty())
            continue;
        const QFont font = AppTheme::font(size, run.weight);
        const QFontMetrics metrics(font);
        const int room = line.right() - x;
        if (room <= 0)
            return;
        const QString shown = metrics.elidedText(run.text, Qt::ElideRight, room);
        p->setFont(font);
        p->setPen(run.color);
        p->drawText(QRect(x, line.top(), room, line.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // A shortened text means the line is full; going on could put a later run after the
        // ellipsis.
        if (shown != run.text)
            return;
        x += metrics.horizontalAdvance(shown);
    }
}

void messageHit(QPainter *p, const QRect &rect, const Row &row, const AppColors &c)
{
    if (row.chat) {
        avatar(p, rect, row);
    } else {
        // Without a chat there is no avatar to show, so a disc of the same size and place with a
        // chat icon stands there and the text keeps its left edge.
        const QRectF box(rect.left() + kPad, rect.center().y() - kRadius + 1, kRadius * 2, kRadius * 2);
        p->setPen(Qt::NoPen);
        p->setBrush(c.divider);
        p->drawEllipse(box);
        p->drawPixmap(
            QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22).toRect(),
            Icons::pixmap(QStringLiteral("chat"), 22, c.textMuted, p->device()->devicePixelRatioF()));
    }
    const int left = rect.left() + kPad + int(kRadius * 2) + 12;
    // Two lines of 22 pixels, 4 apart, centred in the row.
    const int half = 26;
    // In a row 72 high from 0 the centre is 35, so the block covers 11 to 58; the first line
    // starts at 11 and the second at 37.
    const QRect text(left, rect.center().y() - 24, rect.right() - kPad - left, 48);
    const QFont timeFont = AppTheme::font(12);
    // The 8 is the gap to the title; with no time the width is 0 and the title gets the whole
    // line.
    const int timeWidth = row.time.isEmpty() ? 0 : QFontMetrics(timeFont).horizontalAdvance(row.time) + 8;
    if (timeWidth) {
        p->setFont(timeFont);
        p->setPen(c.textMuted);
        p->drawText(QRect(text.right() - timeWidth, text.top(), timeWidth, half),
                    Qt::AlignRight | Qt::AlignVCenter, row.time);
    }
    runs(p, QRect(text.left(), text.top(), text.width() - timeWidth, half),
         {{row.title, c.text, QFont::DemiBold}}, 15);
    QList<Run> second;
    second.append({row.prefix, row.prefixMine ? c.accent : c.textMuted, QFont::Normal});
    // A match at 8 of length 4 in "see the plan now" gives "see the ", "plan" and " now"; a
    // negative position leaves the whole snippet muted. A match at the very start or end yields an
    // empty piece, which runs() skips.
    if (row.highlightAt >= 0) {
        second.append({row.snippet.left(row.highlightAt), c.textMuted, QFont::Normal});
        second.append({row.snippet.mid(row.highlightAt, row.highlightLength), c.accent, QFont::DemiBold});
        second.append({row.snippet.mid(row.highlightAt + row.highlightLength), c.textMuted, QFont::Normal});
    } else {
        second.append({row.snippet, c.textMuted, QFont::Normal});
    }
    runs(p, QRect(text.left(), text.top() + half, text.width(), 22), second, 14);
}

// The free space ends at right: the pill's left edge, or the row's edge less the padding. Another
// 8 pixels are kept clear before it. The text starts at the x that textLeft() gives, so it lines
// up with rows that have an avatar.
void iconLine(QPainter *p, const QRect &rect, const QString &icon, const QString &text, const QColor &color,
              const AppColors &c, int right)
{
    p->drawPixmap(QRect(rect.left() + kPad + 10, rect.center().y() - 11, 22, 22),
                  Icons::pixmap(icon, 22, color, p->device()->devicePixelRatioF()));
    const QFont font = AppTheme::font(14);
    p->setFont(font);
    p->setPen(c.text);
    const int left = rect.left() + kPad + 44 + 12;
    const QRect line(left, rect.top(), right - left - 8, rect.height());
    p->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(text, Qt::ElideRight, line.width()));
}

void spinner(QPainter *p, const QRect &rect, const AppColors &c)
{
    const QRectF box(rect.left() + kPad + 12, rect.center().y() - 9, 18, 18);
    RowPaint::spinner(p, box, c.accent, 2.5);
    p->setFont(AppTheme::font(14));
    p->setPen(c.textMuted);
    p->drawText(QRect(int(box.right()) + 24, rect.top(), rect.width() - 80, rect.height()),
                Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Searching…"));
}

} // namespace SearchRowPaint

SearchResultDelegate::SearchResultDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_chatRows(new ChatRowDelegate(this))
{
    m_chatRows->setCompact(true);
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    if (!model)
        return QStyledItemDelegate::sizeHint(option, index);
    const int width = option.rect.width();
    switch (model->kindAt(index.row())) {
    case SearchRowPaint::Kind::Header:
        return {width, 34};
    case SearchRowPaint::Kind::LocalChat:
        return {width, m_chatRows->rowHeight()};
    case SearchRowPaint::Kind::GlobalLoading:
    case SearchRowPaint::Kind::File:
        return {width, 48};
    case SearchRowPaint::Kind::MessageHit:
        return {width, 72};
    default:
        return {width, 62};
    }
}

QList<RowPart> SearchResultDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    if (!model)
        return {};
    using Kind = SearchResultsModel::Kind;
    const SearchResultsModel::Row row = model->rowAt(index.row());
    // A LocalChat row without a chat reports no parts, and paint() then draws it through its
    // default case.
    if (row.kind == Kind::LocalChat && row.chat)
        return m_chatRows->chatParts(rowRect, *row.chat, ChatRowLive{});
    // The pill does what a click on its row does, so a click at its centre
    // presses it.
    const auto pill = [&rowRect](const QString &label) {
        RowPart part;
        part.name = label;
        // Comes from the same pillBox() that pill() draws with, so the part sits where the pill is
        // seen; toAlignedRect() rounds outwards to whole pixels.
        part.rect = RowPaint::pillBox(rowRect, label).toAlignedRect();
        return QList<RowPart>{part};
    };
    if (row.kind == Kind::GlobalError)
        return pill(QStringLiteral("Retry"));
    if (row.kind == Kind::ServerPerson)
        return pill(QStringLiteral("Message"));
    return {};
}

bool SearchResultDelegate::rowIsHeading(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    return model && model->kindAt(index.row()) == SearchResultsModel::Kind::Header;
}

// Kinds not listed count as having an action, so a new kind without one has to join the first
// group.
bool SearchResultDelegate::rowHasAction(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    if (!model)
        return false;
    using Kind = SearchResultsModel::Kind;
    switch (model->kindAt(index.row())) {
    case Kind::Header:
    case Kind::GlobalLoading:
    case Kind::File:
        return false;
    default:
        return true;
    }
}

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SearchResultsModel *>(index.model());
    if (!model)
        return;
    using namespace SearchRowPaint;
    const Row row = model->rowAt(index.row());
    const AppColors &c = colors();
    const QRect rect = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;
    // The view's rows share this painter, so every path after this, the early return for local
    // chats included, has to restore it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.kind == Kind::LocalChat && row.chat) {
        m_chatRows->paintChat(painter, rect, *row.chat, ChatRowLive{}, hovered, focused);
        painter->restore();
        return;
    }
    // Headers and rows that cannot be selected get no shade, and focus outweighs hover. Local
    // chats have returned by now, with both states passed on to their own delegate.
    if (row.kind != Kind::Header && (hovered || focused) && (index.flags() & Qt::ItemIsSelectable)) {
        QColor shade = c.text;
        shade.setAlphaF(focused ? 0.08 : 0.05);
        painter->fillRect(rect, shade);
    }
    switch (row.kind) {
    case Kind::Header:
        painter->fillRect(rect, c.background);
        painter->setFont(AppTheme::font(13, QFont::DemiBold));
        painter->setPen(c.textMuted);
        painter->drawText(rect.adjusted(kPad + 2, 6, -kPad, 0), Qt::AlignLeft | Qt::AlignVCenter, row.title);
        break;
    case Kind::GlobalLoading:
        spinner(painter, rect, c);
        break;
    case Kind::GlobalError: {
        // The pill comes first because its left edge sets how far the title may run.
        const int right = pill(painter, rect, QStringLiteral("Retry"), c);
        iconLine(painter, rect, QStringLiteral("cloud-off"), row.title, c.textMuted, c, right);
        break;
    }
    case Kind::File:
        iconLine(painter, rect, QStringLiteral("document"), row.title, c.textMuted, c, rect.right() - kPad);
        break;
    case Kind::MessageHit:
        messageHit(painter, rect, row, c);
        break;
    // Reached by the kinds without a case of their own and by a local chat row that holds no chat.
    // Only ServerPerson has a pill here; its text then ends 8 pixels before it.
    default: {
        avatar(painter, rect, row);
        int right = rect.right() - kPad;
        if (row.kind == Kind::ServerPerson)
            right = pill(painter, rect, QStringLiteral("Message"), c) - 8;
        const int left = textLeft(rect);
        twoLines(painter, QRect(left, rect.top(), right - left, rect.height()), row.title, row.subtitle, c);
        break;
    }
    }
    painter->restore();
}
