/*
 * Builds a strip of checkable buttons in a scroll area without scroll bars, one tab for each entry
 * of labels(). A tab's position in labels() is its id in the button group and the index that tab()
 * and setSelected() take. setSelected() stores the index, checks the button and calls restyle(),
 * which colours the tabs from that stored index and not from their checked state.
 */
#include "features/search/SearchScopeTabs.h"

#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

const QStringList &SearchScopeTabs::labels()
{
    static const QStringList names{QStringLiteral("All"),      QStringLiteral("People"),
                                   QStringLiteral("Chats"),    QStringLiteral("Channels"),
                                   QStringLiteral("Messages"), QStringLiteral("Files"),
                                   QStringLiteral("Downloads")};
    return names;
}

// The order follows labels() entry by entry, so both lists must change together. The last label,
// Downloads, has no key: index 6 is valid for a tab but past the end here.
const QStringList &SearchScopeTabs::scopeKeys()
{
    static const QStringList keys{QStringLiteral("all"),      QStringLiteral("people"),
                                  QStringLiteral("chats"),    QStringLiteral("channels"),
                                  QStringLiteral("messages"), QStringLiteral("files")};
    return keys;
}

SearchScopeTabs::SearchScopeTabs(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("search-tabs"));
    setAccessibleName(QStringLiteral("Search in"));
    setFixedHeight(40);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("search-tabs-strip"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < labels().size(); ++i) {
        auto *button = new QPushButton(labels()[i], strip);
        button->setObjectName(QStringLiteral("search-tab-") + labels()[i]);
        button->setAccessibleName(labels()[i]);
        button->setCheckable(true);
        CheckButtonAccessible::adopt(button, true);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(40);
        m_group->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch(1);
    setWidget(strip);
    // idClicked comes from a click and not from setChecked(), so setSelected() called from code
    // does not lead into tabPressed.
    connect(m_group, &QButtonGroup::idClicked, this, &SearchScopeTabs::tabPressed);
    setSelected(0);
}

QAbstractButton *SearchScopeTabs::tab(int index) const
{
    return m_group->button(index);
}

// An index with no button is still stored; the checked button stays as it was, and restyle() then
// shows no tab as selected.
void SearchScopeTabs::setSelected(int index)
{
    m_selected = index;
    if (QAbstractButton *button = m_group->button(index)) {
        button->setChecked(true);
        // Scrolls the strip when the tab is out of view, with a margin of 24 pixels at the side so
        // that part of its neighbour can show.
        ensureWidgetVisible(button, 24, 0);
    }
    restyle();
}

void SearchScopeTabs::restyle()
{
    const AppColors &c = colors();
    // A rule along the bottom of the strip; the selected tab's underline over it.
    setStyleSheet(QStringLiteral("QScrollArea#search-tabs { border: none; border-bottom: 1px solid %1;"
                                 " background: transparent; }"
                                 "QWidget#search-tabs-strip { background: transparent; }")
                      .arg(c.divider.name()));
    for (QAbstractButton *button : m_group->buttons()) {
        const bool on = m_group->id(button) == m_selected;
        button->setFont(AppTheme::font(14, on ? QFont::DemiBold : QFont::Medium));
        // Both states have a 2 pixel bottom border, transparent when not selected, so selecting a
        // tab does not shift its text upwards.
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; border-bottom: 2px solid %2;"
                           " padding: 0 8px; background: transparent; }"
                           "QPushButton:focus { background: %3; }")
                .arg((on ? c.accent : c.textMuted).name(),
                     on ? c.accent.name() : QStringLiteral("transparent"), c.divider.name()));
    }
}
