/*
 * Drives a dialog for one drive item's share link: it loads the item's links, holds one of them in
 * m_link beside an editable copy in m_form, and shows both through refresh(). A change to the form
 * updates m_form and calls refresh(), which sets the widgets from the state. Saving, switching and
 * deleting hand a server call to run(), which lets one edit through at a time by m_busy and passes
 * the answer to adopt(). With no link held the same form creates one. The widgets must be built
 * before the first setWide() or refresh(), since both reach into them.
 */
#include "features/drive/ShareSheet.h"

#include "core/Async.h"
#include "features/drive/LinkPeople.h"
#include "records/IsoTime.h"
#include "services/drive/DriveService.h"
#include "services/drive/DriveTexts.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/pickers/DateTimePicker.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Window width from which the wide layout is used: 600 is wide, 599 is narrow.
constexpr int kWideFrom = 600;

// These lists decide which buttons buildForm() makes. Their place on screen comes from the enum
// value instead, since setWide() uses the button id as a grid position.
const QList<LinkAccess> kAccesses{LinkAccess::Anyone, LinkAccess::Password, LinkAccess::Approved};
const QList<ShareExpiry> kExpiries{ShareExpiry::Never, ShareExpiry::Day, ShareExpiry::Week,
                                   ShareExpiry::Month, ShareExpiry::Custom};

// Gives the stable part of a chip's object name, such as "share-expiry-day". The enum value is the
// index, so the keys must stay in the order of ShareExpiry, and a new value needs its key here or
// at() goes out of range.
QString expiryKey(ShareExpiry expiry)
{
    static const QStringList keys{u"never"_s, u"day"_s, u"week"_s, u"month"_s, u"custom"_s};
    return keys.at(int(expiry));
}

// Plain text format keeps Qt from reading markup into the text, which QLabel would otherwise
// detect by itself.
QLabel *mutedLabel(const QString &text, QWidget *parent, int size = 13)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(AppTheme::font(size));
    label->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    return label;
}

// The :disabled rule comes after :checked on purpose: both weigh the same in a style sheet, so the
// later one wins and the chosen chip of a taken-down link still gets the muted text colour.
QString chipStyle()
{
    const AppColors &c = colors();
    return AppTheme::scaled(
        u"QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 16px;"
        " padding: 6px 12px; min-height: 20px; font-size: 14px; }"
        "QPushButton:checked { background: %3; color: white; border-color: %3; }"
        "QPushButton:disabled { color: %4; }"
        "QPushButton:focus { border-color: %3; }"_s.arg(c.text.name(), c.divider.name(), c.accent.name(),
                                                        c.textMuted.name()));
}

// Square corners let the segments join into one bar, as their grid has no spacing. The chosen one
// is marked by surface colour and accent text, and the later :disabled rule mutes that text too.
QString segmentStyle()
{
    const AppColors &c = colors();
    return AppTheme::scaled(
        u"QPushButton { background: transparent; color: %1; border: 1px solid %2; padding: 8px 10px;"
        " min-height: 22px; font-size: 14px; }"
        "QPushButton:checked { background: %3; color: %4; font-weight: 600; }"
        "QPushButton:disabled { color: %5; }"
        "QPushButton:focus { border-color: %4; }"_s.arg(c.text.name(), c.divider.name(), c.surface.name(),
                                                        c.accent.name(), c.textMuted.name()));
}

QString outlinedStyle()
{
    const AppColors &c = colors();
    return AppTheme::scaled(
        u"QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 8px;"
        " padding: 8px 14px; min-height: 22px; font-size: 14px; font-weight: 600; }"
        "QPushButton:disabled { color: %3; }"_s.arg(c.accent.name(), c.divider.name(), c.textMuted.name()));
}

} // namespace

// The sheet's server edits, each answering the link as the server now holds
// it (none once deleted). Free coroutines: their arguments live in their own
// frames, whatever happens to the sheet meanwhile.
namespace ShareSheetCalls {

// The three wrappers share one return type, so that run() can take whichever edit it is given and
// treat the answer alike.
QCoro::Task<std::optional<ShareLink>> create(QPointer<DriveService> drive, QString itemId, LinkAccess access,
                                             std::optional<QDateTime> expiry, std::optional<QString> password)
{
    co_return co_await drive->createShareLink(itemId, access, expiry, password);
}

QCoro::Task<std::optional<ShareLink>> update(QPointer<DriveService> drive, QString linkId,
                                             ShareLinkUpdate update)
{
    co_return co_await drive->updateShareLink(linkId, update);
}

// The empty answer reaches adopt() through run(), which turns the sheet back into the form for
// creating a link.
QCoro::Task<std::optional<ShareLink>> remove(QPointer<DriveService> drive, QString linkId)
{
    co_await drive->deleteShareLink(linkId);
    co_return std::nullopt;
}

} // namespace ShareSheetCalls

// Builds the widgets, applies the layout for the window's width and starts loading. The parent is
// the context's top-level window, which setWide() later measures. Without a context there is no
// parent and the sheet is wide.
ShareSheet::ShareSheet(DriveService *drive, DriveItem item, std::optional<QString> linkId,
                       std::function<void()> onChanged, QWidget *context)
    : QDialog(context ? context->window() : nullptr), m_drive(drive), m_item(std::move(item)),
      m_linkId(std::move(linkId)), m_onChanged(std::move(onChanged))
{
    // The item argument has been moved from by now, so the titles read m_item.
    setObjectName(u"share-sheet"_s);
    setWindowTitle(u"Share link"_s);
    setAccessibleName(u"Share “"_s + m_item.name + u"”"_s);
    setStyleSheet(DialogStyle::sheet());
    m_wide = !context || context->window()->width() >= kWideFrom;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *body = new QWidget(scroll);
    body->setObjectName(u"share-sheet-body"_s);
    scroll->setWidget(body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);

    m_title = new ElidedLabel(u"Share “"_s + m_item.name + u"”"_s, Qt::ElideRight, body);
    m_title->setObjectName(u"share-title"_s);
    m_title->setFont(AppTheme::font(18, QFont::DemiBold));
    m_title->setStyleSheet(u"color: %1;"_s.arg(colors().text.name()));
    column->addWidget(m_title);

    // Three pages share this place: loading, error and form. The choice between them is made in
    // refresh() from m_loaded and m_loadError.
    m_stack = new QStackedWidget(body);
    column->addWidget(m_stack);
    m_loading = new QWidget(m_stack);
    m_loading->setObjectName(u"share-loading"_s);
    m_loading->setFixedHeight(160);
    auto *spinner = new ProgressIndicator(m_loading);
    spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
    (new QVBoxLayout(m_loading))->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);
    m_errorHost = new QWidget(m_stack);
    m_errorHost->setFixedHeight(200);
    // This layout starts empty; refresh() finds it through m_errorHost->layout() and puts the
    // error view in it.
    new QVBoxLayout(m_errorHost);
    m_stack->addWidget(m_errorHost);
    m_formPage = new QWidget(m_stack);
    m_stack->addWidget(m_formPage);
    buildForm();
    column->addStretch(1);

    // Its own snack bar: the window's lies under the sheet.
    new SnackBarHost(this);
    // Must follow buildForm(): the segments and chips are not in their grids until this call puts
    // them there.
    setWide(m_wide);
    refresh();
    reload();
}

// Opens the sheet and completes when SheetDialog::run does. The finished signal is connected
// before the dialog runs, so m_closed is set even if the sheet object outlives its closing;
// load(), run() and pickCustom() test it after their awaits and then leave the form alone.
QCoro::Task<> ShareSheet::present(QWidget *context, DriveService *drive, DriveItem item,
                                  std::optional<QString> linkId, std::function<void()> onChanged)
{
    auto *sheet = new ShareSheet(drive, std::move(item), std::move(linkId), std::move(onChanged), context);
    QPointer<ShareSheet> guard(sheet);
    connect(sheet, &QDialog::finished, sheet, [guard] {
        if (guard)
            guard->m_closed = true;
    });
    co_await SheetDialog::run(sheet);
}

// Moves the segments and chips to their cells for the given layout and refreshes, as texts, icons
// and the place of the counts also depend on m_wide. Safe to repeat, since widgets are taken out
// of their grid before they are added again.
void ShareSheet::setWide(bool wide)
{
    m_wide = wide;
    // Narrow: the sheet spans the window, the access choices stack and the
    // expiry chips wrap after three.
    const int windowWidth = parentWidget() ? parentWidget()->width() : 400;
    // Narrow widths leave 16 pixels of the window free and stay within 300 to 560: a 400 pixel
    // window gives 384, a 310 pixel one gives 300.
    setFixedWidth(wide ? 560 : std::clamp(windowWidth - 16, 300, 560));
    for (QAbstractButton *segment : m_accessGroup->buttons()) {
        const int index = m_accessGroup->id(segment);
        // Removing first matters when the layout changes; otherwise the grid would hold the button
        // in its old cell as well. On the first call there is nothing to remove.
        m_segments->removeWidget(segment);
        m_segments->addWidget(segment, wide ? 0 : index, wide ? index : 0);
    }
    for (QAbstractButton *chipButton : m_expiryGroup->buttons()) {
        const int index = m_expiryGroup->id(chipButton);
        m_chips->removeWidget(chipButton);
        // Narrow, the chips with ids 0 to 2 fill the first row; id 3 goes to row 1, column 0 and
        // id 4 to row 1, column 1.
        m_chips->addWidget(chipButton, wide ? 0 : index / 3, wide ? index : index % 3);
    }
    refresh();
}

// Creates the form's widgets once and wires their signals. Texts that depend on the link or the
// form are left to refresh(), and the grid cells to setWide().
void ShareSheet::buildForm()
{
    const AppColors &c = colors();
    auto *column = new QVBoxLayout(m_formPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // The address and its copy control.
    m_addressRow = new QWidget(m_formPage);
    m_addressRow->setObjectName(u"share-link-field"_s);
    auto *address = new QHBoxLayout(m_addressRow);
    address->setContentsMargins(12, 6, 6, 6);
    address->setSpacing(8);
    auto *linkIcon = new QLabel(m_addressRow);
    linkIcon->setObjectName(u"share-link-icon"_s);
    linkIcon->setPixmap(Icons::icon(u"link"_s, c.textMuted, 18).pixmap(18, 18));
    address->addWidget(linkIcon);
    m_address = new ElidedLabel(QString(), Qt::ElideRight, m_addressRow);
    m_address->setObjectName(u"share-link-address"_s);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->addWidget(m_address, 1);
    m_copy = new QPushButton(m_addressRow);
    m_copy->setObjectName(u"share-copy"_s);
    m_copy->setAccessibleName(u"Copy link"_s);
    m_copy->setToolTip(u"Copy link"_s);
    connect(m_copy, &QPushButton::clicked, this, &ShareSheet::copyLink);
    address->addWidget(m_copy);
    column->addWidget(m_addressRow);

    m_state = new QLabel(m_formPage);
    m_state->setObjectName(u"share-link-state"_s);
    m_state->setWordWrap(true);
    m_state->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg(c.danger.name())));
    column->addWidget(m_state);

    m_statChips = new QWidget(m_formPage);
    auto *chips = new QHBoxLayout(m_statChips);
    chips->setContentsMargins(0, 0, 0, 0);
    // Each chip: its icon, then the count in words.
    const auto chip = [&](const QString &key, const QString &icon) {
        auto *box = new QFrame(m_statChips);
        box->setObjectName(key + u"-chip"_s);
        // The selector names this one frame, so the background and rounding do not spread to the
        // icon and label inside it, which a bare rule would style as well.
        box->setStyleSheet(
            u"#%1 { background: %2; border-radius: 12px; }"_s.arg(box->objectName(), c.surface.name()));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        auto *mark = new QLabel(box);
        mark->setObjectName(key + u"-icon"_s);
        mark->setPixmap(Icons::pixmap(icon, 16, c.textMuted, devicePixelRatioF()));
        row->addWidget(mark);
        auto *label = new QLabel(box);
        label->setObjectName(key);
        label->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg(c.text.name())));
        row->addWidget(label, 1);
        chips->addWidget(box, 1);
        return label;
    };
    m_views = chip(u"share-stat-views"_s, u"eye"_s);
    m_downloads = chip(u"share-stat-downloads"_s, u"download"_s);
    column->addWidget(m_statChips);

    // Who can open it.
    column->addWidget(mutedLabel(u"Who can open it"_s, m_formPage));
    m_segments = new QGridLayout;
    m_segments->setSpacing(0);
    m_accessGroup = new QButtonGroup(this);
    m_accessGroup->setExclusive(true);
    for (const LinkAccess access : kAccesses) {
        auto *segment = new QPushButton(ShareLinkForm::accessLabel(access), m_formPage);
        segment->setObjectName(u"share-access-"_s + linkAccessName(access));
        segment->setCheckable(true);
        segment->setStyleSheet(segmentStyle());
        // The enum value is the button's id. It comes back through idClicked as the LinkAccess and
        // serves setWide() as the segment's position, so the values have to run from 0 without
        // gaps.
        m_accessGroup->addButton(segment, int(access));
    }
    // idClicked answers clicks, not setChecked(), so refresh() can set the buttons without ending
    // up in chooseAccess() again. The expiry group relies on the same.
    connect(m_accessGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseAccess(LinkAccess(id)); });
    column->addLayout(m_segments);
    m_accessHint = mutedLabel(QString(), m_formPage);
    m_accessHint->setObjectName(u"share-access-hint"_s);
    column->addWidget(m_accessHint);

    m_passwordLabel = mutedLabel(u"Link password"_s, m_formPage, 12);
    m_passwordLabel->setObjectName(u"share-password-label"_s);
    column->addWidget(m_passwordLabel);
    m_password = new QLineEdit(m_formPage);
    m_password->setObjectName(u"share-password"_s);
    m_password->setAccessibleName(u"Link password"_s);
    m_passwordLabel->setBuddy(m_password);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                    Qt::ImhHiddenText);
    m_password->setStyleSheet(AppTheme::scaled(
        u"QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 8px;"
        " color: %2; background: %3; font-size: 14px;"
        " lineedit-password-character: 8226; }"_s.arg(c.divider.name(), c.text.name(), c.background.name())));
    // textEdited fires for the user's typing but not for setText(), so writing the field from
    // refresh() does not loop back here.
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_form.password = text;
        refresh();
    });
    column->addWidget(m_password);

    // When it stops working.
    column->addWidget(mutedLabel(u"Link works for"_s, m_formPage));
    m_chips = new QGridLayout;
    m_chips->setSpacing(6);
    m_expiryGroup = new QButtonGroup(this);
    m_expiryGroup->setExclusive(true);
    for (const ShareExpiry expiry : kExpiries) {
        auto *chipButton = new QPushButton(m_formPage);
        chipButton->setObjectName(u"share-expiry-"_s + expiryKey(expiry));
        chipButton->setCheckable(true);
        chipButton->setStyleSheet(chipStyle());
        m_expiryGroup->addButton(chipButton, int(expiry));
    }
    connect(m_expiryGroup, &QButtonGroup::idClicked, this, [this](int id) { chooseExpiry(ShareExpiry(id)); });
    auto *chipsRow = new QHBoxLayout;
    chipsRow->addLayout(m_chips);
    chipsRow->addStretch(1);
    column->addLayout(chipsRow);

    m_problemLabel = new QLabel(m_formPage);
    m_problemLabel->setObjectName(u"share-problem"_s);
    m_problemLabel->setWordWrap(true);
    m_problemLabel->setStyleSheet(AppTheme::scaled(u"color: %1; font-size: 13px;"_s.arg(c.danger.name())));
    column->addWidget(m_problemLabel);

    m_save = new QPushButton(m_formPage);
    m_save->setObjectName(u"share-save"_s);
    m_save->setStyleSheet(DialogStyle::primaryButton());
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ShareSheet::save);
    column->addWidget(m_save);

    // The link's own actions.
    m_actions = new QWidget(m_formPage);
    auto *actions = new QVBoxLayout(m_actions);
    actions->setContentsMargins(0, 4, 0, 0);
    actions->setSpacing(8);
    auto *rule = new QFrame(m_actions);
    rule->setFixedHeight(1);
    rule->setStyleSheet(u"background: %1;"_s.arg(c.divider.name()));
    actions->addWidget(rule);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_counts = new QLabel(m_actions);
    m_counts->setObjectName(u"share-counts"_s);
    m_counts->setTextFormat(Qt::RichText);
    buttons->addWidget(m_counts);
    buttons->addStretch(1);
    m_toggle = new QPushButton(m_actions);
    m_toggle->setObjectName(u"share-toggle"_s);
    m_toggle->setStyleSheet(outlinedStyle());
    connect(m_toggle, &QPushButton::clicked, this, &ShareSheet::toggle);
    buttons->addWidget(m_toggle);
    m_delete = new QPushButton(m_actions);
    m_delete->setObjectName(u"share-delete"_s);
    m_delete->setStyleSheet(DialogStyle::textButton(true));
    connect(m_delete, &QPushButton::clicked, this, &ShareSheet::removeLink);
    buttons->addWidget(m_delete);
    actions->addLayout(buttons);
    column->addWidget(m_actions);

    // Left empty here; syncPeople() adds and removes the list of people.
    m_peopleHost = new QVBoxLayout;
    m_peopleHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_peopleHost);
}

// Brings the widgets in line with m_link, m_form, m_busy, m_problem and m_wide. It may be called
// at any time after buildForm(), and has to be called after a change to one of these. Until the
// first successful load it chooses between spinner and error and leaves the form untouched.
void ShareSheet::refresh()
{
    const AppColors &c = colors();
    if (!m_loaded) {
        if (m_loadError) {
            QLayout *host = m_errorHost->layout();
            // The host is emptied first, so repeated refreshes do not stack up error views.
            // takeAt() hands over the layout item, which is deleted here, while deleteLater()
            // keeps the widget intact until control is back in the event loop.
            while (QLayoutItem *old = host->takeAt(0)) {
                if (old->widget())
                    old->widget()->deleteLater();
                delete old;
            }
            auto *error = new ErrorStateView(
                *m_loadError, [this] { reload(); }, m_errorHost);
            error->setObjectName(u"share-error"_s);
            host->addWidget(error);
            m_stack->setCurrentWidget(m_errorHost);
        } else {
            m_stack->setCurrentWidget(m_loading);
        }
        return;
    }
    m_stack->setCurrentWidget(m_formPage);
    const bool dirty = m_form.dirty(m_link);
    const bool takenDown = m_link && m_link->takenDown;

    // What belongs to an existing link is hidden while there is none: the address, the state line,
    // the counts and the actions.
    m_addressRow->setVisible(m_link.has_value());
    m_state->setVisible(false);
    // The counts show in one place: as chips above the form when narrow, in m_counts beside the
    // actions when wide.
    m_statChips->setVisible(m_link && !m_wide);
    m_actions->setVisible(m_link.has_value());
    if (m_link) {
        // A taken-down link opens for nobody, whatever its switch and expiry say.
        const bool live = m_link->isLive() && !m_link->takenDown;
        QFont font = AppTheme::font(14);
        font.setStrikeOut(!live);
        m_address->setFont(font);
        m_address->setFullText(m_link->url);
        m_address->setStyleSheet(u"color: %1;"_s.arg((live ? c.text : c.textMuted).name()));
        m_address->setAccessibleName(live ? m_link->url : m_link->url + u" (does not open)"_s);
        m_addressRow->setStyleSheet(
            m_wide ? QString()
                   : u"QWidget#share-link-field { background: %1; border-radius: 12px; }"_s.arg(
                         c.surface.name()));
        // Found by the object name given in buildForm(). The result is used without a check, so
        // the two names must change together.
        m_addressRow->findChild<QLabel *>(u"share-link-icon"_s)->setVisible(!m_wide);
        // With unsaved changes the link would be handed out under settings that the form shows but
        // the server does not hold yet, so copying waits for the save.
        m_copy->setEnabled(live && !dirty);
        if (m_wide) {
            m_copy->setText(u"Copy link"_s);
            m_copy->setIcon(Icons::icon(u"copy"_s, Qt::white, 18));
            m_copy->setStyleSheet(DialogStyle::primaryButton());
        } else {
            m_copy->setText(QString());
            m_copy->setIcon(Icons::icon(u"copy"_s, c.accent, 20));
            m_copy->setStyleSheet(u"QPushButton { border: none; padding: 6px; background: transparent; }"_s);
        }
        const QString state = ShareLinkForm::stateLine(*m_link);
        m_state->setText(state);
        m_state->setVisible(!state.isEmpty());
        const QString views = ShareLinkForm::counted(m_link->viewCount, u"view"_s);
        const QString downloads = ShareLinkForm::counted(m_link->downloadCount, u"download"_s);
        m_views->setText(views);
        m_views->setAccessibleName(views);
        m_downloads->setText(downloads);
        m_downloads->setAccessibleName(downloads);
        // Makes one column of the wide counts: the number large, the word below it. section()
        // drops everything up to the first space, so "3 views" leaves "views", with singular or
        // plural already settled by counted().
        const auto count = [&](qint64 n, const QString &one) {
            return AppTheme::scaled(
                u"<div style='text-align:center'><span style='font-size:20px; font-weight:600; "
                u"color:%1'>%2"
                "</span><br><span style='font-size:12px; color:%3'>%4</span></div>"_s.arg(
                    c.text.name(), QString::number(n), c.textMuted.name(),
                    ShareLinkForm::counted(n, one).section(u' ', 1)));
        };
        m_counts->setText(u"<table><tr><td style='padding-right:16px'>%1</td><td>%2</td></tr></table>"_s.arg(
            count(m_link->viewCount, u"view"_s), count(m_link->downloadCount, u"download"_s)));
        // The label's text is an HTML table, so screen readers get the plain wording instead.
        m_counts->setAccessibleName(views + u", "_s + downloads);
        m_counts->setVisible(m_wide);
        m_toggle->setVisible(!takenDown);
        m_toggle->setText(m_link->disabled ? u"Switch on"_s : u"Switch off"_s);
        m_toggle->setIcon(m_wide ? QIcon()
                                 : Icons::icon(m_link->disabled ? u"link"_s : u"link-off"_s, c.accent, 18));
        m_delete->setText(m_wide ? u"Delete"_s : u"Delete link"_s);
        m_delete->setAccessibleName(u"Delete link"_s);
        m_delete->setIcon(m_wide ? QIcon() : Icons::icon(u"delete"_s, c.danger, 18));
        m_toggle->setEnabled(!m_busy);
        m_delete->setEnabled(!m_busy);
    }

    for (QAbstractButton *segment : m_accessGroup->buttons()) {
        // An exclusive group does not let its checked button be unchecked directly. Checking the
        // one that matches m_form is what releases the former one, so the order of the loop does
        // not matter.
        segment->setChecked(m_accessGroup->id(segment) == int(m_form.access));
        segment->setEnabled(!takenDown);
    }
    m_accessHint->setText(ShareLinkForm::accessExplanation(m_form.access));
    m_password->setVisible(m_form.access == LinkAccess::Password);
    m_passwordLabel->setVisible(m_form.access == LinkAccess::Password);
    // A link that already has a password may be saved with the field empty, and the placeholder
    // says so. A link just being changed to password access has none to keep.
    const bool keeps = m_link && m_link->access == LinkAccess::Password && m_link->hasPassword;
    m_password->setPlaceholderText(keeps ? u"New password (leave empty to keep)"_s
                                         : u"Password, 8 or more characters"_s);
    // Writing the same text again would move the cursor to the end while the user types in the
    // middle.
    if (m_password->text() != m_form.password)
        m_password->setText(m_form.password);
    for (QAbstractButton *chipButton : m_expiryGroup->buttons()) {
        const auto expiry = ShareExpiry(m_expiryGroup->id(chipButton));
        chipButton->setText(ShareLinkForm::expiryLabel(expiry, m_form.custom));
        // The chip's text can be short, so the accessible name spells out the chosen moment in
        // full once there is one.
        chipButton->setAccessibleName(expiry == ShareExpiry::Custom && m_form.custom
                                          ? u"Custom: "_s + m_form.custom->toString(u"d MMMM yyyy HH:mm"_s)
                                          : ShareLinkForm::expiryLabel(expiry, std::nullopt));
        chipButton->setChecked(expiry == m_form.expiry);
        chipButton->setEnabled(!takenDown);
    }
    m_problemLabel->setText(m_problem.value_or(QString()));
    m_problemLabel->setVisible(m_problem.has_value());
    // A new link can be saved at once; an existing one needs a change first, and a taken-down one
    // offers no saving at all.
    m_save->setVisible(!m_link || (dirty && !takenDown));
    m_save->setEnabled(!m_busy);
    if (m_link)
        m_save->setText(m_busy ? u"Saving…"_s : u"Save changes"_s);
    else
        m_save->setText(m_busy ? u"Creating…"_s : u"Create link"_s);
    syncPeople();
}

// Shows the people list when approval is both the saved access and the one chosen in the form.
// Choosing approval on an "anyone" link therefore shows nothing until it is saved, and choosing
// another access hides the list at once.
void ShareSheet::syncPeople()
{
    const bool show = m_link && m_link->access == LinkAccess::Approved &&
                      m_form.access == LinkAccess::Approved && !m_link->takenDown;
    if (m_people && (!show || m_people->linkId() != m_link->id)) {
        // Hidden at once because deleteLater() acts later. The pointer is cleared so that the next
        // step can build a list for another link in the same call.
        m_people->hide();
        m_people->deleteLater();
        m_people = nullptr;
    }
    if (show && !m_people) {
        m_people = new LinkPeople(m_drive, m_link->id, m_formPage);
        m_peopleHost->addWidget(m_people);
    }
}

void ShareSheet::reload()
{
    runDetached(load(), u"drive"_s, u"share links load failed"_s);
}

// Fetches the item's links and settles on the one to show. The error is cleared and refreshed
// before the await, so a retry goes back to the spinner. A failure leaves m_loaded false, which is
// what keeps refresh() on the error page.
QCoro::Task<> ShareSheet::load()
{
    if (!m_drive)
        co_return;
    m_loadError.reset();
    refresh();
    const Settled<QList<ShareLink>> links = co_await settleWhileAlive(this, m_drive->itemLinks(m_item.id));
    // Members are read straight after the await, which relies on settleWhileAlive() not resuming
    // once the sheet is gone. m_closed covers a sheet that is closed but still exists.
    if (m_closed)
        co_return;
    if (!links.ok()) {
        m_loadError = DriveTexts::failureText(links.error);
        refresh();
        emit settled();
        co_return;
    }
    QList<ShareLink> ordered = *links.value;
    // Newest first; links created at the same moment keep the order in which the service gave
    // them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ShareLink &a, const ShareLink &b) { return a.createdAt > b.createdAt; });
    // The requested link wins. If no id was given or it is not in the list, the newest is taken:
    // of links made on 1 May and 3 May, the latter. An item without links leaves this empty, and
    // the sheet offers to create one.
    std::optional<ShareLink> held;
    const auto wanted = std::find_if(ordered.cbegin(), ordered.cend(),
                                     [this](const ShareLink &l) { return m_linkId && l.id == *m_linkId; });
    if (wanted != ordered.cend())
        held = *wanted;
    else if (!ordered.isEmpty())
        held = ordered.first();
    // Has to be set before adopt(), whose refresh() would otherwise stay on the loading page.
    m_loaded = true;
    adopt(held);
    emit settled();
}

// Replaces link and form together, so that dirty() compares the form with the link it was made
// from and starts out with nothing to save.
void ShareSheet::adopt(const std::optional<ShareLink> &link)
{
    m_link = link;
    m_form = ShareLinkForm::of(link);
    refresh();
}

// Carries out one server edit. Success adopts the link from the answer and then tells the caller
// through m_onChanged; failure keeps the form as the user left it and shows the reason. The
// callers test m_busy beforehand, as it is not tested here.
QCoro::Task<> ShareSheet::run(QCoro::Task<std::optional<ShareLink>> edit)
{
    m_busy = true;
    m_problem.reset();
    refresh();
    const Settled<std::optional<ShareLink>> result = co_await settleWhileAlive(this, std::move(edit));
    if (m_closed)
        co_return;
    m_busy = false;
    if (result.ok()) {
        adopt(*result.value);
        if (m_onChanged)
            m_onChanged();
    } else {
        m_problem = DriveTexts::failureText(result.error);
        refresh();
    }
    emit settled();
}

// A typed password stays in m_form when another access is chosen, so it is there again on
// switching back; save() sends it for password access alone.
void ShareSheet::chooseAccess(LinkAccess access)
{
    if (m_link && m_link->takenDown)
        return;
    m_form.access = access;
    refresh();
}

void ShareSheet::chooseExpiry(ShareExpiry expiry)
{
    if (m_link && m_link->takenDown)
        return;
    m_form.expiry = expiry;
    // Refreshed before the picker opens, so the Custom chip already shows as chosen behind it.
    // Clicking Custom again reopens the picker on the moment picked before.
    refresh();
    if (expiry == ShareExpiry::Custom)
        runDetached(pickCustom(), u"drive"_s, u"expiry pick failed"_s);
}

// Asks for the custom moment, from today up to 3650 days ahead. Without an earlier choice it
// starts on tomorrow at the current time. Cancelling leaves m_form.custom as it was.
QCoro::Task<> ShareSheet::pickCustom()
{
    const QDateTime now = QDateTime::currentDateTime();
    DateTimePicker::Request request;
    request.first = now.date();
    request.last = now.addDays(3650).date();
    // A moment already past starts the calendar on today.
    request.initialDay = std::max(m_form.custom.value_or(now.addDays(1)).date(), request.first);
    request.initialTime = m_form.custom.value_or(now).time();
    request.title = u"Link works until"_s;
    // The sheet may be destroyed while the picker is open, so the guard is tested before any
    // member, m_closed included.
    QPointer<ShareSheet> self(this);
    const std::optional<QDateTime> picked = co_await DateTimePicker::pick(this, request);
    if (!self || m_closed)
        co_return;
    if (picked) {
        QDateTime at = *picked;
        // Seconds are dropped so that the moment matches what the chip shows: 14:05:37 becomes
        // 14:05:00.
        at.setTime(QTime(at.time().hour(), at.time().minute()));
        m_form.custom = at;
    }
    refresh();
    emit settled();
}

// Checks the form, then creates a link or updates the held one. A problem found here is shown
// without a call to the server.
void ShareSheet::save()
{
    if (!m_drive || m_busy)
        return;
    // One reading of the clock serves both the check and the expiry, so a moment cannot pass the
    // first and be overdue for the second.
    const QDateTime now = QDateTime::currentDateTime();
    if (const std::optional<QString> problem = m_form.problem(m_link, now)) {
        m_problem = problem;
        refresh();
        emit settled();
        return;
    }
    const std::optional<QDateTime> expiry = ShareLinkForm::expiryFor(m_form.expiry, now, m_form.custom);
    const QString password = m_form.password;
    const LinkAccess access = m_form.access;
    if (!m_link) {
        runDetached(run(ShareSheetCalls::create(m_drive, m_item.id, access, expiry,
                                                access == LinkAccess::Password ? std::optional(password)
                                                                               : std::nullopt)),
                    u"drive"_s, u"link create failed"_s);
        return;
    }
    ShareLinkUpdate update;
    update.access = access;
    // An empty field sends no password, which for a link that has one means keeping it.
    if (access == LinkAccess::Password && !password.isEmpty())
        update.password = password;
    // Fields left unset mean no change, as in toggle(), which sends nothing but the switch.
    // Removing an expiry therefore has to be asked for explicitly.
    if (expiry)
        update.expiresAt = expiry;
    else
        update.clearExpiry = true;
    runDetached(run(ShareSheetCalls::update(m_drive, m_link->id, update)), u"drive"_s, u"link save failed"_s);
}

void ShareSheet::toggle()
{
    if (!m_drive || !m_link || m_link->takenDown || m_busy)
        return;
    ShareLinkUpdate update;
    update.disabled = !m_link->disabled;
    runDetached(run(ShareSheetCalls::update(m_drive, m_link->id, update)), u"drive"_s,
                u"link switch failed"_s);
}

// Unlike toggle(), this does not stop at a taken-down link: it can still be deleted, and refresh()
// keeps its delete button visible.
void ShareSheet::removeLink()
{
    if (!m_drive || !m_link || m_busy)
        return;
    runDetached(run(ShareSheetCalls::remove(m_drive, m_link->id)), u"drive"_s, u"link delete failed"_s);
}

// Repeats the conditions that enable the copy button, so a call from elsewhere cannot copy an
// address that does not open or has unsaved changes.
void ShareSheet::copyLink()
{
    if (!m_link || !m_link->isLive() || m_link->takenDown || m_form.dirty(m_link))
        return;
    QGuiApplication::clipboard()->setText(m_link->url);
    showSnackBar(this, u"Link copied."_s, 4000);
}
