/*
 * Collects a name, a description and a visibility and creates a channel from them. The two text
 * fields are made once and hold their own text, while the sections, the choice rows and the check
 * button are made anew by build. State changes in members are therefore followed by refresh;
 * typing in the name only replaces the check. After a successful submit the new chat opens in
 * place of the form.
 */
#include "features/channels/NewChannelScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/channels/NewChatForm.h"
#include "services/channels/ChannelService.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsSection.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

NewChannelScreen::NewChannelScreen(QWidget *parent) : AdminScreen(QStringLiteral("New channel"), parent)
{
    setObjectName(QStringLiteral("new-channel-screen"));
    m_name = NewChatForm::nameField(QStringLiteral("Channel name"), QStringLiteral("new-channel-name"), this);
    // Whether the form can be sent depends on the name, so the check is replaced at each edit; the
    // rest of the form stays as it is.
    connect(m_name->input(), &QLineEdit::textChanged, this, [this] { placeCheck(); });
    m_description = NewChatForm::descriptionField(this);
    keep(m_name);
    keep(m_description);
    refresh();
    m_name->input()->setFocus();
}

bool NewChannelScreen::canSubmit() const
{
    return !m_submitting && !m_name->text().trimmed().isEmpty();
}

void NewChannelScreen::chooseVisibility(const QString &visibility)
{
    m_visibility = visibility;
    refresh();
}

void NewChannelScreen::placeCheck()
{
    // Stays empty while the name is blank or a request runs, which gives a check with nothing to
    // call.
    std::function<void()> action;
    if (canSubmit())
        action = [this] {
            runDetached(submit(), QStringLiteral("channels"), QStringLiteral("new channel failed"));
        };
    NewChatForm::replaceCheck(this, m_check, m_submitting, std::move(action),
                              QStringLiteral("Create channel"), QStringLiteral("new-channel-create"));
}

QCoro::Task<> NewChannelScreen::submit()
{
    const QString name = m_name->text().trimmed();
    AppScope *scope = AppScope::of(this);
    QPointer<ChannelService> channels = scope ? scope->channels() : nullptr;
    // Tested again here because submit is public and can be called without the check button.
    if (name.isEmpty() || m_submitting || !channels)
        co_return;
    // Set before the refresh, since placeCheck reads it to draw the busy check; the old error is
    // cleared so that it goes in the same redraw.
    m_submitting = true;
    m_error.reset();
    refresh();
    Settled<Chat> made =
        co_await settleWhileAlive(this, channels->createChannel(name, m_visibility, m_description->text()));
    // Lowered on both outcomes, so after a failure the form shows the error and can be sent again
    // with the text still in its fields.
    m_submitting = false;
    if (!made.ok()) {
        m_error = failureText(made.error, QStringLiteral("Could not reach the server."),
                              QStringLiteral("create channel"));
        refresh();
        co_return;
    }
    refresh();
    NewChatForm::openInPlaceOf(this, (*made.value)->id);
}

void NewChannelScreen::build(QVBoxLayout *column)
{
    placeCheck();
    m_name->show();
    column->addWidget(new SettingsSection(
        {QStringLiteral("Channel name"),
         QStringLiteral("You'll be the channel's admin. Only admins and moderators can post."), std::nullopt,
         m_error.value_or(QString())},
        {m_name}));
    m_description->show();
    column->addWidget(new SettingsSection({QStringLiteral("Description")}, {m_description}));
    QList<QWidget *> rows;
    // These strings are compared with m_visibility and sent to the service as they are, so any
    // other value given to chooseVisibility would leave both rows unselected. The tap handler
    // copies the value, as the loop's reference is gone by the time of a tap.
    for (const QString &value : {QStringLiteral("public"), QStringLiteral("private")}) {
        SettingsChoiceRow::Options options;
        const bool isPublic = value == QLatin1String("public");
        options.title = isPublic ? QStringLiteral("Public") : QStringLiteral("Private");
        options.subtitle =
            isPublic ? QStringLiteral("Discoverable, anyone can join") : QStringLiteral("Invite link only");
        options.selected = m_visibility == value;
        options.onTap = [this, value] { chooseVisibility(value); };
        auto *row = new SettingsChoiceRow(options);
        row->setObjectName(QStringLiteral("channel-type-") + value);
        row->setAccessibleName(options.title);
        rows.append(row);
    }
    column->addWidget(new SettingsSection({QStringLiteral("Channel type")}, rows));
}
