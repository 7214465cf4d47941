/*
 * Turns a list of tags into rounded pills, either as child labels of a widget or painted straight
 * into a list row. Both ways take their rectangles from layout(), as do the height answers and the
 * readable parts, so a change to the wrapping belongs there and nowhere else. The widget builds
 * its labels when tags are set and places them again on each resize.
 */
#include "features/groups/TagChips.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QLabel>

namespace TagChipParts {

constexpr int kGap = 4;
constexpr int kHeight = 22;

QFont chipFont()
{
    return AppTheme::font(12);
}

QString keyOf(const QString &tag)
{
    return QStringLiteral("member-tag-") + tag;
}

// Shortened only in a pill held to the line's width: measured at the exact
// advance, the text would lose its end to rounding.
QString elided(const QString &tag, int width)
{
    // The 16 is 8 px of padding on each side, the same 8 that paint() takes off the pill. A text
    // 40 px wide therefore needs a pill of 56.
    const QFontMetrics metrics(chipFont());
    if (metrics.horizontalAdvance(tag) + 16 <= width)
        return tag;
    return metrics.elidedText(tag, Qt::ElideRight, width - 16);
}

} // namespace TagChipParts

using namespace TagChipParts;

TagChips::TagChips(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TagChips::setTags(const QStringList &tags)
{
    m_tags = tags;
    setAccessibleName(tags.join(QStringLiteral(", ")));
    qDeleteAll(m_pills);
    m_pills.clear();
    const AppColors &c = colors();
    for (const QString &tag : tags) {
        auto *pill = new QLabel(this);
        pill->setObjectName(keyOf(tag));
        pill->setAccessibleName(tag);
        // Plain text keeps a tag that looks like markup from being rendered as rich text.
        pill->setTextFormat(Qt::PlainText);
        pill->setAlignment(Qt::AlignCenter);
        pill->setFont(chipFont());
        pill->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                                .arg(c.surface.name(), c.textMuted.name())
                                .arg(kHeight / 2));
        // A child added to a parent that is already visible stays hidden until it is shown.
        pill->show();
        m_pills.append(pill);
    }
    placePills();
    // The height depends on the tags, so the surrounding layout has to ask for it again.
    updateGeometry();
}

void TagChips::placePills()
{
    const QList<QRect> rects = layout(m_tags, width());
    // Pills, tags and rectangles share one index, so m_tags and m_pills must be filled to the same
    // length before this runs.
    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        m_pills.at(i)->setGeometry(rects.at(i));
        m_pills.at(i)->setText(elided(m_tags.at(i), rects.at(i).width()));
    }
}

void TagChips::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePills();
}

QList<QRect> TagChips::layout(const QStringList &tags, int width)
{
    QList<QRect> out;
    const QFontMetrics metrics(chipFont());
    int x = 0;
    int y = kGap;
    for (const QString &tag : tags) {
        // At width 100, texts of 40 and 30 px give pills of 56 and 46. The second would run from
        // 60 to 106, so it moves to x 0, y 30.
        const int w = std::min(metrics.horizontalAdvance(tag) + 16, std::max(width, 24));
        // A pill at the start of a line stays there even when the 24 px minimum is wider than the
        // line; wrapping it would leave an empty line.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kHeight + kGap;
        }
        out.append(QRect(x, y, w, kHeight));
        x += w + kGap;
    }
    return out;
}

int TagChips::heightFor(const QStringList &tags, int width)
{
    const QList<QRect> pills = layout(tags, width);
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a single line spans 4 to
    // 25 and takes 26 px.
    return pills.isEmpty() ? 0 : pills.last().bottom() + 1;
}

int TagChips::heightForWidth(int width) const
{
    return heightFor(m_tags, width);
}

QSize TagChips::sizeHint() const
{
    return {320, heightForWidth(320)};
}

void TagChips::paint(QPainter *p, QPoint at, const QStringList &tags, int width)
{
    const AppColors &c = colors();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setFont(chipFont());
    const QList<QRect> pills = layout(tags, width);
    for (qsizetype i = 0; i < pills.size(); ++i) {
        const QRect pill = pills.at(i).translated(at);
        p->setPen(Qt::NoPen);
        p->setBrush(c.surface);
        p->drawRoundedRect(pill, kHeight / 2.0, kHeight / 2.0);
        p->setPen(c.textMuted);
        p->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter, elided(tags.at(i), pill.width()));
    }
    p->restore();
}

QList<RowPart> TagChips::parts(QPoint at, const QStringList &tags, int width)
{
    QList<RowPart> out;
    const QList<QRect> pills = layout(tags, width);
    for (qsizetype i = 0; i < pills.size(); ++i) {
        RowPart part{RowPart::Kind::Text, tags.at(i), pills.at(i).translated(at)};
        part.key = keyOf(tags.at(i));
        out.append(part);
    }
    return out;
}
