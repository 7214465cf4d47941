/*
 * Builds the usage summary once, in the constructor, from top to bottom: figures, bar, level
 * message, legend rows and, in the full form, the caption and Trash line. Nothing here updates it
 * later, so new usage or another selection needs a new header. Taps and clicks leave as signals;
 * filtering and emptying the Trash are up to the receiver.
 */
#include "features/drive/UsageHeader.h"

#include "features/drive/UsageBar.h"
#include "features/drive/UsageLegendRow.h"
#include "services/drive/DriveTexts.h"
#include "services/drive/DriveUsage.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The name becomes the object name, by which the line can be found. Plain text keeps any markup in
// the message from being interpreted, and the colour is fixed at creation.
QLabel *usageLine(const QString &text, const QString &name, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(size));
    label->setStyleSheet(u"color: %1;"_s.arg(color.name()));
    return label;
}

} // namespace

UsageHeader::UsageHeader(const StorageUsage &usage, std::optional<UsageCategory> selected, bool fullForm,
                         bool offerEmptyTrash, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"usage-header"_s);
    const AppColors &c = colors();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *figures = new QLabel(this);
    figures->setObjectName(u"usage-header-figures"_s);
    figures->setTextFormat(Qt::RichText);
    // The sizes are escaped because the label parses HTML. The single arg() call with four values
    // fills all the places in one pass, so inserted text is never searched for further markers.
    figures->setText(
        AppTheme::scaled(u"<span style='font-size:24px; font-weight:600; color:%1'>%2</span>"
                         "<span style='font-size:14px; color:%3'>&nbsp;&nbsp;of %4 used</span>"_s.arg(
                             c.text.name(), DriveTexts::sizeLabel(usage.used).toHtmlEscaped(),
                             c.textMuted.name(), DriveTexts::sizeLabel(usage.limit).toHtmlEscaped())));
    // Gives screen readers the figures without the markup.
    figures->setAccessibleName(DriveTexts::usageSummary(usage.used, usage.limit) + u" used"_s);
    column->addWidget(figures);
    column->addWidget(new UsageBar(usage, true, this));

    const UsageLevel level = usage.level();
    const QColor tone = level == UsageLevel::Ok ? c.textMuted : level == UsageLevel::Near ? c.text : c.danger;
    column->addWidget(usageLine(DriveUsage::levelMessage(usage), u"usage-level"_s, tone, 14, this));

    for (const UsageSegment &segment : DriveUsage::segments(usage)) {
        const bool tappable = segment.category != UsageCategory::Other;
        // An empty selection equals no category, so then no row is marked.
        auto *row = new UsageLegendRow(segment, selected == segment.category, tappable, this);
        if (tappable) {
            const UsageCategory category = segment.category;
            // The lambda keeps the selection the header was built with. If X was selected, tapping
            // X emits nullopt and tapping Y emits Y; tapping X again on this same header emits
            // nullopt again.
            connect(row, &UsageLegendRow::tapped, this, [this, category, selected] {
                // A second tap on the picked kind lists everything again.
                emit categoryPicked(selected == category ? std::nullopt : std::optional(category));
            });
        }
        column->addWidget(row);
    }
    if (!fullForm)
        return;
    column->addWidget(
        usageLine(u"Pick a type to list only those files here. The filter works one folder at a time."_s,
                  u"usage-caption"_s, c.textMuted, 13, this));
    // The caller must offer it and the Trash must hold something; otherwise the line isn't created
    // at all.
    if (offerEmptyTrash && usage.trashBytes > 0) {
        auto *trash = new QWidget(this);
        trash->setObjectName(u"usage-trash"_s);
        auto *line = new QHBoxLayout(trash);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(usageLine(DriveTexts::sizeLabel(usage.trashBytes) +
                                      u" of this is in the Trash and still counts."_s,
                                  u"usage-trash-text"_s, c.textMuted, 13, trash),
                        1);
        auto *empty = new QPushButton(u"Empty Trash"_s, trash);
        empty->setObjectName(u"usage-empty-trash"_s);
        empty->setFlat(true);
        empty->setStyleSheet(u"color: %1;"_s.arg(c.accent.name()));
        connect(empty, &QPushButton::clicked, this, &UsageHeader::emptyTrashRequested);
        line->addWidget(empty);
        column->addWidget(trash);
    }
}

// Relies on UsageLegendRow naming itself with the same prefix and category name, so the two must
// change together. Returns null for a category that has no row.
UsageLegendRow *UsageHeader::row(UsageCategory category) const
{
    return findChild<UsageLegendRow *>(u"legend-"_s + DriveTexts::categoryName(category));
}
