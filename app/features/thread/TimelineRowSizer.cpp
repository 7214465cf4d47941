#include "features/thread/TimelineRowSizer.h"

#include "core/text/Emoji.h"
#include "features/thread/bubble/BubbleLayout.h"
#include "models/TimelineModel.h"

#include <QtCore/QStringView>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace TimelineRowEstimate {

// Averages of the bubble text at its size, close enough for a row nobody
// has seen yet: the real height replaces it before the row is painted.
constexpr qreal kCharWidth = 7.4;
constexpr int kLineHeight = 20;
constexpr int kDayLine = 36;
constexpr int kDivider = 42;
constexpr int kSenderLine = 18;
constexpr int kQuote = 48;
constexpr int kForwarded = 18;
constexpr int kReactions = 32;

int textLines(QStringView text, qreal inner)
{
    int lines = 0;
    for (QStringView paragraph : text.tokenize(u'\n')) {
        // The time sits after the last line when it fits, else under it.
        lines += std::max(1, int(std::ceil((paragraph.size() * kCharWidth) / inner)));
    }
    return std::max(lines, 1);
}

int mediaHeight(const QString &type)
{
    if (type == "image"_L1 || type == "video"_L1)
        return 260;
    if (type == "document"_L1 || type == "audio"_L1)
        return 70;
    return 80;
}

// The stored times are UTC ISO texts: comparing their leading digits is
// far cheaper than parsing them, and a day boundary or a run seen from here
// may be off by the time zone or a minute, which an estimate can live with.
bool sameDay(const Message &a, const Message &b)
{
    return QStringView(a->createdAt).left(10) == QStringView(b->createdAt).left(10);
}

// Runs join messages of one sender a few minutes apart: the same ten minutes.
bool sameRun(const Message &before, const Message &after)
{
    return before->senderId == after->senderId && !before.isService() &&
           QStringView(before->createdAt).left(15) == QStringView(after->createdAt).left(15);
}

// One to three emoji alone are drawn large.
int bigEmojiHeight(const Message &m)
{
    if (m->type != "text"_L1 || m->replyToMessageId || !m->body || m->body->size() > 32)
        return 0;
    const std::optional<QStringList> emoji = bigEmoji(m->body);
    if (!emoji)
        return 0;
    const int size = emoji->size() == 1 ? 96 : emoji->size() == 2 ? 67 : 53;
    return int(size * 1.25);
}

} // namespace TimelineRowEstimate

TimelineRowSizer::TimelineRowSizer(QObject *parent) : QAbstractItemDelegate(parent)
{
}

void TimelineRowSizer::setModel(TimelineModel *model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_rows.clear();
    if (!model)
        return;
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (first <= int(m_rows.size()))
            m_rows.insert(m_rows.begin() + first, size_t(last - first + 1), Row{});
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        if (last < int(m_rows.size()))
            m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                if (from >= int(m_rows.size()) || to > int(m_rows.size()))
                    return;
                const Row moved{m_rows[size_t(from)].height, false};
                m_rows.erase(m_rows.begin() + from);
                m_rows.insert(m_rows.begin() + (to > from ? to - 1 : to), moved);
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_rows.clear(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { m_rows.clear(); });
    // A changed row keeps its height as the estimate until it is measured again.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                forget(topLeft.row(), bottomRight.row());
            });
}

void TimelineRowSizer::setDelegate(QAbstractItemDelegate *delegate)
{
    if (delegate == m_delegate)
        return;
    if (m_delegate)
        disconnect(m_delegate, nullptr, this, nullptr);
    m_delegate = delegate;
    m_rows.clear();
    if (!delegate)
        return;
    // The delegate's own invalidation (a theme or chat setting change):
    // every row is measured again as it is seen.
    connect(delegate, &QAbstractItemDelegate::sizeHintChanged, this, [this](const QModelIndex &index) {
        if (index.isValid())
            forget(index.row(), index.row());
        else
            forgetAll();
        emit sizeHintChanged(index);
    });
}

void TimelineRowSizer::syncRows() const
{
    const int rows = m_model ? m_model->rowCount() : 0;
    if (int(m_rows.size()) != rows) {
        // Out of step with the model (a change the table did not follow):
        // start over with estimates.
        m_rows.assign(size_t(rows), Row{});
    }
}

void TimelineRowSizer::forget(int first, int last)
{
    last = std::min(last, int(m_rows.size()) - 1);
    for (int row = std::max(first, 0); row <= last; ++row)
        m_rows[size_t(row)].measured = false;
}

void TimelineRowSizer::forgetAll()
{
    forget(0, int(m_rows.size()) - 1);
}

bool TimelineRowSizer::isMeasured(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].measured;
}

int TimelineRowSizer::measuredCount() const
{
    return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row &row) { return row.measured; }));
}

bool TimelineRowSizer::measure(int first, int last)
{
    if (!m_delegate || !m_model || m_width <= 0)
        return false;
    syncRows();
    bool changed = false;
    last = std::min(last, int(m_rows.size()) - 1);
    for (int row = std::max(first, 0); row <= last; ++row) {
        Row &entry = m_rows[size_t(row)];
        if (entry.measured)
            continue;
        const int height = m_delegate->sizeHint(m_option, m_model->index(row)).height();
        changed = changed || height != entry.height;
        entry = {height, true};
    }
    return changed;
}

int TimelineRowSizer::estimate(int row, int width) const
{
    using namespace TimelineRowEstimate;
    const Message &m = m_model->messageAt(row);
    const Message *before = row > 0 ? &m_model->messageAt(row - 1) : nullptr;
    const bool pending = m_model->isPendingRow(row);
    int height = 0;
    if (!pending && (!before || !sameDay(*before, m)))
        height += kDayLine;
    if (!pending && m_model->dividerSequence() == m->sequence)
        height += kDivider;
    if (m.isService())
        return height + kLineHeight + 16;
    if (m.extra().deletedAt || m.extra().moderation)
        return height + kLineHeight + 24;
    const bool runStarts = !before || !sameRun(*before, m);
    height += runStarts ? 8 : 2;
    if (runStarts && !m_model->index(row).data(TimelineRoles::OutgoingRole).toBool())
        height += kSenderLine;
    if (const int big = bigEmojiHeight(m))
        return height + big;
    const qreal inner = std::max<qreal>(BubbleMetrics::maxBubbleWidth(width) - 2 * BubbleMetrics::kPadX, 40);
    const QString &body = m->body ? *m->body : QString();
    const bool text = m->type == "text"_L1;
    if (!text)
        height += mediaHeight(m->type) + (body.isEmpty() ? 0 : 4);
    if (text || !body.isEmpty())
        height += textLines(body, inner) * kLineHeight;
    if (m->replyToMessageId)
        height += kQuote;
    if (m.extra().forwardedFromUserId || m.extra().forwardedFromName || m.extra().forwardedFromMessageId)
        height += kForwarded;
    if (!m->reactions.isEmpty())
        height += kReactions;
    return height + 2 * int(BubbleMetrics::kPadY);
}

void TimelineRowSizer::setWidth(int width)
{
    if (width == m_width)
        return;
    // Heights follow the width: every row is measured again as it is seen,
    // its height at the old width standing in until then. Starting over from
    // text estimates instead would let the scroll bar flip for ever when the
    // measured rows fit the viewport and the estimated ones do not (each
    // flip changes the width, which threw the measures away).
    m_width = width;
    m_option.rect = QRect(0, 0, width, 0);
    forgetAll();
}

QSize TimelineRowSizer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!m_model || index.model() != m_model)
        return m_delegate ? m_delegate->sizeHint(option, index) : QSize();
    // Before the view has told its width, estimates at the asked width
    // stand in (the table starts over once the width is known).
    const int width = m_width > 0 ? m_width : std::max(option.rect.width(), 400);
    syncRows();
    Row &entry = m_rows[size_t(index.row())];
    if (entry.height < 0)
        entry.height = estimate(index.row(), width);
    return {width, entry.height};
}

void TimelineRowSizer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    if (m_delegate)
        m_delegate->paint(painter, option, index);
}

bool TimelineRowSizer::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return m_delegate && m_delegate->editorEvent(event, model, option, index);
}

bool TimelineRowSizer::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return m_delegate && m_delegate->helpEvent(event, view, option, index);
}

QList<int> TimelineRowSizer::paintingRoles() const
{
    return m_delegate ? m_delegate->paintingRoles() : QList<int>{};
}
