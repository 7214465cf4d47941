/*
 * Lays out, paints and hit-tests the rows of a DriveRequestsModel. Each request for a row runs
 * through layout(), which reads the model's row and state afresh and returns the rectangles for
 * that moment; sizeHint(), paint(), hit() and rowParts() all take their numbers from it, so what
 * is drawn, clicked and reported stays in step. Nothing is cached here, so a state change that
 * alters a row's height shows only once the view asks for sizes again. The fonts and wrap widths
 * used for measuring in layout() must match those used for drawing in paint().
 */
#include "features/drive/DriveRequestDelegate.h"

#include "features/drive/DriveTypeTile.h"
#include "features/search/RowPaint.h"
#include "models/DriveRequestsModel.h"
#include "services/drive/DriveRow.h"
#include "services/drive/DriveTexts.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractItemView>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace DriveRequestParts {

using Kind = DriveRequestsModel::Kind;

// Side padding of a row, the side of the square lead (avatar or tile), the gap between columns,
// then the buttons' fixed height and least width.
constexpr int kPad = 16;
constexpr int kLead = 36;
constexpr int kGap = 12;
constexpr int kButtonHeight = 36;
constexpr int kButtonMin = 64;

QFont headingFont()
{
    return AppTheme::font(14, QFont::DemiBold);
}

QFont buttonFont()
{
    return AppTheme::font(14, QFont::Medium);
}

int buttonWidth(const QString &label)
{
    // The 28 is 14 on each side of the centred label. A label 60 wide gives 88; one 30 wide would
    // give 58 and is raised to 64.
    return std::max(kButtonMin, QFontMetrics(buttonFont()).horizontalAdvance(label) + 28);
}

int wrappedHeight(const QFont &font, const QString &text, int width)
{
    // The height of 100000 leaves the wrapped text free to grow downwards, and a width of at least
    // 1 keeps the rectangle usable in a very narrow row.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text)
        .height();
}

// "<name> wants to open “<item>”" with the name in semi-bold, laid out in at
// most three lines of that width (a third means the second is cut).
struct RequestText {
    QTextLayout layout;
    int lines = 0;

    RequestText(const AccessRequest &request, int width)
    {
        const QString name = DriveRequestsModel::shownName(request);
        layout.setText(name + u" wants to open “"_s + request.itemName + u"”"_s);
        layout.setFont(AppTheme::font(14));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::DemiBold);
        // The name opens the text, so the bold range starts at 0 and runs for the name's length;
        // wording put before the name would have to move this range.
        layout.setFormats({QTextLayout::FormatRange{0, int(name.size()), bold}});
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        // The third line is laid out only as a sign that the text does not fit in two. It is
        // neither counted in height() nor drawn.
        while (lines < 3) {
            QTextLine line = layout.createLine();
            // The text ran out before three lines, so `lines` keeps the real count.
            if (!line.isValid())
                break;
            line.setLineWidth(std::max(width, 1));
            line.setPosition(QPointF(0, y));
            y += line.height();
            ++lines;
        }
        layout.endLayout();
    }
    // Adds up at most two lines, each rounded up so that the whole-pixel row never cuts the text:
    // two lines of 16.2 give 17 + 17 = 34.
    int height() const
    {
        int h = 0;
        for (int i = 0; i < std::min(lines, 2); ++i)
            h += int(std::ceil(layout.lineAt(i).height()));
        return h;
    }
    // A QTextLine adds its own position to the point it is given, so both lines are drawn from the
    // same `at`. The first line always exists because the text has fixed words in it.
    void draw(QPainter *p, const QPoint &at) const
    {
        layout.lineAt(0).draw(p, at);
        if (lines < 2)
            return;
        const QTextLine second = layout.lineAt(1);
        if (lines == 2) {
            second.draw(p, at);
            return;
        }
        // Takes everything from the start of the second line, not just that line's share, so
        // eliding has overflowing text to cut and puts the ellipsis at the right edge. This text
        // bypasses the QTextLine, so the line's y is added by hand.
        const QString rest = layout.text().mid(second.textStart());
        p->setFont(layout.font());
        const QRectF box(at.x(), at.y() + second.y(), second.width(), second.height());
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(rest, Qt::ElideRight, int(box.width())));
    }
};

// Progress is a fraction turned into a rounded percentage: 0.426 reads "Uploading 43%". No
// progress means no upload is running.
QString uploadLabel(const DriveRequestsModel::RowState &state)
{
    return state.progress ? u"Uploading %1%"_s.arg(int(std::lround(*state.progress * 100)))
                          : u"Upload again"_s;
}

// Wraps the removed file in a temporary DriveItem, since the tile painter takes a DriveRow. Only
// the id, name, size and media are filled in.
DriveRow tileRow(const RemovedFile &file)
{
    DriveItem item;
    item.id = file.media.id;
    item.name = DriveRequestsModel::shownName(file);
    item.size = file.media.fileSize;
    item.media = file.media;
    return DriveRow::fromItem(item);
}

// Null when the index is invalid or belongs to another kind of model, such as a proxy; callers
// then return early.
const DriveRequestsModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const DriveRequestsModel *>(index.model());
}

} // namespace DriveRequestParts

// Headings and the explaining line fall through both branches and get an empty list. The
// rectangles are left empty here, as layout() places the buttons.
QList<DriveRequestDelegate::Button> DriveRequestDelegate::actions(const DriveRequestsModel &model, int row)
{
    using namespace DriveRequestParts;
    const DriveRequestsModel::Row &shown = model.rowAt(row);
    const DriveRequestsModel::RowState state = model.state(shown.kind, shown.id);
    QList<Button> buttons;
    if (shown.kind == Kind::Access) {
        // A busy request keeps both buttons in place but disabled, so the row does not shift while
        // an answer is under way.
        buttons.append({u"decline"_s, u"Decline"_s, {}, !state.busy, Look::Text});
        buttons.append({u"approve"_s, u"Approve"_s, {}, !state.busy, Look::Filled});
    } else if (shown.kind == Kind::Removed) {
        const RemovedFile *file = model.removedFile(shown.id);
        // A running upload disables both of the file's buttons, while stopping requests disables
        // only "stop".
        const bool uploading = state.progress.has_value();
        buttons.append({u"upload"_s, uploadLabel(state), {}, !uploading, Look::Outlined});
        if (file && file->requestsOpen)
            buttons.append({u"stop"_s, u"Stop requests"_s, {}, !state.stopping && !uploading, Look::Text});
    }
    return buttons;
}

DriveRequestDelegate::Geometry DriveRequestDelegate::layout(const DriveRequestsModel &model, int row,
                                                            const QRect &rect)
{
    using namespace DriveRequestParts;
    Geometry g;
    const DriveRequestsModel::Row &shown = model.rowAt(row);
    const DriveRequestsModel::RowState state = model.state(shown.kind, shown.id);
    // QRect::right() is the last pixel inside, so widths below add 1. A row 400 wide at x 0 gives
    // left 16, right 383 and a content width of 368.
    const int left = rect.left() + kPad;
    const int right = rect.right() - kPad;
    const int top = rect.top();
    switch (shown.kind) {
    case Kind::AccessHeading:
    case Kind::RemovedHeading: {
        g.text = QRect(left, top + 12, right - left + 1, QFontMetrics(headingFont()).height());
        g.height = 12 + g.text.height() + 4;
        return g;
    }
    case Kind::RemovedLine: {
        const QString text = model.data(model.index(row), Qt::DisplayRole).toString();
        g.text =
            QRect(left, top, right - left + 1, wrappedHeight(AppTheme::font(13), text, right - left + 1));
        g.height = g.text.height() + 4;
        return g;
    }
    case Kind::Access: {
        const AccessRequest *request = model.request(shown.id);
        g.lead = QRect(left, top + 8, kLead, kLead);
        g.buttons = actions(model, row);
        // Buttons are placed from the right edge inwards, with x as the exclusive right end of the
        // next one. Walking the list backwards keeps its order on screen: Decline, then Approve.
        int x = right + 1;
        for (qsizetype i = g.buttons.size() - 1; i >= 0; --i) {
            const int w = buttonWidth(g.buttons.at(i).label);
            g.buttons[i].rect = QRect(x - w, 0, w, kButtonHeight);
            x -= w + 8;
        }
        const int textLeft = g.lead.right() + 1 + kGap;
        // Adding 8 takes back the gap left after the last placed button. In a row 400 wide with
        // two buttons of 80, x ends at 208, so the text gets 208 + 8 - 12 - 64 = 140. It never
        // gets less than 40, even if that runs under the buttons.
        const int width = std::max(x + 8 - kGap - textLeft, 40);
        const int textHeight = request ? RequestText(*request, width).height() : 0;
        g.text = QRect(textLeft, top + 8, width, textHeight);
        g.line = QRect(textLeft, g.text.bottom() + 1 + 2, width, QFontMetrics(AppTheme::font(12)).height());
        // The row is at least as tall as the avatar. A text of 34, the gap of 2 and a date of 15
        // make 51, so the row is 67 high; with a text of 17 the sum is 34, the avatar's 36 wins
        // and the row is 52.
        const int content = std::max(kLead, g.line.bottom() + 1 - (top + 8));
        g.height = content + 16;
        // The buttons can be centred only now, because the height depends on the text, whose width
        // depends on the buttons.
        const int middle = top + g.height / 2;
        for (Button &button : g.buttons)
            button.rect.moveTop(middle - kButtonHeight / 2);
        return g;
    }
    case Kind::Removed: {
        const RemovedFile *file = model.removedFile(shown.id);
        const qint64 count = file ? file->requestCount : 0;
        g.lead = QRect(left, top + 10, kLead, kLead);
        const QFont countFont = AppTheme::font(17, QFont::DemiBold);
        const QFont wordFont = AppTheme::font(13);
        // The number and the word below it share one column as wide as the wider of the two, which
        // lets both align to the same right edge.
        const int countWidth =
            std::max(QFontMetrics(countFont).horizontalAdvance(QString::number(count)),
                     QFontMetrics(wordFont).horizontalAdvance(DriveRequestsModel::requestWord(count)));
        g.count = QRect(right + 1 - countWidth, top + 8, countWidth, QFontMetrics(countFont).height());
        g.countWord =
            QRect(g.count.left(), g.count.bottom() + 1, countWidth, QFontMetrics(wordFont).height());
        const int textLeft = g.lead.right() + 1 + kGap;
        const int width = std::max(g.count.left() - kGap - textLeft, 40);
        g.text = QRect(textLeft, top + 8, width, QFontMetrics(AppTheme::font(14)).height());
        g.line = QRect(textLeft, g.text.bottom() + 1 + 2, width, QFontMetrics(AppTheme::font(12)).height());
        g.buttons = actions(model, row);
        // Unlike a request's buttons, these run from the left, under the name and the size line.
        int x = textLeft;
        const int buttonTop = g.line.bottom() + 1 + 6;
        for (Button &button : g.buttons) {
            // The upload button keeps one width while its label counts up.
            const int w = button.action == u"upload"_s
                              ? std::max(buttonWidth(button.label), buttonWidth(u"Uploading 100%"_s))
                              : buttonWidth(button.label);
            button.rect = QRect(x, buttonTop, w, kButtonHeight);
            x += w + 8;
        }
        // A closed file has no "stop" button, so the note takes the room after the upload button.
        // x already includes the gap of 8. The least width of 1 keeps the rectangle from being
        // null, which paint() and rowParts() test to see whether there is a note.
        if (file && !file->requestsOpen)
            g.closed = QRect(x + 4, buttonTop, std::max(textLeft + width - x - 4, 1), kButtonHeight);
        int bottom = buttonTop + kButtonHeight;
        // The error wraps below the buttons and makes the row taller, so a change of this state
        // needs a new layout in the view.
        if (state.error) {
            g.error = QRect(textLeft, bottom + 4, width, wrappedHeight(wordFont, *state.error, width));
            bottom = g.error.bottom() + 1;
        }
        // Either column may be the taller one, so the row ends 8 below the lower of the two. Both
        // values are exclusive bottoms in the row's coordinates, hence the subtraction of top.
        g.height = std::max(bottom, g.countWord.bottom() + 1) + 8 - top;
        return g;
    }
    }
    return g;
}

// A point on a disabled button gives an empty text, just like a point beside the buttons. The
// rectangle must be the one the row is painted in, or the buttons tested are not where the user
// sees them.
QString DriveRequestDelegate::hit(const DriveRequestsModel &model, int row, const QRect &rect,
                                  const QPoint &at)
{
    for (const Button &button : layout(model, row, rect).buttons)
        if (button.enabled && button.rect.contains(at))
            return button.action;
    return {};
}

QSize DriveRequestDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using namespace DriveRequestParts;
    const DriveRequestsModel *model = modelOf(index);
    if (!model)
        return {};
    int width = option.rect.width();
    // Wrapped text makes the height depend on the width, so the viewport's width is preferred to
    // that of the option's rectangle.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    width = std::max(width, 280);
    return {width, layout(*model, index.row(), QRect(0, 0, width, 0)).height};
}

void DriveRequestDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    using namespace DriveRequestParts;
    const DriveRequestsModel *model = modelOf(index);
    if (!model)
        return;
    const DriveRequestsModel::Row &shown = model->rowAt(index.row());
    const DriveRequestsModel::RowState state = model->state(shown.kind, shown.id);
    const AppColors &c = colors();
    const Geometry g = layout(*model, index.row(), option.rect);
    // Balanced by the restore() at the end; the cases below leave with break rather than return so
    // that it is always reached.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (shown.kind) {
    case Kind::AccessHeading:
    case Kind::RemovedHeading:
        p->setFont(headingFont());
        p->setPen(c.accent);
        p->drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, g.text.width()));
        break;
    case Kind::RemovedLine:
        p->setFont(AppTheme::font(13));
        p->setPen(c.textMuted);
        p->drawText(g.text, Qt::AlignLeft | Qt::TextWordWrap, index.data().toString());
        break;
    case Kind::Access: {
        const AccessRequest *request = model->request(shown.id);
        if (!request)
            break;
        RowPaint::hoverShade(p, option);
        const QString name = DriveRequestsModel::shownName(*request);
        RowPaint::avatar(p, QRect(g.lead.left() - RowPaint::kPad, g.lead.top(), kLead, kLead),
                         AvatarSpec{request->userAvatarUrl, name, request->userId, std::nullopt},
                         kLead / 2.0);
        p->setPen(c.text);
        // Wraps at the width layout() measured with, so the lines fill exactly the height reserved
        // for them.
        RequestText(*request, g.text.width()).draw(p, g.text.topLeft());
        p->setFont(AppTheme::font(12));
        // A request's error replaces the date on the same line, elided to fit, so it does not
        // change the row's height.
        p->setPen(state.error ? c.danger : c.textMuted);
        const QString line = state.error.value_or(u"Asked "_s + DriveTexts::shortDate(request->createdAt));
        p->drawText(g.line, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(line, Qt::ElideRight, g.line.width()));
        break;
    }
    case Kind::Removed: {
        const RemovedFile *file = model->removedFile(shown.id);
        if (!file)
            break;
        RowPaint::hoverShade(p, option);
        DriveTypeTile::paint(p, QRectF(g.lead), tileRow(*file), false, std::nullopt);
        p->setFont(AppTheme::font(14));
        p->setPen(c.text);
        p->drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(DriveRequestsModel::shownName(*file), Qt::ElideRight,
                                                g.text.width()));
        p->setFont(AppTheme::font(12));
        p->setPen(c.textMuted);
        const QString meta = DriveTexts::sizeLabel(file->media.fileSize) + u", removed "_s +
                             DriveTexts::shortDate(file->removedAt);
        p->drawText(g.line, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(meta, Qt::ElideRight, g.line.width()));
        p->setFont(AppTheme::font(17, QFont::DemiBold));
        p->setPen(c.text);
        p->drawText(g.count, Qt::AlignRight | Qt::AlignVCenter, QString::number(file->requestCount));
        // This font also serves the note and the error below; layout() measured the error's
        // wrapped height with the same size.
        p->setFont(AppTheme::font(13));
        p->setPen(c.textMuted);
        p->drawText(g.countWord, Qt::AlignRight | Qt::AlignVCenter,
                    DriveRequestsModel::requestWord(file->requestCount));
        if (!g.closed.isNull()) {
            p->drawText(
                g.closed, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(u"Not taking requests"_s, Qt::ElideRight, g.closed.width()));
        }
        if (state.error) {
            p->setPen(c.danger);
            p->drawText(g.error, Qt::AlignLeft | Qt::TextWordWrap, *state.error);
        }
        break;
    }
    }
    for (const Button &button : g.buttons) {
        // Moving the edges in by half a pixel centres the one-pixel outline on whole pixels, so it
        // stays sharp with antialiasing.
        const QRectF box = QRectF(button.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor ink = button.look == Look::Filled ? QColor(Qt::white) : c.accent;
        if (button.look == Look::Filled) {
            QColor fill = c.accent;
            // A disabled filled button fades its background and keeps the white label, while the
            // other looks switch to muted ink below.
            if (!button.enabled)
                fill.setAlphaF(0.45);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(box, 18, 18);
        } else if (button.look == Look::Outlined) {
            p->setPen(QPen(button.enabled ? c.accent : c.divider, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box, 18, 18);
        }
        if (!button.enabled && button.look != Look::Filled)
            ink = c.textMuted;
        p->setFont(buttonFont());
        p->setPen(ink);
        p->drawText(button.rect, Qt::AlignCenter, button.label);
    }
    p->restore();
}

// Reports the buttons, the note and the error with the rectangles used for painting. Disabled
// buttons are included and marked as such.
QList<RowPart> DriveRequestDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const DriveRequestsModel *model = DriveRequestParts::modelOf(index);
    if (!model)
        return {};
    QList<RowPart> parts;
    const Geometry g = layout(*model, index.row(), rowRect);
    for (const Button &button : g.buttons)
        parts.append({RowPart::Kind::Button, button.label, button.rect, button.enabled});
    if (!g.closed.isNull())
        parts.append({RowPart::Kind::Text, QStringLiteral("Not taking requests"), g.closed});
    const QString error = index.data(DriveRequestsModel::ErrorRole).toString();
    // Only a removed file has an error rectangle of its own; a request shows its error on the date
    // line, so that rectangle is used instead.
    if (!error.isEmpty())
        parts.append({RowPart::Kind::Text, error, g.error.isNull() ? g.line : g.error});
    return parts;
}

// The line under the second heading is not a heading itself.
bool DriveRequestDelegate::rowIsHeading(const QModelIndex &index) const
{
    const auto kind = DriveRequestsModel::Kind(index.data(DriveRequestsModel::KindRole).toInt());
    return kind == DriveRequestsModel::Kind::AccessHeading ||
           kind == DriveRequestsModel::Kind::RemovedHeading;
}
