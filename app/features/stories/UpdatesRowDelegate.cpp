/*
 * Draws the rows of the Updates list and tells where a point falls in them, both from the same
 * rectangles, so that what is seen and what is hit agree. paint() switches on the kind of row that
 * UpdatesModel gives for the index. A failed post gets a Retry and a Discard button, whose boxes
 * retryBox() and discardBox() compute from the row's rectangle; hitAt(), helpEvent() and
 * rowParts() use these boxes again. Nothing is kept between calls: the row is read from the model
 * anew.
 */
#include "features/stories/UpdatesRowDelegate.h"

#include "features/search/RowPaint.h"
#include "features/stories/StoryAvatarPaint.h"
#include "models/UpdatesModel.h"
#include "widgets/icons/Icons.h"
#include "widgets/text/LineElider.h"
#include "widgets/text/PaintedLine.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

namespace {

constexpr int kHeaderHeight = 40;
constexpr int kRowHeight = 68;
constexpr int kEmptyHeight = 120;
constexpr int kErrorLines = 2;

// Null when the index is invalid or belongs to another model, for instance a proxy put in between.
// The public methods that read the model test for it; paintPending() and paintGroup() don't, since
// paint() has already done so.
const UpdatesModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const UpdatesModel *>(index.model());
}

// A failed post's title over its error in the danger colour, the pair
// centred in the text box. The error may take two lines; a longer one ends
// in an ellipsis.
void paintFailure(QPainter *p, const QRect &text, const QString &title, const QString &error,
                  const AppColors &c)
{
    const QFont titleFont = AppTheme::font(15, QFont::DemiBold);
    const QFont errorFont = AppTheme::font(13);
    QTextLayout lines(LineElider::elide(error, errorFont, text.width(), kErrorLines), errorFont);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(wrap);
    lines.beginLayout();
    qreal errorHeight = 0;
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLineWidth(text.width());
        line.setPosition(QPointF(0, errorHeight));
        errorHeight += line.height();
    }
    lines.endLayout();
    const int titleHeight = QFontMetrics(titleFont).height();
    // The title, a gap of 2 and the error are centred as one block: with a title of 20 and an
    // error of 32 the block is 54 high and starts 27 above the centre.
    int top = text.center().y() - (titleHeight + 2 + int(errorHeight)) / 2;
    p->setFont(titleFont);
    p->setPen(c.text);
    PaintedLine::draw(p, QRect(text.left(), top, text.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      title);
    top += titleHeight + 2;
    p->setPen(c.danger);
    lines.draw(p, QPointF(text.left(), top));
}

} // namespace

QSize UpdatesRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    if (!model)
        return {};
    switch (model->rowAt(index.row()).kind) {
    case UpdatesModel::Kind::Header:
        return {option.rect.width(), kHeaderHeight};
    case UpdatesModel::Kind::Empty:
        return {option.rect.width(), kEmptyHeight};
    default:
        return {option.rect.width(), kRowHeight};
    }
}

// The box sits left of the discard button: counted from rect.right() less the padding it covers
// -112 to -45, and the discard box starts at -36, which leaves 8 pixels between them. A change of
// one box's width has to be carried into this sum.
QRect UpdatesRowDelegate::retryBox(const QRect &rect)
{
    return {rect.right() - RowPaint::kPad - 40 - 72, rect.center().y() - 16, 68, 32};
}

QRect UpdatesRowDelegate::discardBox(const QRect &rect)
{
    return {rect.right() - RowPaint::kPad - 36, rect.center().y() - 18, 36, 36};
}

void UpdatesRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    if (!model)
        return;
    const UpdatesModel::Row &row = model->rowAt(index.row());
    const AppColors &c = colors();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (row.kind) {
    case UpdatesModel::Kind::Header:
        p->setFont(AppTheme::font(13, QFont::DemiBold));
        p->setPen(c.textMuted);
        p->drawText(option.rect.adjusted(16, 16, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        break;
    case UpdatesModel::Kind::Empty:
        p->setFont(AppTheme::font(14));
        p->setPen(c.textMuted);
        p->drawText(option.rect.adjusted(32, 32, -32, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                    row.text);
        break;
    case UpdatesModel::Kind::Pending:
        paintPending(p, option, index);
        break;
    case UpdatesModel::Kind::Group:
        paintGroup(p, option, index);
        break;
    }
    p->restore();
}

// The leading mark has three states, tested in this order: an error icon, an arc once a file
// upload has reported more than 0, and a spinner for the rest, such as a post without a file.
// Expects a Pending row, whose pending record it dereferences.
void UpdatesRowDelegate::paintPending(QPainter *p, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const PendingStory &story = *modelOf(index)->rowAt(index.row()).pending;
    const AppColors &c = colors();
    const QRect rect = option.rect;
    RowPaint::hoverShade(p, option);
    const QRectF lead(rect.left() + RowPaint::kPad + 2, rect.center().y() - 20, 40, 40);
    if (story.error) {
        Icons::paint(p, lead.adjusted(8, 8, -8, -8), QStringLiteral("error"), c.danger);
    } else if (story.file && story.progress && *story.progress > 0) {
        // The share uploaded, as an arc from twelve o'clock.
        const QRectF arc = lead.adjusted(6, 6, -6, -6);
        QColor track = c.accent;
        track.setAlphaF(0.2);
        p->setPen(QPen(track, 3));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(arc);
        p->setPen(QPen(c.accent, 3, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. 90 *
        // 16 is the top, and the minus turns the arc clockwise: a share of 0.25 gives a span of
        // -1440, a quarter turn. The clamp holds a share above 1 at the full circle.
        p->drawArc(arc, 90 * 16, -int(360 * 16 * std::clamp(*story.progress, 0.0, 1.0)));
    } else {
        RowPaint::spinner(p, lead.adjusted(6, 6, -6, -6), c.accent, 3);
    }
    const int left = RowPaint::textLeft(rect);
    // On a failed post the text ends 8 pixels before Retry, so a long error wraps instead of
    // running under the buttons.
    const int right = story.error ? retryBox(rect).left() - 8 : rect.right() - RowPaint::kPad;
    const QRect text(left, rect.top(), right - left, rect.height());
    if (story.error)
        paintFailure(p, text, UpdatesModel::pendingTitle(story), UpdatesModel::pendingSubtitle(story), c);
    else
        RowPaint::twoLines(p, text, UpdatesModel::pendingTitle(story), UpdatesModel::pendingSubtitle(story),
                           c);
    if (story.error) {
        p->setFont(AppTheme::font(14, QFont::DemiBold));
        p->setPen(c.accent);
        p->drawText(retryBox(rect), Qt::AlignCenter, QStringLiteral("Retry"));
        Icons::paint(p, QRectF(discardBox(rect)).adjusted(8, 8, -8, -8), QStringLiteral("close"),
                     c.textMuted);
    }
}

void UpdatesRowDelegate::paintGroup(QPainter *p, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    const UpdatesModel::Row &row = model->rowAt(index.row());
    const StoryGroup &group = model->viewingList().at(row.viewIndex);
    const AppColors &c = colors();
    const QRect rect = option.rect;
    RowPaint::hoverShade(p, option);
    // The ring adds 4 pixels on each side of the 22-radius avatar.
    const QRectF box(rect.left() + RowPaint::kPad - 4, rect.center().y() - 26 + 1, 52, 52);
    // rect.center() rounds down, which the added 1 makes up for: in a row from 0 to 67 the centre
    // is 33 and the box covers 8 to 60, leaving 8 pixels above and below.
    StoryAvatarPaint::paint(p, box, UpdatesModel::avatarOf(group.last().author),
                            UpdatesModel::ringOf(group, row.mine));
    const int left = RowPaint::textLeft(rect);
    RowPaint::twoLines(p, QRect(left, rect.top(), rect.right() - RowPaint::kPad - left, rect.height()),
                       UpdatesModel::groupTitle(group, row.mine),
                       UpdatesModel::groupSubtitle(group, row.mine), c);
}

// Discard is drawn as an icon without words, so it alone gets a tooltip here; when the pointer is
// elsewhere, or buttonTip() declines, the default handling follows.
bool UpdatesRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (hitAt(option.rect, index, event->pos()) == Hit::Discard &&
        RowPaint::buttonTip(event, view, discardBox(option.rect), QStringLiteral("Discard")))
        return true;
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// A group row is one target, while a posting row answers only on its two buttons and only once it
// has failed; until then, and for headers and the empty text, the result is None. The rectangle
// must be the one the row was painted in, or the boxes are off.
UpdatesRowDelegate::Hit UpdatesRowDelegate::hitAt(const QRect &rect, const QModelIndex &index,
                                                  const QPoint &pos) const
{
    const UpdatesModel *model = modelOf(index);
    if (!model || !rect.contains(pos))
        return Hit::None;
    const UpdatesModel::Row &row = model->rowAt(index.row());
    if (row.kind == UpdatesModel::Kind::Group)
        return Hit::Row;
    if (row.kind != UpdatesModel::Kind::Pending || !row.pending->error)
        return Hit::None;
    if (retryBox(rect).contains(pos))
        return Hit::Retry;
    if (discardBox(rect).contains(pos))
        return Hit::Discard;
    return Hit::None;
}

// Lists the buttons under the same condition as hitAt(), so a part is offered just when a click on
// it would be taken.
QList<RowPart> UpdatesRowDelegate::rowParts(const QRect &rowRect, const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    if (!model)
        return {};
    const UpdatesModel::Row &row = model->rowAt(index.row());
    if (row.kind != UpdatesModel::Kind::Pending || !row.pending->error)
        return {};
    return {{RowPart::Kind::Button, QStringLiteral("Retry"), retryBox(rowRect)},
            {RowPart::Kind::Button, QStringLiteral("Discard"), discardBox(rowRect)}};
}

bool UpdatesRowDelegate::rowIsHeading(const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    return model && model->rowAt(index.row()).kind == UpdatesModel::Kind::Header;
}

bool UpdatesRowDelegate::rowHasAction(const QModelIndex &index) const
{
    const UpdatesModel *model = modelOf(index);
    return model && model->rowAt(index.row()).kind == UpdatesModel::Kind::Group;
}
