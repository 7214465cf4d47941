/*
 * Draws the entries of a shared folder and says where their parts lie. Painting, hit testing and
 * the list of row parts all take their button boxes from buttonsOf(), so what is seen, clicked and
 * reported stays in one place. Callers first shrink the row by 8 at the sides and 4 above and
 * below to get the card. Labels, enabled states and the cancel button are read from the visit at
 * call time and not cached, so a change there shows with the next repaint. Without a visit the
 * buttons are still laid out, with download disabled.
 */
#include "features/drive/PublicEntryDelegate.h"

#include "features/drive/TwoLineName.h"
#include "models/PublicEntriesModel.h"
#include "services/drive/ShareVisit.h"
#include "services/media/MediaTypes.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractItemView>

using namespace Qt::StringLiterals;

namespace PublicEntryPaint {

constexpr int kButtonHeight = 32;
constexpr int kButtonGap = 8;

QString cancelText()
{
    return u"Cancel"_s;
}

QString saveText()
{
    return u"Save to my storage"_s;
}

// Measures with the same 13 demi-bold font that drawButton() sets; a different font there would
// make the text overrun its box. The extra 28 leaves 14 on either side of the centred text.
int buttonWidth(const QString &text)
{
    return QFontMetrics(AppTheme::font(13, QFont::DemiBold)).horizontalAdvance(text) + 28;
}

enum class Style { Filled, Outlined, Text };

void drawButton(QPainter *painter, const QRect &box, const QString &text, Style style, bool enabled)
{
    const AppColors &c = colors();
    QColor ink = style == Style::Filled ? QColor(Qt::white) : c.accent;
    QPainterPath shape;
    // The half-pixel inset puts a one-pixel outline on whole pixels instead of smearing it over
    // two. A radius of half the height makes the ends round.
    shape.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2.0, box.height() / 2.0);
    if (style == Style::Filled) {
        QColor fill = c.accent;
        if (!enabled)
            fill.setAlphaF(0.4f);
        painter->fillPath(shape, fill);
    } else if (style == Style::Outlined) {
        painter->setPen(QPen(enabled ? c.accent : c.divider, 1));
        painter->drawPath(shape);
    }
    // A disabled filled button keeps its white text and fades its fill instead; the other two
    // styles have no fill, so their text carries the state.
    if (!enabled && style != Style::Filled)
        ink = c.textMuted;
    painter->setPen(ink);
    painter->setFont(AppTheme::font(13, QFont::DemiBold));
    painter->drawText(box, Qt::AlignCenter, text);
}

} // namespace PublicEntryPaint

PublicEntryDelegate::PublicEntryDelegate(const ShareVisit *visit, QObject *parent)
    : QStyledItemDelegate(parent), m_visit(visit)
{
}

QString PublicEntryDelegate::downloadLabel(int secondsLeft)
{
    // Zero and negative values both mean that no countdown runs.
    return secondsLeft > 0 ? u"Download in "_s + QString::number(secondsLeft) + u's' : u"Download"_s;
}

QSize PublicEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The rectangle may still be empty when a size is asked for, so 320 stands in. Inside an item
    // view the viewport's width wins over both.
    int width = option.rect.width() > 0 ? option.rect.width() : 320;
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    if (index.data(PublicEntriesModel::FolderRole).toBool())
        return {width, kFolderHeight};
    // A name on two lines pushes its size line down: the card grows by a line.
    const int nameWidth = width - 16 - 72;
    // The width must equal the one paint() gives the name: 16 for the card's side insets and 72
    // inside the card. A row 400 wide gives 312 in both places; if they differed, the height could
    // be reserved for the wrong number of lines.
    const int lines = TwoLineName::lineCount(index.data(Qt::DisplayRole).toString(), nameWidth,
                                             AppTheme::font(15, QFont::DemiBold));
    // One line gives 112. A second adds one line height of the regular 15 font, the same step by
    // which paint() lowers the size line.
    return {width, kFileHeight + (lines - 1) * QFontMetrics(AppTheme::font(15)).height()};
}

bool PublicEntryDelegate::showsCancel(const QString &itemId) const
{
    // Compares with the visit's one busy item, so at most one item id can show the button at a
    // time.
    return m_visit && m_visit->busyItem() == itemId && m_visit->waitingToRetry();
}

PublicEntryDelegate::Buttons PublicEntryDelegate::buttonsOf(const QRect &card, const QString &itemId) const
{
    using namespace PublicEntryPaint;
    Buttons b;
    // Measured from the bottom, so the buttons move down with a card that grew for a long name. In
    // a row 112 high the card is 104 high, bottom() is its top plus 103, and the buttons start at
    // top plus 59.
    const int y = card.bottom() - 12 - kButtonHeight;
    int x = card.left() + 16;
    const int seconds = m_visit ? m_visit->secondsLeft() : 0;
    // Sized for at least two digits, so the buttons to the right don't jump when the countdown
    // goes from 10 to 9 or ends: with 3 seconds left, the box is still as wide as "Download in
    // 10s" needs.
    b.download = QRect(x, y, buttonWidth(downloadLabel(std::max(seconds, 10))), kButtonHeight);
    // QRect::right() is the last column inside the box, hence the 1: a box at 16 that is 100 wide
    // ends at 115, and the next starts at 124.
    x = b.download.right() + 1 + kButtonGap;
    if (showsCancel(itemId)) {
        // Left as a null rectangle when not shown; callers test isEmpty() on it. When shown, it
        // pushes the save button to the right, for painting and clicks alike.
        b.cancel = QRect(x, y, buttonWidth(cancelText()), kButtonHeight);
        x = b.cancel.right() + 1 + kButtonGap;
    }
    b.save = QRect(x, y, buttonWidth(saveText()), kButtonHeight);
    return b;
}

void PublicEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    using namespace PublicEntryPaint;
    // The index has to come straight from a PublicEntriesModel; through a proxy model the cast
    // gives null and the row stays blank. The row check keeps itemAt() within the list.
    const auto *model = qobject_cast<const PublicEntriesModel *>(index.model());
    if (!model || index.row() >= model->rowCount())
        return;
    const PublicItem &item = model->itemAt(index.row());
    const AppColors &c = colors();
    const QRect r = option.rect;
    // The view uses one painter for many rows, so both ways out below must restore it, the early
    // return for folders included.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & (QStyle::State_HasFocus | QStyle::State_Selected);
    if (item.isFolder) {
        if (focused || option.state & QStyle::State_MouseOver) {
            QColor hover = c.text;
            hover.setAlphaF(0.06f);
            painter->fillRect(r, hover);
        }
        Icons::paint(painter, QRectF(r.left() + 16, r.center().y() - 12, 24, 24), u"folder"_s, c.accent);
        const QFont font = AppTheme::font(15);
        painter->setFont(font);
        painter->setPen(c.text);
        // The text starts after 16 of margin, the 24 wide icon and another 16; taking 72 off the
        // width leaves 16 free at the right.
        const QRect text(r.left() + 56, r.top(), r.width() - 72, r.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(item.name, Qt::ElideRight, text.width()));
        painter->restore();
        return;
    }
    const QRect card = r.adjusted(8, 4, -8, -4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(shape, c.surface);
    painter->setPen(QPen(focused ? c.accent : c.divider, focused ? 2 : 1));
    painter->drawPath(shape);
    Icons::paint(painter, QRectF(card.left() + 16, card.top() + 14, 28, 28), u"document"_s, c.textMuted);
    const QRect name(card.left() + 56, card.top() + 10, card.width() - 72, 40);
    painter->setPen(c.text);
    TwoLineName::draw(painter, name, item.name, AppTheme::font(15, QFont::DemiBold));
    painter->setPen(c.textMuted);
    painter->setFont(AppTheme::font(13));
    // Counted again with the name's own font and width to find where the size goes. With a line
    // height of 18, it starts 20 below the name's top for one line and 38 for two.
    const int lines = TwoLineName::lineCount(item.name, name.width(), AppTheme::font(15, QFont::DemiBold));
    painter->drawText(QRect(name.left(), name.top() + lines * QFontMetrics(AppTheme::font(15)).height() + 2,
                            name.width(), 18),
                      Qt::AlignLeft | Qt::AlignVCenter, MediaTypes::formatBytes(item.size));
    const Buttons b = buttonsOf(card, item.id);
    const int seconds = m_visit ? m_visit->secondsLeft() : 0;
    const bool busy = m_visit && m_visit->busyItem() == item.id;
    // The label shows the real seconds, while its box may have been measured for a longer text.
    drawButton(painter, b.download, downloadLabel(seconds), Style::Filled,
               m_visit && m_visit->canDownload(item.id));
    if (!b.cancel.isEmpty())
        drawButton(painter, b.cancel, cancelText(), Style::Text, true);
    // Saving is blocked while this item is the visit's busy one; other items keep their button
    // enabled.
    drawButton(painter, b.save, saveText(), Style::Outlined, !busy);
    painter->restore();
}

PublicEntryDelegate::Hit PublicEntryDelegate::hitAt(const QRect &rowRect, const QModelIndex &index,
                                                    const QPoint &pos) const
{
    if (!index.isValid() || !rowRect.contains(pos))
        return Hit::None;
    if (index.data(PublicEntriesModel::FolderRole).toBool())
        return Hit::Open;
    const Buttons b =
        buttonsOf(rowRect.adjusted(8, 4, -8, -4), index.data(PublicEntriesModel::IdRole).toString());
    // Whether the button is enabled plays no part here: a point on a greyed button still reports
    // its hit, and the caller has to check the state.
    if (b.download.contains(pos))
        return Hit::Download;
    if (!b.cancel.isEmpty() && b.cancel.contains(pos))
        return Hit::Cancel;
    if (b.save.contains(pos))
        return Hit::Save;
    return Hit::None;
}

QList<RowPart> PublicEntryDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    // A folder has no separate parts; rowHasAction() reports the row itself as the thing to
    // activate.
    if (!index.isValid() || index.data(PublicEntriesModel::FolderRole).toBool())
        return {};
    const QString id = index.data(PublicEntriesModel::IdRole).toString();
    const Buttons b = buttonsOf(rowRect.adjusted(8, 4, -8, -4), id);
    const bool busy = m_visit && m_visit->busyItem() == id;
    QList<RowPart> parts{{.kind = RowPart::Kind::Button,
                          .name = downloadLabel(m_visit ? m_visit->secondsLeft() : 0),
                          .rect = b.download,
                          .enabled = m_visit && m_visit->canDownload(id),
                          .key = u"share-download-"_s + id}};
    // The key carries no item id, unlike the other two, because the button belongs to the single
    // busy item.
    if (!b.cancel.isEmpty())
        parts.append({.kind = RowPart::Kind::Button,
                      .name = PublicEntryPaint::cancelText(),
                      .rect = b.cancel,
                      .key = u"share-cancel"_s});
    parts.append({.kind = RowPart::Kind::Button,
                  .name = PublicEntryPaint::saveText(),
                  .rect = b.save,
                  .enabled = !busy,
                  .key = u"share-save-"_s + id});
    return parts;
}

bool PublicEntryDelegate::rowHasAction(const QModelIndex &index) const
{
    return index.data(PublicEntriesModel::FolderRole).toBool();
}
