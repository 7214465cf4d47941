#include "features/groups/TagChips.h"

#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>

namespace TagChipParts {

constexpr int kGap = 4;
constexpr int kHeight = 22;

QFont chipFont()
{
    return AppTheme::font(12);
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
    updateGeometry();
    update();
}

QList<QRect> TagChips::layout(const QStringList &tags, int width)
{
    QList<QRect> out;
    const QFontMetrics metrics(chipFont());
    int x = 0;
    int y = kGap;
    for (const QString &tag : tags) {
        const int w = std::min(metrics.horizontalAdvance(tag) + 16, std::max(width, 24));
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
        p->drawText(pill.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                    p->fontMetrics().elidedText(tags.at(i), Qt::ElideRight, pill.width() - 16));
    }
    p->restore();
}

void TagChips::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(&p, QPoint(0, 0), m_tags, width());
}
