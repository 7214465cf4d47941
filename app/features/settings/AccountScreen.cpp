/*
 * Shows the signed-in user's profile and lets them change it, export their data or delete the
 * account. The page is drawn from its members: an action sets a busy flag, calls rebuild(), awaits
 * a service and calls rebuild() again with the outcome. The text fields live as long as the page,
 * while the sections around them are made anew on each redraw. Name, username, bio and birthday
 * wait for save(), links have a save of their own, and photo and channel changes are sent as soon
 * as they are picked.
 */
#include "features/settings/AccountScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/TextCounting.h"
#include "features/actions/LinkQrDialog.h"
#include "features/attach/PhotoPicking.h"
#include "features/settings/BirthdayPicker.h"
#include "features/settings/ChangeNumberScreen.h"
#include "features/settings/PrivacySettingsScreen.h"
#include "features/settings/SettingsPageKit.h"
#include "features/viewers/TappableAvatar.h"
#include "records/User.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaErrors.h"
#include "services/session/SessionService.h"
#include "services/settings/SettingsService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using SettingsPageKit::failureText;

namespace {

const QString kAccountScreenArea = QStringLiteral("account");
// Both the bio field's limit and the countdown in bioFooter() use this, so they agree.
constexpr int kBioLimit = 70;
constexpr int kBioLines = 4;
// The footer in linksSection() spells out the number 5 itself, so the two must change together.
constexpr int kMaxLinks = 5;
// The progress indicator in the photo's place while it changes: the size a
// progress indicator takes when nothing sets one.
constexpr int kPhotoBusySide = 36;

// Gives a date only for text in exactly this form that names a real day: "2023-02-30" comes back
// as none, just like missing text.
std::optional<QDate> dateOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    const QDate date = QDate::fromString(*text, QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Falls back to the username when the display name is missing or empty. The result is empty when
// neither is set.
QString nameOf(const User &me)
{
    if (!me.displayName.value_or(QString()).isEmpty())
        return *me.displayName;
    return me.username.value_or(QString());
}

// Keeps a persistent field out of the section that is about to go.
void rescue(QWidget *field, QWidget *owner)
{
    if (field) {
        // Qt deletes children along with their parent, so the field has to change parents before
        // its old section is deleted. It stays hidden until rebuild() shows it in the new section.
        field->hide();
        field->setParent(owner);
    }
}

// A row whose action runs in the background: while it runs the row reads
// busyTitle, is disabled and (when asked) shows a spinner.
QWidget *runningRow(const QString &name, const QString &title, const QString &busyTitle, bool running,
                    bool spinner, bool destructive, std::function<QCoro::Task<>()> action)
{
    // The running flag is copied in when the row is made, so a row never changes by itself. The
    // caller sets its flag and calls rebuild() to get a busy row, and does so again to get the
    // normal one back.
    auto *row = new SettingsRow({.title = running ? busyTitle : title,
                                 .busy = running && spinner,
                                 .onTap =
                                     [running, action, title] {
                                         if (!running)
                                             runDetached(action(), kAccountScreenArea,
                                                         title + QStringLiteral(" failed"));
                                     },
                                 .destructive = destructive,
                                 .chevron = false});
    row->setObjectName(name);
    // The accessible name stays the plain title even while the row reads busyTitle.
    row->setAccessibleName(title);
    row->setEnabled(!running);
    return row;
}

} // namespace

// Pads with zeros, so 5 March 1990 becomes "1990-03-05". This is the form dateOf() reads back, and
// save() sends it as the birthday.
QString AccountScreen::formatDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Counts with TextCounting::graphemes rather than the string's size, which would count UTF-16
// units. A count of 69 leaves 1 and takes the singular; a count of 70 leaves 0 and reads "0
// characters left".
QString AccountScreen::bioFooter(const QString &bio)
{
    const qsizetype left = kBioLimit - TextCounting::graphemes(bio);
    return QStringLiteral("A few words about you. ") + QString::number(left) +
           (left == 1 ? QStringLiteral(" character") : QStringLiteral(" characters")) +
           QStringLiteral(" left.");
}

// Makes the lasting fields once and fills them from the user record. Their text is set here and
// not in rebuild(), so the rebuild() handed to followMe redraws the page without overwriting what
// is being typed.
AccountScreen::AccountScreen(QWidget *parent) : HomePage(QStringLiteral("Account"), parent)
{
    setObjectName(QStringLiteral("account-screen"));
    const std::optional<User> user = me();
    m_birthday = user ? dateOf(user->birthday) : std::nullopt;
    if (user)
        m_links = user->links;
    const auto changed = [this](const QString &) { edited(); };
    m_name = new SectionTextField({.text = user ? user->displayName.value_or(QString()) : QString(),
                                   .hint = QStringLiteral("Display name"),
                                   .maxLength = 64,
                                   .showRemaining = true,
                                   .onChanged = changed},
                                  this);
    m_name->setObjectName(QStringLiteral("account-name"));
    m_name->input()->setAccessibleName(QStringLiteral("Display name"));
    auto *qr = HomePage::iconButton(QStringLiteral("qr-code"), QStringLiteral("Profile QR code"),
                                    QStringLiteral("account-profile-qr"), this);
    connect(qr, &QToolButton::clicked, this, [this] {
        runDetached(showProfileQr(), kAccountScreenArea, QStringLiteral("profile code failed"));
    });
    m_username = new SectionTextField({.text = user ? user->username.value_or(QString()) : QString(),
                                       .hint = QStringLiteral("username"),
                                       .prefix = QStringLiteral("@"),
                                       .trailing = qr,
                                       .onChanged =
                                           [this](const QString &) {
                                               // A keystroke clears the username's error.
                                               if (!m_usernameError.isEmpty()) {
                                                   // The error is drawn by the section around the
                                                   // field, so it takes a redraw to remove it. With no
                                                   // error showing, typing skips the redraw and only
                                                   // runs edited().
                                                   m_usernameError.clear();
                                                   rebuild();
                                               }
                                               edited();
                                           }},
                                      this);
    m_username->setObjectName(QStringLiteral("account-username"));
    m_username->input()->setAccessibleName(QStringLiteral("Username"));
    m_bio = new SectionTextArea({.text = user ? user->bio.value_or(QString()) : QString(),
                                 .hint = QStringLiteral("Write something about yourself"),
                                 .maxLength = kBioLimit,
                                 .maxLines = kBioLines,
                                 .onChanged = changed},
                                this);
    m_bio->setObjectName(QStringLiteral("account-bio"));
    m_bio->input()->setAccessibleName(QStringLiteral("Bio"));
    // Made empty, because edited() fills in the countdown or the bio's error.
    m_bioFooter = SettingsPageKit::note(QString(), false, this);
    m_bioFooter->setObjectName(QStringLiteral("account-bio-footer"));
    // The holder stays in the app bar for good, while edited() swaps the check button inside it.
    m_checkHolder = new QWidget(this);
    new QHBoxLayout(m_checkHolder);
    m_checkHolder->layout()->setContentsMargins(0, 0, 0, 0);
    addAction(m_checkHolder);
    SettingsPageKit::followMe(this, [this] { rebuild(); });
    rebuild();
}

std::optional<User> AccountScreen::me() const
{
    // The helper takes a non-const widget, so the cast is what lets const methods such as dirty()
    // ask for the user.
    return SettingsPageKit::signedInUser(const_cast<AccountScreen *>(this));
}

SettingsService *AccountScreen::service() const
{
    return SettingsPageKit::service(const_cast<AccountScreen *>(this));
}

// Tells whether save() would have something to send. Text is compared trimmed and a missing value
// counts as empty, so typing spaces into an empty bio changes nothing. Links are left out because
// they are saved separately. Without a signed-in user there is nothing to compare with, and the
// answer is false.
bool AccountScreen::dirty() const
{
    const std::optional<User> user = me();
    if (!user)
        return false;
    return m_username->text().trimmed() != user->username.value_or(QString()) ||
           m_name->text().trimmed() != user->displayName.value_or(QString()) ||
           m_bio->text().trimmed() != user->bio.value_or(QString()) || m_birthday != dateOf(user->birthday);
}

// Brings the bio's footer and the check button in line with the current input. It runs on
// keystrokes and at the end of rebuild(). The button gets its busy flag and action when it is
// made, so a new one replaces it each time; an empty function stands for nothing to save.
void AccountScreen::edited()
{
    m_bioFooter->setText(m_bioError.isEmpty() ? bioFooter(m_bio->text()) : m_bioError);
    // Deleting a layout item does not delete its widget, so both have to go.
    if (QLayoutItem *old = m_checkHolder->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    auto *check = new AppBarCheck(m_saving,
                                  dirty() ? std::function<void()>([this] {
                                      runDetached(save(), kAccountScreenArea, QStringLiteral("save failed"));
                                  })
                                          : std::function<void()>(),
                                  QStringLiteral("Save"), m_checkHolder);
    check->setObjectName(QStringLiteral("account-save"));
    m_checkHolder->layout()->addWidget(check);
}

// Redraws the whole page from the members. The order matters: the lasting fields leave their old
// sections first, then the new column is made, the sections take the fields in, and edited() runs
// last to set the footer and the check button. Members must hold their new values before this is
// called, since the rows copy flags and texts as they are made.
void AccountScreen::rebuild()
{
    for (QWidget *field : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_username),
                           static_cast<QWidget *>(m_bio), static_cast<QWidget *>(m_bioFooter)})
        rescue(field, this);
    const std::optional<User> user = me();
    QVBoxLayout *column = SettingsPageKit::scrollColumn(this);
    QWidget *host = column->parentWidget();
    column->addWidget(photoSection(user));
    // Locked while saving, so what is on screen stays what was sent.
    for (QWidget *field :
         {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_username), static_cast<QWidget *>(m_bio)})
        field->setEnabled(!m_saving);
    column->addWidget(
        new SettingsSection({.title = QStringLiteral("Your name"), .error = m_nameError}, {m_name}, host));
    column->addWidget(new SettingsSection(
        {.title = QStringLiteral("Username"),
         .footer =
             QStringLiteral("People can find you by this name and contact you without knowing your phone "
                            "number. 5-32 characters: letters, digits and underscore."),
         .error = m_usernameError},
        {m_username}, host));
    // The bio section gets no error of its own. Its footer doubles as the error line, so the
    // colour follows m_bioError here and the text follows it in edited().
    m_bioFooter->setStyleSheet(
        AppTheme::scaled(QStringLiteral("font-size: 13px; color: %1;")
                             .arg((m_bioError.isEmpty() ? colors().textMuted : colors().danger).name())));
    column->addWidget(new SettingsSection({.title = QStringLiteral("Bio")}, {m_bio, m_bioFooter}, host));
    // rescue() hid the fields explicitly, and Qt keeps such widgets hidden under a new parent
    // until they are shown again.
    for (QWidget *field : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_username),
                           static_cast<QWidget *>(m_bio), static_cast<QWidget *>(m_bioFooter)})
        field->show();
    column->addWidget(linksSection());
    column->addWidget(numberSection(user));
    column->addWidget(dataSection());
    column->addSpacing(32);
    column->addStretch(1);
    SettingsPageKit::showColumn(column);
    edited();
}

// Makes the round button that lies over the avatar. It is placed by hand, not by a layout, so the
// widget passed in must already have its final size.
QToolButton *AccountScreen::cameraButton(QWidget *over)
{
    constexpr int kSize = 32;
    constexpr int kBorder = 2;
    const AppColors &c = colors();
    auto *camera = new QToolButton(over);
    camera->setObjectName(QStringLiteral("account-photo-camera"));
    camera->setToolTip(QStringLiteral("Change photo"));
    camera->setAccessibleName(QStringLiteral("Change photo"));
    camera->setCursor(Qt::PointingHandCursor);
    camera->setIcon(Icons::icon(QStringLiteral("camera"), Qt::white));
    camera->setIconSize(QSize(16, 16));
    camera->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: %2px solid %3; border-radius: %4px; }"
                       "QToolButton:disabled { background: %5; }")
            .arg(c.accent.name())
            .arg(kBorder)
            .arg(c.surface.name())
            .arg(kSize / 2)
            .arg(c.textMuted.name()));
    // With an area of 88 by 88 and a button of 32, the corner lands at 56, 56. The radius of half
    // the side makes it a circle.
    camera->setGeometry(over->width() - kSize, over->height() - kSize, kSize, kSize);
    camera->raise();
    return camera;
}

// Draws the avatar or, while m_photoBusy is set, a spinner in its place. The same flag disables
// the camera button and the rows below, so a second photo change cannot be started from here
// during the first. The section also carries m_generalError, which save() uses for errors that
// belong to no single field.
QWidget *AccountScreen::photoSection(const std::optional<User> &user)
{
    QList<QWidget *> rows;
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 12, 0, 12);
    line->addStretch(1);
    // The avatar (or the busy area in its place) with the camera button laid
    // over its lower right.
    auto *stack = new QWidget(holder);
    // The fixed size takes effect at once, and cameraButton() relies on it before any layout has
    // run.
    stack->setFixedSize(88, 88);
    auto *inStack = new QHBoxLayout(stack);
    inStack->setContentsMargins(0, 0, 0, 0);
    if (m_photoBusy) {
        auto *busy = ProgressIndicator::spinner(kPhotoBusySide, stack);
        busy->setObjectName(QStringLiteral("account-photo-busy"));
        inStack->addWidget(busy, 0, Qt::AlignCenter);
    } else {
        const QString name = user ? nameOf(*user) : QString();
        auto *avatar = new ChatAvatar({user ? user->avatarUrl : std::nullopt, name,
                                       user ? user->id : QString(), user ? user->nameColor : std::nullopt},
                                      44);
        // The viewer's callback may come after this page is gone, so it holds a guarded pointer
        // instead of this.
        QPointer<AccountScreen> self(this);
        auto *tappable = new TappableAvatar(
            avatar, name, user ? std::optional(user->id) : std::nullopt,
            [self](const User &) {
                // The viewer changed the photo: read the record again.
                if (self && self->service())
                    runDetached(
                        [](QPointer<SettingsService> s) -> QCoro::Task<> {
                            // The service comes in as a parameter because a coroutine keeps its
                            // parameters in its own frame. A capture would belong to the temporary
                            // lambda and be gone by the time the coroutine resumed.
                            if (s)
                                co_await s->refreshMe();
                        }(self->service()),
                        kAccountScreenArea, QStringLiteral("refresh failed"));
            },
            stack);
        tappable->setObjectName(QStringLiteral("account-photo"));
        tappable->setAccessibleName(QStringLiteral("Profile photo"));
        inStack->addWidget(tappable);
    }
    auto *camera = cameraButton(stack);
    camera->setEnabled(!m_photoBusy);
    connect(camera, &QToolButton::clicked, this, [this] {
        runDetached(pickAndChangeAvatar(), kAccountScreenArea, QStringLiteral("photo failed"));
    });
    line->addWidget(stack);
    line->addStretch(1);
    rows.append(holder);
    auto *setPhoto = new SettingsRow({.title = QStringLiteral("Set new photo"),
                                      .onTap =
                                          [this] {
                                              runDetached(pickAndChangeAvatar(), kAccountScreenArea,
                                                          QStringLiteral("photo failed"));
                                          },
                                      .chevron = false});
    setPhoto->setObjectName(QStringLiteral("account-set-photo"));
    setPhoto->setEnabled(!m_photoBusy);
    rows.append(setPhoto);
    // There is a photo to remove only when the record has an avatar address.
    if (user && user->avatarUrl) {
        auto *remove = new SettingsRow({.title = QStringLiteral("Remove photo"),
                                        .onTap =
                                            [this] {
                                                runDetached(removeAvatar(), kAccountScreenArea,
                                                            QStringLiteral("photo removal failed"));
                                            },
                                        .destructive = true,
                                        .chevron = false});
        remove->setObjectName(QStringLiteral("account-remove-photo"));
        remove->setEnabled(!m_photoBusy);
        rows.append(remove);
    }
    return new SettingsSection({.error = m_generalError}, rows);
}

// Draws one line per entry of m_links. Typing is written straight back into the list, so unsaved
// text survives a redraw caused by something else on the page.
QWidget *AccountScreen::linksSection()
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_links.size(); ++i) {
        auto *line = new QWidget;
        // The generation goes up when links are added, removed or replaced by the saved list.
        // After one such change "link-2-0" becomes "link-3-0", so an old name does not match a
        // line that now holds another link.
        line->setObjectName(QStringLiteral("link-%1-%2").arg(m_linksGeneration).arg(i));
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(16, 4, 8, 4);
        auto *caption = new QLineEdit(m_links[i].caption, line);
        caption->setObjectName(QStringLiteral("link-caption"));
        caption->setPlaceholderText(QStringLiteral("Caption"));
        caption->setAccessibleName(QStringLiteral("Link caption %1").arg(i + 1));
        auto *url = new QLineEdit(m_links[i].url, line);
        url->setObjectName(QStringLiteral("link-url"));
        url->setPlaceholderText(QStringLiteral("https://…"));
        url->setAccessibleName(QStringLiteral("Link address %1").arg(i + 1));
        auto *remove = HomePage::iconButton(QStringLiteral("close"), QStringLiteral("Remove"),
                                            QStringLiteral("link-remove"), line);
        layout->addWidget(caption, 2);
        layout->addWidget(url, 3);
        layout->addWidget(remove);
        // Typing replaces the link in the list without a redraw.
        connect(caption, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            // The line knows its link by position alone, so the index is checked in case the list
            // has become shorter.
            if (i < m_links.size())
                m_links[i].caption = text;
        });
        connect(url, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            if (i < m_links.size())
                m_links[i].url = text;
        });
        connect(remove, &QToolButton::clicked, this, [this, i] { removeLink(i); });
        rows.append(line);
    }
    // With five links in the list the row for adding one is left out.
    if (m_links.size() < kMaxLinks) {
        auto *add = new SettingsRow(
            {.title = QStringLiteral("Add a link"), .onTap = [this] { addLink(); }, .chevron = false});
        add->setObjectName(QStringLiteral("account-add-link"));
        rows.append(add);
    }
    QWidget *save =
        runningRow(QStringLiteral("account-save-links"), QStringLiteral("Save links"),
                   QStringLiteral("Saving…"), m_savingLinks, true, false, [this] { return saveLinks(); });
    rows.append(save);
    return new SettingsSection(
        {.title = QStringLiteral("Links"),
         .footer =
             QStringLiteral("Up to 5 links with a short caption, shown on your profile. Who sees them is "
                            "under Privacy and Security → Links."),
         .error = m_linksError},
        rows);
}

// Draws the phone, channel and birthday rows. The footer tells who sees the birthday: any value
// other than "everybody" or "nobody", and also a missing user, reads as contacts only. The error
// slot shows m_birthdayError, which serves failed channel changes as well.
QWidget *AccountScreen::numberSection(const std::optional<User> &user)
{
    const QString visibility = user ? user->birthdayVisibility : QStringLiteral("contacts");
    const QString footer =
        visibility == QLatin1String("everybody") ? QStringLiteral("Everybody can see your birthday.")
        : visibility == QLatin1String("nobody")  ? QStringLiteral("Nobody can see your birthday.")
                                                : QStringLiteral("Only your contacts can see your birthday.");
    QList<QWidget *> rows;
    auto *phone = new SettingsRow(
        {.title = QStringLiteral("Phone number"),
         .value = user && !user->phoneNumber.isEmpty() ? user->phoneNumber : QStringLiteral("—"),
         .onTap = [this] {
             // Outside a navigator the tap does nothing.
             if (Navigator *navigator = Navigator::of(this))
                 navigator->push(new ChangeNumberScreen());
         }});
    phone->setObjectName(QStringLiteral("account-phone"));
    rows.append(phone);
    const QString channel =
        user && user->personalChannel ? user->personalChannel->name : QStringLiteral("None");
    auto *personal = new SettingsRow(
        {.title = QStringLiteral("Personal channel"), .value = channel, .onTap = [this] {
             runDetached(pickPersonalChannel(), kAccountScreenArea, QStringLiteral("channel failed"));
         }});
    personal->setObjectName(QStringLiteral("account-personal-channel"));
    rows.append(personal);
    auto *birthday = new SettingsRow(
        {.title = QStringLiteral("Birthday"),
         .value = m_birthday ? formatDate(*m_birthday) : QStringLiteral("Not set"),
         .onTap = [this] {
             runDetached(pickBirthday(), kAccountScreenArea, QStringLiteral("birthday failed"));
         }});
    birthday->setObjectName(QStringLiteral("account-birthday"));
    // Locked during a save for the same reason as the text fields: the date has already been sent.
    birthday->setEnabled(!m_saving);
    rows.append(birthday);
    // Shown for the date held by the page, so it also appears for a birthday that is picked but
    // not yet saved.
    if (m_birthday) {
        auto *remove = new SettingsRow({.title = QStringLiteral("Remove birthday"),
                                        .onTap = [this] { setBirthday(std::nullopt); },
                                        .destructive = true,
                                        .chevron = false});
        remove->setObjectName(QStringLiteral("account-remove-birthday"));
        remove->setEnabled(!m_saving);
        rows.append(remove);
    }
    return new SettingsSection(
        {.footer = footer,
         .footerLink = SettingsSection::FooterLink{QStringLiteral("Change"),
                                                   [this] {
                                                       if (Navigator *n = Navigator::of(this))
                                                           n->push(new PrivacySettingsScreen());
                                                   }},
         .error = m_birthdayError},
        rows);
}

// Both rows run in the background under separate flags, so an export does not lock the delete row.
// The export shows a spinner, while deletion only changes its text.
QWidget *AccountScreen::dataSection()
{
    QWidget *exportRow =
        runningRow(QStringLiteral("account-export"), QStringLiteral("Export my data"),
                   QStringLiteral("Preparing…"), m_exporting, true, false, [this] { return exportData(); });
    QWidget *deleteRow =
        runningRow(QStringLiteral("account-delete"), QStringLiteral("Delete account"),
                   QStringLiteral("Deleting…"), m_deleting, false, true, [this] { return deleteAccount(); });
    return new SettingsSection(
        {.title = QStringLiteral("Your data"),
         .footer = QStringLiteral("Download everything this account holds about you, or close it for good.")},
        {exportRow, deleteRow});
}

// Adds a blank entry and redraws, which gives it a line to type in. If the entry is still blank
// when the links are saved, saveLinks() leaves it out.
void AccountScreen::addLink()
{
    m_links.append(ProfileLink{});
    ++m_linksGeneration;
    rebuild();
}

// Takes the entry out of the page's list. The server learns of it when the links are saved.
void AccountScreen::removeLink(int index)
{
    if (index < 0 || index >= m_links.size())
        return;
    m_links.removeAt(index);
    ++m_linksGeneration;
    rebuild();
}

// Changes the page's date without sending it. The redraw ends in edited(), where dirty() notices
// the difference and enables the check button.
void AccountScreen::setBirthday(std::optional<QDate> birthday)
{
    m_birthday = birthday;
    rebuild();
}

// Sends name, username, bio and birthday in one update, changed or not. Old errors are cleared
// first, and a refusal is then shown at the field the server names.
QCoro::Task<> AccountScreen::save()
{
    QPointer<SettingsService> settings = service();
    // A second call during a running save ends here.
    if (!settings || m_saving)
        co_return;
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    // Set before rebuild(), which reads it to lock the fields and draw the check button as busy.
    m_saving = true;
    m_generalError.clear();
    m_nameError.clear();
    m_usernameError.clear();
    m_bioError.clear();
    m_birthdayError.clear();
    rebuild();
    QString username = m_username->text().trimmed();
    // The field already shows an "@" in front, so one typed by hand is dropped: "@river" is sent
    // as "river".
    if (username.startsWith(QLatin1Char('@')))
        username.remove(0, 1);
    MeUpdate update;
    update.username = username;
    update.displayName = m_name->text().trimmed();
    update.bio = m_bio->text().trimmed();
    // No birthday is sent as an empty string.
    update.birthday = m_birthday ? formatDate(*m_birthday) : QString();
    // A failure comes back in done.error instead of being thrown, so the busy flag below is
    // cleared on success and failure alike.
    const auto done = co_await settleWhileAlive(this, settings->updateMe(update));
    m_saving = false;
    if (done.ok()) {
        showSnackBar(this, QStringLiteral("Saved."), 4000);
    } else {
        if (const std::optional<ServerRefusal> e = ServerRefusal::of(done.error)) {
            // A refusal without a field, or with one not listed here, becomes the general error in
            // the photo section. A taken username gets its own wording, while other refusals show
            // the server's message.
            const QString field = e->field.value_or(QString());
            if (field == QLatin1String("username"))
                m_usernameError = e->code == QLatin1String("username_taken")
                                      ? QStringLiteral("That username is taken. Try another.")
                                      : e->message;
            else if (field == QLatin1String("display_name"))
                m_nameError = e->message;
            else if (field == QLatin1String("bio"))
                m_bioError = e->message;
            else if (field == QLatin1String("birthday"))
                m_birthdayError = e->message;
            else
                m_generalError = e->message;
        } else {
            (void)failureText(done.error, kAccountScreenArea);
            // An error that is not a server refusal gets this one text whatever its cause; the
            // text failureText() returns is not shown.
            m_generalError = QStringLiteral("Can't reach the server. Check your connection.");
        }
    }
    rebuild();
}

// Saves the links apart from the rest of the profile. Nothing here checks for a save already under
// way; the row that calls it is disabled while m_savingLinks is set.
QCoro::Task<> AccountScreen::saveLinks()
{
    QPointer<SettingsService> settings = service();
    if (!settings)
        co_return;
    QList<ProfileLink> kept;
    for (const ProfileLink &link : std::as_const(m_links)) {
        const ProfileLink trimmed{link.url.trimmed(), link.caption.trimmed()};
        // A link needs both an address and a caption after trimming. A line with only one of them
        // is not sent, but it stays in m_links, so a failed save loses nothing that was typed.
        if (!trimmed.url.isEmpty() && !trimmed.caption.isEmpty())
            kept.append(trimmed);
    }
    m_savingLinks = true;
    m_linksError.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->updateLinks(kept));
    m_savingLinks = false;
    if (done.ok()) {
        // The list the server returned takes over, so lines left out above disappear now. The
        // generation goes up because a position may now hold a different link.
        m_links = done.value->links;
        ++m_linksGeneration;
        showSnackBar(this, QStringLiteral("Links updated."), 4000);
    } else {
        m_linksError = failureText(done.error, kAccountScreenArea);
    }
    rebuild();
}

// Lets the user pick and crop a photo, then uploads it. The result has two layers: the outcome can
// fail, and a successful outcome can still be empty, in which case nothing changes.
QCoro::Task<> AccountScreen::pickAndChangeAvatar()
{
    const auto file = co_await settleWhileAlive(this, PhotoPicking::pickAndCropPhoto(this));
    if (!file.ok()) {
        // The cropped picture could not be kept on disk for the upload.
        m_generalError = failureText(file.error, kAccountScreenArea);
        rebuild();
        co_return;
    }
    if (*file.value)
        co_await changeAvatar(**file.value);
}

// The path is taken by value, so the coroutine owns it across the wait, and the lambda carries its
// own copy.
QCoro::Task<> AccountScreen::changeAvatar(QString path)
{
    co_await runPhotoChange([path](SettingsService &settings) { return settings.setAvatar(path); });
}

// Removal is an ordinary profile update that sets just the avatar id, run through the same busy
// and error handling as an upload.
QCoro::Task<> AccountScreen::removeAvatar()
{
    co_await runPhotoChange([](SettingsService &settings) {
        MeUpdate update;
        update.avatarMediaId = QString(); // an empty id removes the photo
        return settings.updateMe(update);
    });
}

// Runs a photo change with the busy state and error handling around it. The function is taken by
// value so that it and its captures stay in this coroutine's frame until the awaited task has
// finished.
QCoro::Task<> AccountScreen::runPhotoChange(std::function<QCoro::Task<User>(SettingsService &)> change)
{
    QPointer<SettingsService> settings = service();
    if (!settings)
        co_return;
    m_photoBusy = true;
    m_generalError.clear();
    rebuild();
    const auto done = co_await settleWhileAlive(this, change(*settings));
    m_photoBusy = false;
    if (!done.ok()) {
        try {
            // The stored exception is thrown again so that its type can pick the text: a
            // validation error brings its own message, others go through failureText().
            std::rethrow_exception(done.error);
        } catch (const MediaValidationError &e) {
            m_generalError = e.message();
        } catch (...) {
            m_generalError = failureText(std::current_exception(), kAccountScreenArea);
        }
    }
    rebuild();
}

// Opens the date picker and keeps the result on the page until save(). Dismissing the picker
// leaves the old date.
QCoro::Task<> AccountScreen::pickBirthday()
{
    const QDate today = QDate::currentDate();
    // With no birthday set, the picker opens on 1 January twenty years back, so in 2024 on 1
    // January 2004. It accepts dates from 120 years back up to today.
    const QDate initial = m_birthday.value_or(QDate(today.year() - 20, 1, 1));
    const std::optional<QDate> chosen =
        co_await whileAlive(this, BirthdayPicker::pick(this, QStringLiteral("Select your birthday"), initial,
                                                       QDate(today.year() - 120, 1, 1), today));
    if (chosen)
        setBirthday(chosen);
}

// Offers the public channels the user is an admin of, plus "None", and sends the choice straight
// away without waiting for save().
QCoro::Task<> AccountScreen::pickPersonalChannel()
{
    AppScope *scope = AppScope::of(this);
    QPointer<SettingsService> settings = service();
    if (!scope || !scope->store() || !settings)
        co_return;
    QList<SheetDialog::Row> rows;
    for (const Chat &chat : scope->store()->chats()) {
        // A chat with no visibility or no role set compares as empty and is skipped.
        if (chat->type == QLatin1String("channel") &&
            chat->more().visibility.value_or(QString()) == QLatin1String("public") &&
            chat->myRole.value_or(QString()) == QLatin1String("admin"))
            rows.append({.key = chat->id,
                         .label = chat.title(),
                         .objectName = QStringLiteral("channel-") + chat->id});
    }
    const QString text =
        rows.isEmpty()
            ? QStringLiteral("You do not run a public channel yet. Create one and it will show up here.")
            : QString();
    // Added after the text above is chosen, because with this row in the list isEmpty() could no
    // longer tell that no channel was found.
    rows.prepend(
        {.key = QString(), .label = QStringLiteral("None"), .objectName = QStringLiteral("channel-none")});
    const std::optional<QString> answer = co_await whileAlive(
        this, SettingsPageKit::askWithText(this, QStringLiteral("Personal channel"), text, rows,
                                           QStringLiteral("personal-channel-sheet")));
    // No answer means the sheet was dismissed; an empty answer is the "None" row and does get
    // sent. The service is checked again because it may have gone while the sheet was open.
    if (!answer || !settings)
        co_return;
    m_birthdayError.clear();
    rebuild();
    MeUpdate update;
    update.personalChannelId = *answer;
    const auto done = co_await settleWhileAlive(this, settings->updateMe(update));
    if (!done.ok()) {
        // Channel errors share the birthday's slot, as both rows sit in the same section.
        m_birthdayError = failureText(done.error, kAccountScreenArea);
        rebuild();
    }
}

// Uses the username from the user record, not the one in the field, so an unsaved name does not
// end up in the code.
QCoro::Task<> AccountScreen::showProfileQr()
{
    const std::optional<User> user = me();
    const QString username = user ? user->username.value_or(QString()) : QString();
    if (username.isEmpty()) {
        showSnackBar(
            this,
            QStringLiteral("Pick a username and save it first — a profile code points at your username."),
            4000);
        co_return;
    }
    co_await LinkQrDialog::show(this, QStringLiteral("Profile link copied."),
                                SettingsService::profileLink(username), QStringLiteral("Your profile code"));
}

// Writes the export to the path from SettingsService and reports the outcome in a snack bar, as
// its section has no error slot. The flag is cleared and the row redrawn before either message
// appears.
QCoro::Task<> AccountScreen::exportData()
{
    QPointer<SettingsService> settings = service();
    if (!settings)
        co_return;
    m_exporting = true;
    rebuild();
    const auto done = co_await settleWhileAlive(this, settings->exportData(SettingsService::exportPath()));
    m_exporting = false;
    rebuild();
    if (done.ok()) {
        showSnackBar(this, QStringLiteral("Saved to ") + *done.value, 4000);
        co_return;
    }
    try {
        std::rethrow_exception(done.error);
    } catch (const ExportWriteError &e) {
        showSnackBar(this,
                     QStringLiteral("Couldn't save the export to ") + e.path() + QStringLiteral(": ") +
                         e.reason(),
                     6000);
    } catch (...) {
        showSnackBar(this, failureText(std::current_exception(), kAccountScreenArea), 4000);
    }
}

// Asks for the code in a dialog of its own. Cancelling gives none, while accepting with nothing
// typed gives an empty string, so the caller can tell the two apart.
QCoro::Task<std::optional<QString>> AccountScreen::askDeleteCode(QString phoneNumber)
{
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("delete-account-dialog"));
    dialog->setWindowTitle(QStringLiteral("Enter the code"));
    dialog->setMinimumWidth(360);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("Enter the code"), dialog);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *text = new QLabel(QStringLiteral("We sent a code by SMS to ") + phoneNumber +
                                QStringLiteral(". Enter it to delete your account."),
                            dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("delete-account-code"));
    field->setPlaceholderText(QStringLiteral("Code"));
    field->setAccessibleName(QStringLiteral("Code"));
    // This is a hint for on-screen keyboards and does not stop other characters from being typed.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(field);
    SettingsPageKit::dialogButtons(dialog, layout, QStringLiteral("delete-account"),
                                   QStringLiteral("Delete account"), true);
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    QString code;
    // The text is copied while the dialog is being accepted, so the field is not needed after
    // run() returns. The variable lives in the coroutine's frame, which keeps the captured
    // reference valid during the wait.
    connect(dialog, &QDialog::accepted, dialog, [&code, field] { code = field->text().trimmed(); });
    field->setFocus();
    const int result = co_await SheetDialog::run(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return code;
}

// Deletes the account in steps: confirm, request a code, ask for it, then hand it to the session.
// Nothing is deleted before the last step, so leaving either dialog keeps the account as it was.
QCoro::Task<> AccountScreen::deleteAccount()
{
    const bool sure = co_await whileAlive(
        this, confirmDialog(
                  this, QStringLiteral("Delete your account?"),
                  QStringLiteral("Your profile, contacts and sessions are removed and your phone number is "
                                 "freed. Messages you have already sent stay in other people's chats. "
                                 "This cannot be undone."),
                  QStringLiteral("Delete"), true, QStringLiteral("confirm-delete-account")));
    // These are read after the confirmation, as they may have changed while it was open. A missing
    // one ends the attempt quietly, as does a user without a phone number, since the code needs a
    // number to go to.
    const std::optional<User> user = me();
    QPointer<SettingsService> settings = service();
    AppScope *scope = AppScope::of(this);
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    if (!sure || !user || user->phoneNumber.isEmpty() || !settings || !session)
        co_return;
    m_deleting = true;
    rebuild();
    // The wait on the session is not tied to this page, so the page may be gone when an error
    // arrives. The handler below checks this pointer before it touches any member.
    QPointer<AccountScreen> self(this);
    try {
        // A code that went to the app is asked for again by SMS, which the
        // dialog names.
        if (co_await whileAlive(this, settings->requestCode(user->phoneNumber)) && settings)
            co_await whileAlive(this, settings->requestCode(user->phoneNumber, true));
        const std::optional<QString> code = co_await whileAlive(this, askDeleteCode(user->phoneNumber));
        // Cancelled at the code: the row only has to become usable again.
        if (!code) {
            m_deleting = false;
            rebuild();
            co_return;
        }
        // The session replaces every page once the account is gone.
        co_await session->deleteAccount(*code);
    } catch (const OwnerGone &) {
        // Passed on as it is; the handler below would otherwise treat the page's closing as a
        // failed deletion.
        throw;
    } catch (...) {
        // This case is reported without the page and ends here. The flag stays set, so the delete
        // row is not offered again.
        if (SessionService::signOutIncomplete(std::current_exception())) {
            SettingsPageKit::tellSignOutIncomplete();
            co_return;
        }
        // The text is worked out before the page is checked, so failureText() runs even when there
        // is no page left to show it.
        const QString told = failureText(std::current_exception(), kAccountScreenArea);
        if (self) {
            m_deleting = false;
            rebuild();
            showSnackBar(this, told, 4000);
        }
    }
}
