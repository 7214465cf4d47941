/*
 * Builds the form where an account gets its display name, public username and optional photo. A
 * change of the name restarts a timer, whose timeout asks the session service for a free username;
 * typing in the username field ends these suggestions for good. Saving and uploading are separate
 * coroutines that raise a flag, await a service and put any failure under the block it belongs to.
 * refresh() turns the flags and error texts into what the widgets show, so code that changes that
 * state calls it afterwards. The account record itself is read from the chat store, whose change
 * signal updates the photo block.
 */
#include "features/auth/ProfileSetupScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/attach/PhotoPicking.h"
#include "services/chats/ChatsStore.h"
#include "services/media/MediaErrors.h"
#include "services/media/PrivateTempFile.h"
#include "services/session/SessionService.h"
#include "services/settings/SettingsService.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"
#include "widgets/theme/Drawings.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shared by every instance of the screen and read at each name change, so a new value counts from
// the next change on and leaves a running timer alone.
int g_suggestionDelayMs = 400;

const QString kUploadFailed = QStringLiteral("Couldn't upload that photo. Try again.");

const QString kUsernameFooter =
    QStringLiteral("People can find you by this. Suggested from your name above — tap to change it.");

// A block of the form: its title and its one row, on the section's surface.
SettingsSection *section(const QString &title, QWidget *row, QWidget *parent)
{
    return new SettingsSection({.title = title}, {row}, parent);
}

// The line under a block, as a section's footer lies: 16 in from the sides,
// 8 under the rows. Its text changes with the form's state.
QLabel *footer(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    // Messages from server refusals end up in these labels, so they are shown literally and markup
    // in them is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setContentsMargins(16, 8, 16, 0);
    return label;
}

// An error takes the place of the fallback and turns the line to the danger colour. With neither,
// as for the name block without an error, the text is empty and the label is hidden, so that it
// takes no room in the column.
void showLine(QLabel *label, const std::optional<QString> &error, const QString &fallback)
{
    label->setText(error.value_or(fallback));
    label->setVisible(!label->text().isEmpty());
    label->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 13px; color: %1;")
                                              .arg((error ? colors().danger : colors().textMuted).name())));
}

// A key that is missing or holds something other than a string gives an empty string, so callers
// need a single test for "not set".
QString text(const QJsonObject &user, const char *key)
{
    return user.value(QLatin1String(key)).toString();
}

} // namespace

void ProfileSetupScreen::setSuggestionDelayMs(int ms)
{
    g_suggestionDelayMs = ms;
}

bool ProfileSetupScreen::needsProfileSetup(const QJsonObject &user)
{
    // The name is trimmed first, so one made of spaces still counts as blank. save() trims in the
    // same way and refuses what is left empty.
    return text(user, "username").isEmpty() || text(user, "display_name").trimmed().isEmpty();
}

bool ProfileSetupScreen::isValidUsername(const QString &username)
{
    // One leading letter plus 4 to 31 further characters make the 5 to 32 in total. Here "anna"
    // fails with four characters and "9lives" fails on its first one.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z][a-zA-Z0-9_]{4,31}$"));
    return pattern.match(username).hasMatch();
}

// Built so that the result passes isValidUsername() for the small numbers suggestUsername() uses.
// "Ann Lee" gives "ann_lee" for n = 0 and "ann_lee2" for n = 2, while "Bo" gives "bo000" and then
// "bo100", as short results are filled up with zeros at the end.
QString ProfileSetupScreen::usernameCandidate(const QString &name, int n)
{
    const QString suffix = n > 0 ? QString::number(n) : QString();
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString base = name.trimmed().toLower();
    // Each run of other characters becomes a single underscore, accented and non-Latin letters
    // included: "Émile" turns into "_mile", loses the leading underscore below, and ends as
    // "mile0" after padding.
    base.replace(outside, QStringLiteral("_"));
    base.replace(underscores, QStringLiteral("_"));
    if (base.startsWith(QLatin1Char('_')))
        base.remove(0, 1);
    if (base.endsWith(QLatin1Char('_')))
        base.chop(1);
    // A name without any ASCII letter or digit has nothing left at this point. It falls back to
    // "user", which the padding makes "user0" for n = 0.
    if (base.isEmpty())
        base = QStringLiteral("user");
    // A username must start with a letter, so "42" becomes "u42" and finally "u4200". This comes
    // before the length cut, because the added letter counts towards the 32 characters.
    if (!(base.at(0) >= QLatin1Char('a') && base.at(0) <= QLatin1Char('z')))
        base.prepend(QLatin1Char('u'));
    // The number must survive the cut, so room is taken from the name: for n = 7 the base keeps at
    // most 31 characters. Cutting may expose an underscore at the end, which is then dropped as
    // well.
    const qsizetype room = 32 - suffix.size();
    if (base.size() > room) {
        base.truncate(room);
        while (base.endsWith(QLatin1Char('_')))
            base.chop(1);
    }
    QString candidate = (base.isEmpty() ? QStringLiteral("user") : base) + suffix;
    while (candidate.size() < 5)
        candidate += QLatin1Char('0');
    return candidate;
}

ProfileSetupScreen::ProfileSetupScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profile-setup"));
    const AppScope *scope = AppScope::of(this);
    const QJsonObject me =
        scope && scope->store() ? scope->store()->me().value_or(QJsonObject()) : QJsonObject();
    const QString existingUsername = text(me, "username");
    // An account that already has a username keeps it: with the flag set from the start, a change
    // of the name never starts a suggestion.
    m_usernameTouched = !existingUsername.isEmpty();

    m_suggestTimer = new QTimer(this);
    // Single shot, so each pause in typing leads to one suggestion run. onNameChanged() restarts
    // the timer with the delay valid at that moment.
    m_suggestTimer->setSingleShot(true);
    connect(m_suggestTimer, &QTimer::timeout, this, [this] {
        runDetached(suggestUsername(), QStringLiteral("profile set-up"), QStringLiteral("suggestion failed"));
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    bar->setProperty("role", QStringLiteral("appBar"));
    auto *barLayout = new QHBoxLayout(bar);
    auto *title = new QLabel(QStringLiteral("Your profile"), bar);
    title->setProperty("role", QStringLiteral("appBarTitle"));
    barLayout->addWidget(title);
    outer->addWidget(bar);

    auto *centre = new QHBoxLayout();
    auto *column = new QWidget(this);
    column->setMaximumWidth(480);
    // The column takes nearly all the width until it reaches its 480 maximum, after which the two
    // stretches share the rest and keep it centred. A window 1000 wide leaves about 260 on either
    // side.
    centre->addStretch(1);
    centre->addWidget(column, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    // The blocks span the column; the button keeps their 16 inset.
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);

    // The photo block: the current photo, or the add-a-photo drawing.
    auto *photoBlock = new QWidget(column);
    auto *photoColumn = new QVBoxLayout(photoBlock);
    photoColumn->setContentsMargins(16, 16, 16, 12);
    m_photo = new QPushButton(photoBlock);
    m_photo->setObjectName(QStringLiteral("setup-photo"));
    m_photo->setFixedSize(96, 96);
    m_addPhoto = QIcon(Drawings::pixmap(Drawings::kCameraAdd, 40, colors().accent, devicePixelRatioF()));
    m_photo->setIconSize(QSize(40, 40));
    QColor tint = colors().accent;
    tint.setAlphaF(0.14f);
    // The radius is half of the fixed 96 side, which makes the button a circle. The size is
    // repeated as minimum and maximum in the style sheet so that styling rules for other buttons
    // don't stretch it.
    m_photo->setStyleSheet(
        QStringLiteral("QPushButton { border-radius: 48px; border: none; background: %1; padding: 0;"
                       " min-width: 96px; max-width: 96px; min-height: 96px; max-height: 96px; }")
            .arg(tint.name(QColor::HexArgb)));
    connect(m_photo, &QPushButton::clicked, this, [this] {
        runDetached(pickPhoto(), QStringLiteral("profile set-up"), QStringLiteral("photo failed"));
    });
    auto *photoLayer = new QVBoxLayout(m_photo);
    photoLayer->setContentsMargins(0, 0, 0, 0);
    m_avatar = new ChatAvatar({std::nullopt, QString(), QString()}, 48, m_photo);
    // The avatar lies on top of the button and would otherwise take the clicks meant for it.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    photoLayer->addWidget(m_avatar, 0, Qt::AlignCenter);
    m_photoSpinner = ProgressIndicator::spinner(32, m_photo);
    m_photoSpinner->setObjectName(QStringLiteral("setup-photo-busy"));
    photoLayer->addWidget(m_photoSpinner, 0, Qt::AlignCenter);
    photoColumn->addWidget(m_photo, 0, Qt::AlignHCenter);
    m_photoLabel = new QLabel(photoBlock);
    m_photoLabel->setObjectName(QStringLiteral("setup-photo-label"));
    m_photoLabel->setAlignment(Qt::AlignCenter);
    photoColumn->addWidget(m_photoLabel);
    layout->addWidget(section(QString(), photoBlock, column));
    m_photoFooter = footer(QStringLiteral("setup-general-error"), column);
    layout->addWidget(m_photoFooter);

    m_nameField = new SectionTextField({.text = text(me, "display_name"),
                                        .hint = QStringLiteral("Name"),
                                        .maxLength = 64,
                                        .showRemaining = true},
                                       column);
    m_nameField->setObjectName(QStringLiteral("setup-name-field"));
    // The inner line edit is kept as well, since its text and signals are what the rest of the
    // class works with. The initial text is already in place when the signal is connected below,
    // so filling the form doesn't start a suggestion.
    m_name = m_nameField->input();
    m_name->setObjectName(QStringLiteral("setup-name"));
    connect(m_name, &QLineEdit::textChanged, this, &ProfileSetupScreen::onNameChanged);
    layout->addWidget(section(QStringLiteral("Your name"), m_nameField, column));
    m_nameErrorLabel = footer(QStringLiteral("setup-name-error"), column);
    layout->addWidget(m_nameErrorLabel);

    m_spinner = ProgressIndicator::spinner(16, column);
    m_spinner->setObjectName(QStringLiteral("setup-username-checking"));
    auto *usernameField = new SectionTextField({.text = existingUsername,
                                                .hint = QStringLiteral("username"),
                                                .prefix = QStringLiteral("@"),
                                                .trailing = m_spinner},
                                               column);
    usernameField->setObjectName(QStringLiteral("setup-username-field"));
    m_username = usernameField->input();
    m_username->setObjectName(QStringLiteral("setup-username"));
    // textEdited fires for the person's own edits and not for setText() or clear(). With
    // textChanged, a suggestion written by suggestUsername() would count as typed and end all
    // later ones.
    connect(m_username, &QLineEdit::textEdited, this, &ProfileSetupScreen::onUsernameEdited);
    // Enter in the name moves on to the username, as the keyboard's "next" would.
    connect(m_name, &QLineEdit::returnPressed, m_username,
            [this] { m_username->setFocus(Qt::TabFocusReason); });
    // The key press does not go through the Continue button, so its disabled state gives no
    // protection here and a second save has to be refused explicitly.
    connect(m_username, &QLineEdit::returnPressed, this, [this] {
        if (!m_saving)
            runDetached(save(), QStringLiteral("profile set-up"), QStringLiteral("save failed"));
    });
    layout->addWidget(section(QStringLiteral("Username"), usernameField, column));
    m_usernameFooter = footer(QStringLiteral("setup-username-footer"), column);
    layout->addWidget(m_usernameFooter);
    layout->addSpacing(16);

    m_continue = new QPushButton(column);
    m_continue->setObjectName(QStringLiteral("setup-continue"));
    m_continue->setProperty("kind", QStringLiteral("filled"));
    m_continue->setMinimumHeight(48);
    connect(m_continue, &QPushButton::clicked, this,
            [this] { runDetached(save(), QStringLiteral("profile set-up"), QStringLiteral("save failed")); });
    auto *buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(m_continue);
    layout->addLayout(buttonRow);
    // A new photo or a saved record shows at once.
    if (scope && scope->store())
        connect(scope->store(), &ChatsStore::changed, this, &ProfileSetupScreen::showPhoto);
    // Needs all widgets to exist, because it ends in refresh(), which touches every block of the
    // form.
    showPhoto();
    refresh();
}

ProfileSetupScreen::~ProfileSetupScreen()
{
    // Drops a suggestion that is still waiting for its delay. The timer is a child of this widget
    // and is deleted by the QWidget destructor.
    m_suggestTimer->stop();
}

void ProfileSetupScreen::refresh()
{
    showLine(m_photoFooter, m_generalError,
             QStringLiteral("This is how people will see you in their chats."));
    showLine(m_nameErrorLabel, m_nameError, QString());
    // An error wins over the checking text, and the standing explanation appears when there is
    // neither.
    showLine(m_usernameFooter, m_usernameError,
             m_checking ? QStringLiteral("Checking availability…") : kUsernameFooter);
    m_spinner->setVisible(m_checking);
    // A save locks the whole form, whereas an upload locks just the photo and Continue, so the
    // name and username can still be typed while the picture is on its way.
    m_photo->setEnabled(!m_saving && !m_uploading);
    m_photoSpinner->setVisible(m_uploading);
    // The round button shows one of three things: the spinner during an upload, the avatar when
    // the record has a photo, or the drawing when it has none. The icon has to be emptied in the
    // first two cases, or it would show behind them.
    m_avatar->setVisible(!m_uploading && m_avatar->look().photoUrl.has_value());
    m_photo->setIcon(m_uploading || m_avatar->look().photoUrl ? QIcon() : m_addPhoto);
    m_name->setEnabled(!m_saving);
    m_username->setEnabled(!m_saving);
    m_continue->setEnabled(!m_saving && !m_uploading);
    m_continue->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Continue"));
}

void ProfileSetupScreen::onNameChanged()
{
    // The error is cleared before the test below, so it also goes away for a person who has chosen
    // their own username.
    if (m_nameError) {
        m_nameError.reset();
        refresh();
    }
    if (m_usernameTouched)
        return;
    // Starting a running timer begins its delay anew. With 400 ms, changes at 0 and 300 ms lead to
    // one suggestion at 700 ms.
    m_suggestTimer->start(g_suggestionDelayMs);
}

void ProfileSetupScreen::onUsernameEdited()
{
    // Nothing sets this back, so even emptying the field by hand does not bring the suggestions
    // back. A run that is waiting for an answer sees the flag and gives up.
    m_usernameTouched = true;
    m_suggestTimer->stop();
    if (m_usernameError || m_checking) {
        m_usernameError.reset();
        // The abandoned run returns without touching the checking state, so it has to be ended
        // here or the spinner would keep turning.
        m_checking = false;
        refresh();
    }
}

// Tries candidates one after another and writes the first free one into the username field. Every
// await may let the name change, the person type or a newer run begin, so the run number and the
// touched flag are tested again before any result is used.
QCoro::Task<> ProfileSetupScreen::suggestUsername()
{
    const QString name = m_name->text().trimmed();
    // Taken before the test for an empty name, so that clearing the name also outdates a run still
    // waiting for the server.
    const int number = ++m_suggestion;
    if (name.isEmpty()) {
        m_checking = false;
        // The suggestion belonged to a name that is gone, so it goes too. A username typed by hand
        // is not at risk, since editing it stops the timer that leads here.
        m_username->clear();
        refresh();
        co_return;
    }
    AppScope *scope = AppScope::of(this);
    // A guarded pointer, as the service could be destroyed during one of the awaits; it is tested
    // again before each request.
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    m_checking = true;
    refresh();
    std::optional<QString> free;
    // Ten tries at most, each awaited before the next: for "Ann Lee" these are "ann_lee", then
    // "ann_lee1" up to "ann_lee9".
    for (int n = 0; n < 10; ++n) {
        const QString candidate = usernameCandidate(name, n);
        if (!session)
            co_return;
        const bool taken = co_await whileAlive(this, session->usernameTaken(candidate));
        if (!taken) {
            free = candidate;
            break;
        }
        // Ends an outdated run early instead of asking about its remaining candidates. The
        // checking state is left alone, because the newer run or the edit has already set it.
        if (number != m_suggestion || m_usernameTouched)
            co_return;
    }
    // The loop leaves by break when a candidate is free, skipping the test inside it, so the same
    // test is needed once more before the field is overwritten.
    if (number != m_suggestion || m_usernameTouched)
        co_return;
    m_checking = false;
    if (free) {
        m_username->setText(*free);
        m_usernameError.reset();
    } else {
        m_username->clear();
        m_usernameError = QStringLiteral("Couldn't suggest a free username — type your own.");
    }
    refresh();
}

// Checks the input locally, then sends it and sorts a failure to the block it concerns. The name
// is checked first, so with both fields wrong just the name error is set in that attempt.
QCoro::Task<> ProfileSetupScreen::save()
{
    const QString name = m_name->text().trimmed();
    QString username = m_username->text().trimmed();
    // The field already shows an "@" as its prefix, but a pasted "@ann_lee" is accepted too. Just
    // one is removed, so "@@ann_lee" still fails the check below.
    if (username.startsWith(QLatin1Char('@')))
        username.remove(0, 1);
    if (name.isEmpty()) {
        m_nameError = QStringLiteral("Enter your name.");
        refresh();
        co_return;
    }
    if (!isValidUsername(username)) {
        m_usernameError = QStringLiteral("5-32 characters: letters, digits and _, starting with a letter.");
        refresh();
        co_return;
    }
    AppScope *scope = AppScope::of(this);
    SessionService *session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    // Set once nothing can return early any more, as a return after this point would leave the
    // form locked. The refresh before the await disables the fields, so the values sent stay the
    // ones on screen.
    m_saving = true;
    m_generalError.reset();
    m_usernameError.reset();
    refresh();
    // A saved record reaches the store, which then shows the home in place
    // of this screen.
    const Settled<void> saved = co_await settleWhileAlive(this, session->saveProfile(name, username));
    m_saving = false;
    if (!saved.ok()) {
        // An error that is no refusal by the server is reported as a connection problem. A refusal
        // goes under the username if it names that field, with a text of our own for a taken name,
        // and under the photo block otherwise.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(saved.error);
        if (!refusal)
            m_generalError = QStringLiteral("Can't reach the server. Check your connection.");
        else if (refusal->field == QStringLiteral("username"))
            m_usernameError = refusal->code == QLatin1String("username_taken")
                                  ? QStringLiteral("That username is taken. Try another.")
                                  : refusal->message;
        else
            m_generalError = refusal->message;
    }
    refresh();
}

// Runs for every change of the store and leaves the name and username fields alone, so unsaved
// typing survives a new photo.
void ProfileSetupScreen::showPhoto()
{
    const AppScope *scope = AppScope::of(this);
    const QJsonObject me =
        scope && scope->store() ? scope->store()->me().value_or(QJsonObject()) : QJsonObject();
    const QString url = text(me, "avatar_url");
    const QString name = text(me, "display_name");
    m_avatar->setSpec({url.isEmpty() ? std::nullopt : std::optional(url), name, text(me, "id")});
    m_photo->setAccessibleName(url.isEmpty() ? QStringLiteral("Add a photo")
                                             : QStringLiteral("Change photo"));
    m_photoLabel->setText(url.isEmpty() ? QStringLiteral("Add a photo (optional)")
                                        : QStringLiteral("Change photo"));
    // Whether the avatar or the drawing is visible depends on the spec just set.
    refresh();
}

QCoro::Task<> ProfileSetupScreen::pickPhoto()
{
    // The button is disabled in both states, but this method is public and can be called without
    // it.
    if (m_saving || m_uploading)
        co_return;
    const auto picked = co_await settleWhileAlive(this, PhotoPicking::pickAndCropPhoto(this));
    if (!picked.ok()) {
        // The cropped picture could not be kept on disk for the upload.
        m_generalError = kUploadFailed;
        refresh();
        co_return;
    }
    // A successful pick may still hold no path; then there is nothing to upload and no error to
    // show.
    if (*picked.value)
        co_await uploadPhoto(**picked.value);
}

// The path is taken by value, so the coroutine has its own copy across the await.
QCoro::Task<> ProfileSetupScreen::uploadPhoto(QString path)
{
    // The picked copy goes whatever happens, also when the screen went meanwhile.
    const auto removeCopy =
        qScopeGuard([folder = QFileInfo(path).absolutePath()] { PrivateTempFile::remove(folder); });
    AppScope *scope = AppScope::of(this);
    QPointer<SettingsService> settings = scope ? scope->accountSettings() : nullptr;
    if (!settings)
        co_return;
    m_uploading = true;
    m_generalError.reset();
    refresh();
    // The service checks the file, uploads it and hands the new record to the store.
    const auto done = co_await settleWhileAlive(this, settings->setAvatar(path));
    m_uploading = false;
    if (!done.ok()) {
        // The most specific message wins: first the one from the file check, then the server's
        // refusal, and the general upload text for everything else.
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
        m_generalError =
            MediaValidationError::messageOf(done.error).value_or(refusal ? refusal->message : kUploadFailed);
    }
    refresh();
}
