/*
 * Builds the section switcher as either a column or a row of chips and reports what the user picks
 * through signals. Both forms share one exclusive button group whose ids are the section values,
 * so a click, entry() and restyle() all translate between button and section the same way. The
 * setters store their state and call restyle(), which redraws the buttons, badge and rule from
 * that state; the usage meter is instead replaced whole by setUsage().
 */
#include "features/drive/DriveSidebar.h"

#include "features/drive/UsageMeter.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The order here is the order on screen. It does not affect the icons, which go by the enum's
// values.
const QList<DriveSection> kSections{DriveSection::All,    DriveSection::Recent, DriveSection::Starred,
                                    DriveSection::Shared, DriveSection::Links,  DriveSection::Requests,
                                    DriveSection::Trash,  DriveSection::Usage};

} // namespace

DriveSidebar::DriveSidebar(Form form, QWidget *parent) : QWidget(parent), m_form(form)
{
    setObjectName(form == Form::Column ? u"drive-sidebar"_s : u"drive-section-chips"_s);
    setAccessibleName(u"Sections"_s);
    m_group = new QButtonGroup(this);
    // Checking one entry unchecks the previous one, so setCurrent() need only check the new one.
    m_group->setExclusive(true);
    const auto addEntry = [this](DriveSection section, QWidget *parent) {
        auto *entry = new QPushButton(DriveNames::sectionLabel(section), parent);
        entry->setObjectName(u"section-"_s + DriveNames::sectionName(section));
        entry->setCheckable(true);
        entry->setCursor(Qt::PointingHandCursor);
        m_group->addButton(entry, int(section));
        return entry;
    };
    // A tap goes to the section even when it is the current one.
    connect(m_group, &QButtonGroup::idClicked, this,
            [this](int id) { emit sectionPicked(DriveSection(id)); });

    if (form == Form::Column) {
        setFixedWidth(kWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 12, 8, 8);
        column->setSpacing(2);
        auto *title = new QLabel(u"Cloud Storage"_s, this);
        title->setObjectName(u"drive-sidebar-title"_s);
        title->setFont(AppTheme::font(18, QFont::DemiBold));
        title->setContentsMargins(8, 0, 0, 10);
        column->addWidget(title);
        addUploadButtons(column);
        // Usage gets no entry here; the meter at the foot leads to it instead.
        for (const DriveSection section : kSections) {
            if (section == DriveSection::Usage)
                continue;
            QPushButton *entry = addEntry(section, this);
            entry->setFixedHeight(40);
            column->addWidget(entry);
            if (section == DriveSection::Requests) {
                // The badge sits in a layout inside the button itself: the stretch pushes it to
                // the right edge, 10 px in, while the button still draws its own icon and label.
                auto *inside = new QHBoxLayout(entry);
                inside->setContentsMargins(0, 0, 10, 0);
                inside->addStretch(1);
                m_badge = new QLabel(entry);
                m_badge->setObjectName(u"drive-requests-badge"_s);
                m_badge->setAlignment(Qt::AlignCenter);
                m_badge->setMinimumWidth(20);
                m_badge->setFixedHeight(20);
                m_badge->hide();
                inside->addWidget(m_badge, 0, Qt::AlignVCenter);
            }
        }
        column->addStretch(1);
        auto *rule = new QFrame(this);
        rule->setObjectName(u"drive-sidebar-rule"_s);
        rule->setFixedHeight(1);
        column->addWidget(rule);
        m_meterHost = new QVBoxLayout;
        m_meterHost->setContentsMargins(0, 4, 0, 0);
        column->addLayout(m_meterHost);
        // Puts a meter in place at once, without figures, until the first real call replaces it.
        setUsage(std::nullopt, std::nullopt);
    } else {
        QHBoxLayout *line = chipRow(this, u"drive-chips-row"_s);
        for (const DriveSection section : kSections) {
            // The layout's parent is the scrolled row, not the sidebar. A chip made with the
            // sidebar as parent would first sit outside the scroll area.
            QPushButton *chip = addEntry(section, line->parentWidget());
            chip->setFixedHeight(32);
            line->addWidget(chip);
        }
        line->addStretch(1);
    }
    // Must come last: it runs restyle(), which gives the entries, upload buttons, badge and rule
    // made above their first look.
    setCurrent(DriveSection::All);
}

void DriveSidebar::addUploadButtons(QVBoxLayout *column)
{
    // "Upload" opens its menu, or closes it when it is open.
    m_uploadMenu = new QMenu(this);
    m_uploadMenu->setObjectName(u"drive-upload-menu"_s);
    QAction *files = m_uploadMenu->addAction(u"Upload files"_s, this, &DriveSidebar::uploadFilesPicked);
    files->setObjectName(u"drive-upload-files"_s);
    QAction *folder = m_uploadMenu->addAction(u"Upload folder"_s, this, &DriveSidebar::uploadFolderPicked);
    folder->setObjectName(u"drive-upload-folder"_s);
    // Lets eventFilter() see presses that reach the open menu, including those outside its bounds.
    m_uploadMenu->installEventFilter(this);
    m_upload = new QPushButton(u"Upload"_s, this);
    m_upload->setObjectName(u"drive-upload"_s);
    m_upload->setFixedHeight(40);
    m_upload->setIconSize(QSize(20, 20));
    m_upload->setCursor(Qt::PointingHandCursor);
    connect(m_upload, &QPushButton::clicked, this, [this] {
        if (m_uploadMenu->isVisible()) {
            m_uploadMenu->hide();
            return;
        }
        // The menu is at least as wide as the button and opens 4 px below it. popup() returns at
        // once, so the click handler does not wait for a choice.
        m_uploadMenu->setMinimumWidth(m_upload->width());
        m_uploadMenu->popup(m_upload->mapToGlobal(QPoint(0, m_upload->height() + 4)));
    });
    column->addWidget(m_upload);
    column->addSpacing(6);
    m_newFolder = new QPushButton(u"New folder"_s, this);
    m_newFolder->setObjectName(u"drive-new-folder"_s);
    m_newFolder->setFixedHeight(40);
    m_newFolder->setCursor(Qt::PointingHandCursor);
    connect(m_newFolder, &QPushButton::clicked, this, &DriveSidebar::newFolderPicked);
    column->addWidget(m_newFolder);
    column->addSpacing(12);
}

QAbstractButton *DriveSidebar::entry(DriveSection section) const
{
    // Null when the form has no button for the section, as for Usage in the column.
    return m_group->button(int(section));
}

QString DriveSidebar::requestsLabel(qint64 count)
{
    // 3 gives "Requests 3"; zero or less gives the bare word.
    return count > 0 ? u"Requests "_s + QString::number(count) : u"Requests"_s;
}

QString DriveSidebar::sectionIcon(DriveSection section)
{
    // Indexed by the enum's value, so the order must follow the declaration of DriveSection: the
    // section with value 0 gets "folder-open". A new section needs its icon at the matching place,
    // or at() runs past the end.
    static const QStringList icons{u"folder-open"_s, u"clock"_s, u"star"_s,   u"group"_s,
                                   u"link"_s,        u"inbox"_s, u"delete"_s, u"cloud"_s};
    return icons.at(int(section));
}

void DriveSidebar::setCurrent(DriveSection section)
{
    // Set before restyle(), which takes the highlight from m_current and not from the checked
    // state. With Usage picked in the column, no entry is highlighted.
    m_current = section;
    if (QAbstractButton *button = entry(section))
        button->setChecked(true);
    restyle();
}

void DriveSidebar::setRequestCount(qint64 count)
{
    // An unchanged count returns early and saves rebuilding every style sheet.
    if (count == m_requests)
        return;
    m_requests = count;
    restyle();
}

void DriveSidebar::setUsage(const std::optional<StorageUsage> &usage, const std::optional<QString> &error)
{
    // Only the column creates this layout, so the call does nothing for chips.
    if (!m_meterHost)
        return;
    // takeAt() hands over the layout item but not its widget, so each is deleted separately. The
    // old meter goes through deleteLater() because its own tap or retry signal may have led to
    // this call, and it must outlive that signal.
    while (QLayoutItem *old = m_meterHost->takeAt(0)) {
        if (old->widget())
            old->widget()->deleteLater();
        delete old;
    }
    auto *meter = new UsageMeter(usage, error, this);
    connect(meter, &UsageMeter::tapped, this, [this] { emit sectionPicked(DriveSection::Usage); });
    connect(meter, &UsageMeter::retryRequested, this, &DriveSidebar::usageRetry);
    m_meterHost->addWidget(meter);
}

bool DriveSidebar::eventFilter(QObject *watched, QEvent *event)
{
    // A press on "Upload" while its menu is open closes the menu, and Qt
    // would then hand the same press to the button, which opens it again:
    // that press only closes it.
    if (watched == m_uploadMenu && event->type() == QEvent::MouseButtonPress) {
        // The event was sent to the menu, so its position goes through global coordinates to be
        // compared with the button's rectangle.
        const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
        if (m_upload->rect().contains(m_upload->mapFromGlobal(at)))
            m_uploadMenu->setAttribute(Qt::WA_NoMouseReplay);
    }
    // The press is not swallowed: the menu still receives it and closes itself.
    return QWidget::eventFilter(watched, event);
}

void DriveSidebar::changeEvent(QEvent *event)
{
    // Colours are written into the style sheets as fixed values, so they must be rebuilt when the
    // palette changes. restyle() sets sheets on child widgets only, so it does not set off this
    // event for the sidebar again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
    QWidget::changeEvent(event);
}

QHBoxLayout *DriveSidebar::chipRow(QWidget *owner, const QString &rowName)
{
    // 48 is the 32 px chip plus the row's margins of 8 above and below.
    owner->setFixedHeight(48);
    auto *scroll = new QScrollArea(owner);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row fills the visible width when the chips fit and grows beyond it when they need more,
    // which is what makes it scroll.
    scroll->setWidgetResizable(true);
    auto *row = new QWidget(scroll);
    row->setObjectName(rowName);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    // The row must have its layout by now: a layout added after setWidget() would leave the row
    // invisible.
    scroll->setWidget(row);
    auto *outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return line;
}

QString DriveSidebar::chipStyle(bool selected)
{
    const AppColors &c = colors();
    QColor tint = c.accent;
    tint.setAlphaF(0.14f);
    // The height of 30 plus a 1 px border above and below makes the 32 px given to the section
    // chips, and the radius of 16 rounds their ends fully. The tint is written as HexArgb because
    // the plain name() would drop its alpha.
    return AppTheme::scaled(u"QPushButton { border: 1px solid %1; border-radius: 16px; padding: 0 "
                            u"14px; min-height: 30px; max-height: 30px; font-size: 14px;"
                            " color: %2; background: %3; }"
                            "QPushButton:focus { border-color: %4; }"_s.arg(
                                selected ? tint.name(QColor::HexArgb) : c.divider.name(), c.text.name(),
                                selected ? tint.name(QColor::HexArgb) : u"transparent"_s, c.accent.name()));
}

void DriveSidebar::restyle()
{
    const AppColors &c = colors();
    QColor tint = c.accent;
    tint.setAlphaF(0.14f);
    for (QAbstractButton *button : m_group->buttons()) {
        const auto section = DriveSection(m_group->id(button));
        const bool current = section == m_current;
        const bool requests = section == DriveSection::Requests;
        // Chips carry the count in their text, while the column keeps the plain label and shows
        // the count in the badge. Both give screen readers the same "waiting" wording.
        if (m_form == Form::Chips) {
            const QString label = requests ? requestsLabel(m_requests) : DriveNames::sectionLabel(section);
            button->setText(label);
            button->setAccessibleName(requests && m_requests > 0 ? u"Requests, %1 waiting"_s.arg(m_requests)
                                                                 : DriveNames::sectionLabel(section));
            button->setStyleSheet(chipStyle(current));
            // The row scrolls sideways: a chip keeps the width of its label.
            button->setMinimumWidth(button->sizeHint().width());
            continue;
        }
        // The icon is made anew each time because its colour depends on both the theme and the
        // current section.
        button->setIcon(Icons::icon(sectionIcon(section), current ? c.accent : c.textMuted, 20));
        button->setIconSize(QSize(20, 20));
        button->setText(DriveNames::sectionLabel(section));
        button->setAccessibleName(requests && m_requests > 0 ? u"Requests, %1 waiting"_s.arg(m_requests)
                                                             : DriveNames::sectionLabel(section));
        button->setStyleSheet(AppTheme::scaled(
            u"QPushButton { text-align: left; border: none; border-radius: 8px; padding: 0 "
            u"12px; min-height: 40px; max-height: 40px;"
            " font-size: 14px; font-weight: %1; color: %2; background: %3; }"
            "QPushButton:hover { background: %4; }"
            "QPushButton:focus { border: 1px solid %5; }"_s.arg(
                current ? u"600"_s : u"400"_s, c.text.name(),
                current ? tint.name(QColor::HexArgb) : u"transparent"_s, c.surface.name(), c.accent.name())));
    }
    // addUploadButtons() creates both buttons together, so this one check covers m_newFolder too;
    // the chips form has neither.
    if (m_upload) {
        m_upload->setIcon(Icons::icon(u"cloud"_s, Qt::white, 20));
        m_upload->setStyleSheet(
            AppTheme::scaled(u"QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                             " font-size: 14px; font-weight: 600; }"
                             "QPushButton:hover { background: %2; }"
                             "QPushButton:focus { border: 2px solid %3; }"_s.arg(
                                 c.accent.name(), c.accentDeep.name(), c.text.name())));
        m_newFolder->setIcon(Icons::icon(u"plus"_s, c.accent, 20));
        // %1 occurs twice, so the accent colours both the label and the focused border.
        m_newFolder->setStyleSheet(
            AppTheme::scaled(u"QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                             " border-radius: 8px; font-size: 14px; }"
                             "QPushButton:hover { background: %3; }"
                             "QPushButton:focus { border-color: %1; }"_s.arg(
                                 c.accent.name(), c.divider.name(), c.surface.name())));
    }
    if (m_badge) {
        m_badge->setText(QString::number(m_requests));
        m_badge->setVisible(m_requests > 0);
        // A radius of 10 is half the badge's height of 20: one digit looks round, a longer count
        // like a pill.
        m_badge->setStyleSheet(
            AppTheme::scaled(u"background: %1; color: white; border-radius: 10px; padding: 0 6px;"
                             " font-size: 12px; font-weight: 600;"_s.arg(c.accent.name())));
    }
    // Found by its object name, as no member holds it; the chips form has no rule and skips this.
    if (QFrame *rule = findChild<QFrame *>(u"drive-sidebar-rule"_s))
        rule->setStyleSheet(u"background: %1;"_s.arg(c.divider.name()));
}
