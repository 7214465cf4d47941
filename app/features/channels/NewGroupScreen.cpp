/*
 * Runs the form that creates a group and, for a public one, gives it its public name. The
 * constructor makes the three fields once, and build() lays those same widgets into new sections
 * according to m_public, m_submitting and the two error texts. A change of state is therefore made
 * in the members first and then followed by refresh(). submit() works in two server steps, create
 * and name, and keeps the result of the first in m_created so that a failed second step can be
 * tried again.
 */
#include "features/channels/NewGroupScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/channels/NewChatForm.h"
#include "features/groups/ChatTypePicker.h"
#include "services/channels/ChannelService.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsSection.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

NewGroupScreen::NewGroupScreen(QWidget *parent) : AdminScreen(QStringLiteral("New group"), parent)
{
    setObjectName(QStringLiteral("new-group-screen"));
    m_name = NewChatForm::nameField(QStringLiteral("Group name"), QStringLiteral("new-group-name"), this);
    // Typing a name changes nothing but whether the check may be pressed, so the check alone is
    // replaced and the sections stay as they are.
    connect(m_name->input(), &QLineEdit::textChanged, this, [this] { placeCheck(); });
    m_description = NewChatForm::descriptionField(this);
    SectionTextField::Options link;
    link.hint = QStringLiteral("name");
    link.prefix = QStringLiteral("@");
    link.maxLength = 32;
    link.countCodePoints = true;
    // The problem is worked out again at each change of the text, so an error left by an earlier
    // submit() gives way as soon as the user edits the link.
    link.onChanged = [this](const QString &text) {
        m_linkError = GroupRules::publicNameProblem(text.trimmed());
        refresh();
    };
    m_link = new SectionTextField(link, this);
    m_link->setObjectName(QStringLiteral("new-group-link"));
    m_link->input()->setAccessibleName(QStringLiteral("Public link"));
    for (QWidget *field : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_description),
                           static_cast<QWidget *>(m_link)})
        keep(field);
    refresh();
    m_name->input()->setFocus();
}

// The name is trimmed first, so a name of spaces counts as empty.
bool NewGroupScreen::canSubmit() const
{
    return !m_submitting && !m_name->text().trimmed().isEmpty();
}

// Ignored during a submission because submit() reads m_public again after the group is made; a
// switch in between would change which steps run. The link error goes since it belonged to the
// previous choice.
void NewGroupScreen::choosePublic(bool on)
{
    if (m_submitting)
        return;
    m_public = on;
    m_linkError.reset();
    refresh();
}

void NewGroupScreen::placeCheck()
{
    // Left empty when canSubmit() is false, which is what disables the check.
    std::function<void()> action;
    if (canSubmit())
        action = [this] {
            runDetached(submit(), QStringLiteral("channels"), QStringLiteral("new group failed"));
        };
    NewChatForm::replaceCheck(this, m_check, m_submitting, std::move(action), QStringLiteral("Create group"),
                              QStringLiteral("new-group-create"));
}

// When the name was refused and the user then picks private, the next press finds m_created set
// and m_public false, skips both requests and just opens the group.
QCoro::Task<> NewGroupScreen::submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_submitting)
        co_return;
    // " @team " becomes "@team" and then "team"; one leading "@" is dropped, as the field already
    // shows it as a prefix.
    QString link = m_link->text().trimmed();
    if (link.startsWith(QLatin1Char('@')))
        link.remove(0, 1);
    // Checked before any request, so a name that breaks the rules doesn't leave a group behind on
    // the server.
    if (m_public) {
        const std::optional<QString> problem =
            link.isEmpty() ? std::optional<QString>(QStringLiteral("Choose a name for the public link."))
                           : GroupRules::publicNameProblem(link);
        if (problem) {
            m_linkError = problem;
            refresh();
            co_return;
        }
    }
    AppScope *scope = AppScope::of(this);
    QPointer<ChannelService> channels = scope ? scope->channels() : nullptr;
    if (!channels)
        co_return;
    // Set before the first co_await, so that a second call during the wait returns at the guard
    // above.
    m_submitting = true;
    m_nameError.reset();
    m_linkError.reset();
    refresh();
    if (!m_created) {
        Settled<Chat> made =
            co_await settleWhileAlive(this, channels->createGroup(name, m_description->text()));
        if (!made.ok()) {
            m_nameError = failureText(made.error, QStringLiteral("Could not reach the server."),
                                      QStringLiteral("create group"));
            m_submitting = false;
            refresh();
            co_return;
        }
        m_created = *made.value;
    }
    // The service is tested again because the QPointer turns null if it was destroyed during the
    // wait.
    if (m_public && channels) {
        Settled<Chat> named = co_await settleWhileAlive(this, channels->setPublicName(*m_created, link));
        if (!named.ok()) {
            // An error without a code gives nullopt, which equals neither literal and falls
            // through to the general text.
            const std::optional<QString> code = ServerFailure::codeOf(named.error);
            m_linkError = code == QLatin1String("username_taken")
                              ? QStringLiteral("That name is taken. Try another, or make the group private.")
                          : code == QLatin1String("invalid_username")
                              ? QStringLiteral("That name is not allowed.")
                              : failureText(named.error, QStringLiteral("Could not reach the server."),
                                            QStringLiteral("new group public name"));
            m_submitting = false;
            refresh();
            co_return;
        }
        m_created = *named.value;
    }
    m_submitting = false;
    refresh();
    NewChatForm::openInPlaceOf(this, (*m_created)->id);
}

void NewGroupScreen::build(QVBoxLayout *column)
{
    placeCheck();
    m_name->input()->setEnabled(true);
    m_name->show();
    column->addWidget(
        new SettingsSection({QStringLiteral("Group name"), QStringLiteral("You'll be the group's admin."),
                             std::nullopt, m_nameError.value_or(QString())},
                            {m_name}));
    m_description->show();
    column->addWidget(new SettingsSection({QStringLiteral("Description")}, {m_description}));
    // While submitting, the picker gets an empty function, so it has no handler to call.
    column->addWidget(new ChatTypePicker(
        false, m_public, m_submitting ? std::function<void(bool)>() : [this](bool on) { choosePublic(on); }));
    // The link widget keeps its text while the group is private, so switching back to public
    // brings it back.
    if (!m_public)
        return;
    // Read before the field moves to its new section, since a move can take the focus away. Typing
    // in the link itself leads here through onChanged, so without this the cursor could be lost
    // after one character.
    const bool hadFocus = m_link->input()->hasFocus();
    m_link->show();
    column->addWidget(new SettingsSection({QStringLiteral("Public link"),
                                           QStringLiteral("Letters, digits and underscores; at least 5."),
                                           std::nullopt, m_linkError.value_or(QString())},
                                          {m_link}));
    if (hadFocus)
        m_link->input()->setFocus();
}
