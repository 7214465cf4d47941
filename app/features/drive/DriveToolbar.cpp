/*
 * Builds one row of search, sort and layout controls in a wide or a bar form and keeps it in step
 * with the place on screen. The constructor creates just the widgets its form needs; the others
 * stay null, so later code checks the pointer or the form. Clicks and typed text leave as signals,
 * and the owner answers by calling show() with the new state. Until it does, buttons and labels
 * keep showing the old one.
 */
#include "features/drive/DriveToolbar.h"

#include "features/drive/DriveBreadcrumb.h"
#include "features/home/HomePage.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

using namespace Qt::StringLiterals;

DriveToolbar::DriveToolbar(Form form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setObjectName(form == Form::Wide ? u"drive-toolbar"_s : u"drive-bar"_s);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(4);
    m_search = new QLineEdit(this);
    m_search->setObjectName(u"drive-search"_s);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(Icons::icon(u"search"_s, colors().textMuted, 18), QLineEdit::LeadingPosition);
    // textEdited fires for the user's typing but not for setText(), so text that show() puts in
    // does not come back as a query.
    connect(m_search, &QLineEdit::textEdited, this, &DriveToolbar::queryEdited);
    if (form == Form::Wide) {
        setFixedHeight(kHeight);
        row->setContentsMargins(8, 0, 12, 0);
        m_breadcrumb = new DriveBreadcrumb(this);
        connect(m_breadcrumb, &DriveBreadcrumb::folderPicked, this, &DriveToolbar::folderPicked);
        row->addWidget(m_breadcrumb, 1);
        m_search->setFixedSize(kSearchWidth, 36);
        m_search->setStyleSheet(u"QLineEdit { border: 1px solid %1; border-radius: 18px; padding: 0 8px; "
                                "background: %2; color: %3; }"_s.arg(
                                    colors().divider.name(), colors().surface.name(), colors().text.name()));
        row->addWidget(m_search);
    } else {
        row->setContentsMargins(0, 0, 0, 0);
        m_title = new QLabel(this);
        m_title->setObjectName(u"drive-bar-title"_s);
        QFont font = m_title->font();
        font.setPointSizeF(font.pointSizeF() * 1.15);
        font.setWeight(QFont::DemiBold);
        m_title->setFont(font);
        // Title and search field both have stretch 1. show() leaves one of them visible, and that
        // one gets the free width.
        row->addWidget(m_title, 1);
        m_search->setFrame(false);
        // "Close search" clears it.
        m_search->setClearButtonEnabled(false);
        m_search->setStyleSheet(
            u"QLineEdit { border: none; background: transparent; color: %1; }"_s.arg(colors().text.name()));
        row->addWidget(m_search, 1);
        m_openSearch = HomePage::iconButton(u"search"_s, u"Search"_s, u"drive-search-open"_s, this);
        m_openSearch->setToolTip(u"Search"_s);
        connect(m_openSearch, &QToolButton::clicked, this, &DriveToolbar::searchOpened);
        row->addWidget(m_openSearch);
        m_closeSearch = HomePage::iconButton(u"close"_s, u"Close search"_s, u"drive-search-close"_s, this);
        m_closeSearch->setToolTip(u"Close search"_s);
        connect(m_closeSearch, &QToolButton::clicked, this, &DriveToolbar::searchClosed);
        row->addWidget(m_closeSearch);
    }
    m_sort = HomePage::iconButton(u"sort"_s, u"Sort"_s, u"drive-sort"_s, this);
    m_sort->setToolTip(u"Sort"_s);
    connect(m_sort, &QToolButton::clicked, this, &DriveToolbar::sortClicked);
    row->addWidget(m_sort);
    m_layout = HomePage::iconButton(u"grid"_s, u"Grid"_s, u"layout-toggle"_s, this);
    // The choice is read at click time, so it follows the last show(). No choice counts as list:
    // the click then asks for the grid, as the button's label says.
    connect(m_layout, &QToolButton::clicked, this,
            [this] { emit layoutPicked(m_layoutChoice == u"grid"_s ? u"list"_s : u"grid"_s); });
    row->addWidget(m_layout);
    if (form == Form::Wide) {
        // Pulling the list down has no desktop form: a button (and F5) loads again.
        QToolButton *reload = HomePage::iconButton(u"rotate"_s, u"Refresh"_s, u"drive-refresh"_s, this);
        reload->setToolTip(u"Refresh (F5)"_s);
        connect(reload, &QToolButton::clicked, this, &DriveToolbar::refreshClicked);
        row->addWidget(reload);
        m_close = HomePage::iconButton(u"close"_s, u"Close"_s, u"drive-close"_s, this);
        m_close->setToolTip(u"Close"_s);
        // Stays hidden until setCloseVisible(true).
        m_close->hide();
        connect(m_close, &QToolButton::clicked, this, &DriveToolbar::closeClicked);
        row->addWidget(m_close);
    }
}

bool DriveToolbar::searchCapable(DriveSection section)
{
    // show() uses this answer for the sort and layout buttons too, so a section named here loses
    // all three controls.
    return section != DriveSection::Links && section != DriveSection::Requests &&
           section != DriveSection::Usage;
}

bool DriveToolbar::sortable(const DrivePlace &place)
{
    return !place.chatFolder && place.section != DriveSection::Recent &&
           place.section != DriveSection::Shared;
}

QString DriveToolbar::searchHint(const DrivePlace &place)
{
    // The chat folder is tested first: its label replaces the section's, whatever section the
    // place carries.
    if (place.chatFolder)
        return u"Search "_s + DriveNames::chatFolderLabel(*place.chatFolder);
    if (place.section == DriveSection::All)
        return u"Search files and folders"_s;
    return u"Search "_s + DriveNames::sectionLabel(place.section);
}

// Takes the whole state at once and may be called repeatedly. The bar form needs a first call, as
// its title, field and both search buttons all start out shown. The name hides QWidget::show(), so
// showing the toolbar itself through its own type takes setVisible(true) or a qualified call.
void DriveToolbar::show(const DrivePlace &place, const QList<PathCrumb> &path,
                        const std::optional<QString> &layoutChoice, bool searchOpen,
                        const QString &searchText)
{
    m_layoutChoice = layoutChoice;
    const bool capable = searchCapable(place.section);
    if (m_breadcrumb)
        m_breadcrumb->show(place, path);
    m_search->setPlaceholderText(searchHint(place));
    // Setting the same text again would move the cursor of someone typing.
    if (m_search->text() != searchText)
        m_search->setText(searchText);
    if (m_form == Form::Wide) {
        m_search->setVisible(capable);
    } else {
        // An open search counts just where the section can be searched. On the usage page with
        // searchOpen true, the title shows and both search buttons hide.
        const bool open = capable && searchOpen;
        m_title->setVisible(!open);
        m_search->setVisible(open);
        m_openSearch->setVisible(capable && !open);
        m_closeSearch->setVisible(open);
    }
    m_sort->setVisible(capable);
    // Visible and enabled differ: Recent shows the button greyed out. sortable() is false for a
    // chat folder, so that case is let through separately.
    m_sort->setEnabled(place.chatFolder || sortable(place));
    // Inside a chat's folder the button sorts that chat's files.
    m_sort->setObjectName(place.chatFolder ? u"chat-sort"_s : u"drive-sort"_s);
    m_layout->setVisible(capable);
    // Icon and label name the layout a click leads to, not the current one: in the grid the button
    // says List.
    const bool grid = layoutChoice == u"grid"_s;
    const QString label = grid ? u"List"_s : u"Grid"_s;
    m_layout->setIcon(Icons::icon(grid ? u"menu"_s : u"grid"_s, colors().textMuted));
    m_layout->setToolTip(label);
    m_layout->setAccessibleName(label);
}

void DriveToolbar::setTitle(const QString &title)
{
    // The wide form has no title, so there the call does nothing.
    if (m_title)
        m_title->setText(title);
}

void DriveToolbar::setCloseVisible(bool visible)
{
    // Does nothing in the bar form, which has no close button.
    if (m_close)
        m_close->setVisible(visible);
}
