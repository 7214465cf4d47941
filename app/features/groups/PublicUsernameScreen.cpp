/*
 * Edits a chat's public name, and builds the info-page row that opens this editor or, for a viewer
 * who cannot edit, copies the link. User input changes m_public or m_error and calls refresh,
 * which rebuilds the page from those fields around one lasting text field. save checks the name,
 * holds m_saving up during the request and replaces m_chat with a copy carrying the server's
 * answer. The info page catches up when the screen is destroyed, by reading the chat from the
 * store again.
 */
#include "features/groups/PublicUsernameScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/groups/ChatTypePicker.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/ProgressIndicator.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace PublicNameParts {

// Takes off outer spaces, then one leading "@": " @news " becomes "news", while "@@news" keeps its
// second "@".
QString withoutAt(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1Char('@')) ? trimmed.mid(1) : trimmed;
}

void copyLink(QWidget *from, const QString &link)
{
    QGuiApplication::clipboard()->setText(link);
    showSnackBar(from, QStringLiteral("Link copied."), 4000);
}

} // namespace PublicNameParts

using namespace PublicNameParts;

// m_chat is declared before m_public, so it is already filled when m_public reads it; the
// parameter has been moved from by then. The field must exist before refresh, since build uses it
// without a null check.
PublicUsernameScreen::PublicUsernameScreen(Chat chat, QWidget *parent)
    : AdminScreen(QString(), parent), m_chat(std::move(chat)), m_public(m_chat->more().username.has_value())
{
    setObjectName(QStringLiteral("public-username-screen"));
    setTitle(channel() ? QStringLiteral("Channel type") : QStringLiteral("Group type"));
    SectionTextField::Options options;
    options.text = m_chat->more().username.value_or(QString());
    options.hint = QStringLiteral("name");
    options.prefix = QStringLiteral("@");
    options.maxLength = 32;
    options.countCodePoints = true;
    options.onChanged = [this](const QString &text) { onTyped(text); };
    options.onSubmitted = [this](const QString &text) {
        runDetached(save(text), QStringLiteral("groups"), QStringLiteral("public name failed"));
    };
    m_field = new SectionTextField(options, this);
    m_field->setObjectName(QStringLiteral("username-field"));
    m_field->input()->setAccessibleName(QStringLiteral("Public name"));
    refresh();
}

bool PublicUsernameScreen::channel() const
{
    return m_chat->type == QLatin1String("channel");
}

// Changes the choice on the page and sends nothing; Save acts on it later. It is ignored during a
// request, so the page keeps matching what was sent.
void PublicUsernameScreen::choosePublic(bool on)
{
    if (m_saving)
        return;
    m_public = on;
    m_error.reset();
    refresh();
}

void PublicUsernameScreen::onTyped(const QString &text)
{
    // The live check sees the text as typed (trimmed): a leading "@" is
    // only taken off when saving.
    m_error = GroupRules::publicNameProblem(text.trimmed());
    refresh();
}

// No text means "make it private", while text that comes down to nothing, such as "@", is refused.
// The text is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> PublicUsernameScreen::save(std::optional<QString> text)
{
    QPointer<GroupAdmin> groups = admin();
    if (m_saving || !groups)
        co_return;
    const QString name = text ? withoutAt(*text) : QString();
    if (text && name.isEmpty()) {
        m_error = QStringLiteral("Choose a name for the public link.");
        refresh();
        co_return;
    }
    if (const std::optional<QString> problem = GroupRules::publicNameProblem(name)) {
        m_error = problem;
        refresh();
        co_return;
    }
    // Raised before refresh, so this build already shows the spinner and a disabled field. It also
    // turns away a second save until the answer is in.
    m_saving = true;
    m_error.reset();
    refresh();
    // The lines after the wait use members without a check, so they depend on settleWhileAlive not
    // resuming once this screen is gone.
    Settled<Chat::PublicName> done = co_await settleWhileAlive(
        this, groups->setPublicName(m_chat, name.isEmpty() ? std::nullopt : std::optional<QString>(name)));
    m_saving = false;
    if (!done.ok()) {
        // A failure without a code matches none of the three literals and falls through to
        // failureText. The typed name and the public choice stay for another try.
        const std::optional<QString> code = ServerFailure::codeOf(done.error);
        m_error = code == QLatin1String("username_taken") ? QStringLiteral("That name is taken. Try another.")
                  : code == QLatin1String("invalid_username") ? QStringLiteral("That name is not allowed.")
                  : code == QLatin1String("forbidden")
                      ? QStringLiteral("Only admins who can change info can set this.")
                      : failureText(done.error, QStringLiteral("Could not reach the server."),
                                    QStringLiteral("public name failed"));
        refresh();
        co_return;
    }
    // The name in the server's answer, not the typed one, goes into the chat and the field.
    Chat::Changes changes;
    changes.publicName = *done.value;
    m_chat = m_chat.copyWith(changes);
    m_field->setText(done.value->username.value_or(QString()));
    m_error.reset();
    refresh();
    showSnackBar(this, done.value->username ? QStringLiteral("Saved.")
                       : channel()          ? QStringLiteral("The channel is private.")
                                            : QStringLiteral("The group is private."));
}

void PublicUsernameScreen::build(QVBoxLayout *column)
{
    delete m_saveButton;
    if (m_saving) {
        auto *spinner = ProgressIndicator::spinner(18, this);
        spinner->setAccessibleName(QStringLiteral("Saving"));
        m_saveButton = spinner;
    } else {
        auto *button = new QPushButton(QStringLiteral("Save"), this);
        button->setStyleSheet(DialogStyle::textButton());
        button->setAccessibleName(QStringLiteral("Save"));
        connect(button, &QPushButton::clicked, this, [this] {
            // The field is read at the click. With private chosen, text left in the hidden field
            // is ignored.
            runDetached(save(m_public ? std::optional<QString>(m_field->text()) : std::nullopt),
                        QStringLiteral("groups"), QStringLiteral("public name failed"));
        });
        m_saveButton = button;
    }
    m_saveButton->setObjectName(QStringLiteral("username-save"));
    addAction(m_saveButton);

    column->addWidget(new ChatTypePicker(
        channel(), m_public, m_saving ? std::function<void(bool)>() : [this](bool on) { choosePublic(on); }));
    // Rebuilt as the user types: the field keeps its focus.
    const bool hadFocus = m_field->input()->hasFocus();
    // Taking the field out of the last build's section gives it back to the screen. setParent
    // hides a widget and so costs it the focus, which is why the focus is read before this and
    // restored after show.
    m_field->setParent(this);
    m_field->input()->setEnabled(!m_saving);
    if (!m_public) {
        m_field->hide();
        return;
    }
    const QString noun = channel() ? QStringLiteral("channel") : QStringLiteral("group");
    m_field->show();
    if (hadFocus)
        m_field->input()->setFocus();
    column->addWidget(
        new SettingsSection({QStringLiteral("Public name"),
                             QStringLiteral("Anyone can find the ") + noun +
                                 QStringLiteral(" by this name and join it. Leave it empty to keep the ") +
                                 noun + QStringLiteral(" private."),
                             std::nullopt, m_error.value_or(QString())},
                            {m_field}));
    // The link comes from the chat record, so typing does not change it. The tap holds its own
    // copy and does not depend on m_chat staying the same.
    if (const std::optional<QString> link = m_chat->more().publicLink) {
        const QString shown = *link;
        column->addWidget(new SettingsSection(
            {QStringLiteral("Link")}, {tapRow(
                                          QStringLiteral("username-copy"), QStringLiteral("link"), shown, {},
                                          [this, shown] { copyLink(this, shown); }, false)}));
    }
}

// A null result means there is nothing to show: no right to edit and no link. The same early
// return lets the read-only branch below dereference publicLink.
QWidget *PublicLinkSection::make(QWidget *page, const Chat &chat, bool canEdit,
                                 std::function<void(const Chat &)> onChange)
{
    if (!canEdit && !chat->more().publicLink)
        return nullptr;
    const bool channel = chat->type == QLatin1String("channel");
    const QString kindTitle = channel ? QStringLiteral("Channel type") : QStringLiteral("Group type");
    QPointer<QWidget> from(page);
    std::function<void()> tap;
    if (canEdit) {
        tap = [from, chat, onChange] {
            if (!from)
                return;
            auto *screen = new PublicUsernameScreen(chat);
            const QString chatId = chat->id;
            // The screen's own members are gone when destroyed is emitted, so the chat is looked
            // up by id in the store. onChange runs on closing even if nothing was saved, but not
            // when the page, the store or the chat is missing.
            QObject::connect(screen, &QObject::destroyed, from, [from, chatId, onChange] {
                AppScope *scope = from ? AppScope::of(from) : nullptr;
                if (!scope || !scope->store() || !onChange)
                    return;
                if (const std::optional<Chat> now = scope->store()->chatById(chatId))
                    onChange(*now);
            });
            AdminScreen::push(from, screen);
        };
    } else {
        const QString link = *chat->more().publicLink;
        tap = [from, link] {
            if (from)
                copyLink(from, link);
        };
    }
    // For a chat named "news" an editor sees "Public · @news". A viewer gets the link itself as
    // the title and no chevron, since the tap copies instead of opening a page.
    SettingsRow::Options options;
    options.icon =
        Icons::icon(chat->more().username ? QStringLiteral("globe") : QStringLiteral("lock"), Qt::white);
    options.title = canEdit ? kindTitle : chat->more().publicLink.value_or(QString());
    if (canEdit)
        options.value = chat->more().username ? QStringLiteral("Public · @") + *chat->more().username
                                              : QStringLiteral("Private");
    options.chevron = canEdit;
    options.onTap = tap;
    auto *row = new SettingsRow(options);
    row->setObjectName(QStringLiteral("public-link"));
    row->setAccessibleName(options.title);
    return new SettingsSection({canEdit ? kindTitle : QStringLiteral("Public link")}, {row});
}
