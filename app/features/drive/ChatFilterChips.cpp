/*
 * Lays out one checkable chip per file filter and reports clicks as a filter. The enum value
 * doubles as the button id, which ties the chips, the signal and chip() together.
 */
#include "features/drive/ChatFilterChips.h"

#include "features/drive/DriveSidebar.h"
#include "services/drive/ChatViewChoices.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

ChatFilterChips::ChatFilterChips(ChatFileFilter current, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"chat-filters"_s);
    setAccessibleName(u"File types"_s);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    QHBoxLayout *line = DriveSidebar::chipRow(this, u"chat-filters-row"_s);
    // The chips are children of the widget that holds the row, not of this one.
    QWidget *row = line->parentWidget();
    for (const ChatFileFilter filter : {ChatFileFilter::All, ChatFileFilter::Photos, ChatFileFilter::Videos,
                                        ChatFileFilter::Audio, ChatFileFilter::Gifs, ChatFileFilter::Files}) {
        auto *chip = new QPushButton(DriveNames::filterLabel(filter), row);
        chip->setObjectName(u"chat-filter-"_s + ChatViewChoices::filterName(filter));
        chip->setCheckable(true);
        chip->setChecked(filter == current);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setAccessibleName(DriveNames::filterLabel(filter) +
                                (filter == current ? u", selected"_s : QString()));
        // Look and accessible name are worked out once from current; a click changes the checked
        // state and emits filterPicked.
        chip->setStyleSheet(DriveSidebar::chipStyle(filter == current));
        // Keeps a chip from being squeezed below its label; measured after the style is set, since
        // padding counts.
        chip->setMinimumWidth(chip->sizeHint().width());
        m_group->addButton(chip, int(filter));
        line->addWidget(chip);
    }
    line->addStretch(1);
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int id) { emit filterPicked(ChatFileFilter(id)); });
}

QAbstractButton *ChatFilterChips::chip(ChatFileFilter filter) const
{
    // Gives null for a filter without a chip.
    return m_group->button(int(filter));
}
