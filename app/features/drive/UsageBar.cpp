/*
 * Draws storage use as proportional blocks and lays an invisible child widget over each. blocks()
 * works out the geometry for both paintEvent() and placeSegments(), so the children match what is
 * painted. The usage is set at construction, so only a resize moves the blocks.
 */
#include "features/drive/UsageBar.h"

#include "services/drive/DriveTexts.h"
#include "services/drive/DriveUsage.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

using namespace Qt::StringLiterals;

UsageBar::UsageBar(const StorageUsage &usage, bool large, QWidget *parent)
    : QWidget(parent), m_usage(usage), m_large(large)
{
    setObjectName(u"usage-bar"_s);
    setAccessibleName(DriveTexts::usageSummary(usage.used, usage.limit) + u" used"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const UsageSegment &segment : DriveUsage::segments(m_usage)) {
        auto *part = new QWidget(this);
        part->setObjectName(u"usage-segment-"_s + DriveTexts::categoryName(segment.category));
        part->setAccessibleName(segment.label + u", "_s + DriveTexts::sizeLabel(segment.bytes));
        // The children exist to be found and read; mouse events pass through them to the bar.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        part->hide();
        m_segments.insert(segment.category, part);
    }
}

void UsageBar::resizeEvent(QResizeEvent *)
{
    placeSegments();
}

void UsageBar::placeSegments()
{
    // Hiding them all first leaves a category without a block hidden. toAlignedRect() rounds
    // outward, so a child covers its block's fractional edges.
    for (QWidget *part : std::as_const(m_segments))
        part->hide();
    for (const auto &[category, box] : blocks()) {
        if (QWidget *part = m_segments.value(category)) {
            part->setGeometry(box.toAlignedRect());
            part->show();
        }
    }
}

QSize UsageBar::sizeHint() const
{
    return {120, m_large ? 16 : 6};
}

QList<QPair<UsageCategory, QRectF>> UsageBar::blocks() const
{
    const DriveUsage::BarWeights weights = DriveUsage::barWeights(DriveUsage::segments(m_usage));
    QList<QPair<UsageCategory, QRectF>> out;
    // The blank weight counts as a last part with its own gap but gets no block. Weights 3 and 1
    // with blank 4 on a large bar 104 wide leave 100 px after two gaps: blocks of 37.5 at x 0 and
    // 12.5 at x 39.5, then bare track.
    const int parts = int(weights.blocks.size()) + (weights.blank > 0 ? 1 : 0);
    const qreal gap = m_large ? 2 : 1;
    int total = weights.blank;
    for (const DriveUsage::BarBlock &block : weights.blocks)
        total += block.weight;
    // With no weight there is nothing to divide by, and just the track is painted.
    if (total <= 0)
        return out;
    const qreal room = std::max<qreal>(0, width() - gap * std::max(0, parts - 1));
    qreal x = 0;
    for (const DriveUsage::BarBlock &block : weights.blocks) {
        const qreal w = room * block.weight / total;
        out.append({block.category, QRectF(x, 0, w, height())});
        x += w + gap;
    }
    return out;
}

void UsageBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(track, colors().divider);
    // The clip rounds the outer ends of the square blocks; gaps and the blank part show the track.
    painter.setClipPath(track);
    for (const auto &[category, box] : blocks())
        painter.fillRect(box, QColor::fromRgba(DriveTexts::categoryColor(category)));
}
