/*
 * Edits one member's role, rights and custom title in a chat, and also promotes or dismisses them.
 * The edits are held in m_role, m_rights and the title field; refresh() rebuilds the content from
 * them after each change. save() sends everything in one request, and dismiss() goes through it
 * with the role forced to "member". While m_busy is set, the setters refuse changes and the
 * rebuilt controls get empty callbacks, so what is on screen stays what was sent.
 */
#include "features/groups/AdminRightsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/groups/ConfirmModeration.h"
#include "features/thread/ClickTask.h"
#include "records/AdminRights.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/AppBarCheck.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsChoiceRow.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <tuple>

namespace AdminRightsParts {

constexpr auto kRightsArea = "groups";

// The caller passes an empty callback for a switch that must not be changed, which still shows its
// value.
SettingsSwitchRow *rightSwitch(const QString &key, const QString &title, const QString &line, bool value,
                               std::function<void(bool)> changed)
{
    SettingsSwitchRow::Options options;
    options.title = title;
    options.subtitle = line;
    options.value = value;
    options.onChanged = std::move(changed);
    auto *row = new SettingsSwitchRow(options);
    row->setObjectName(QStringLiteral("right-") + key);
    row->setAccessibleName(title);
    return row;
}

} // namespace AdminRightsParts

using namespace AdminRightsParts;

AdminRightsScreen::AdminRightsScreen(Chat chat, GroupMember member, QWidget *parent)
    : HomePage(QStringLiteral("Admin rights"), parent), m_chat(std::move(chat)), m_member(std::move(member))
{
    setObjectName(QStringLiteral("admin-rights-screen"));
    // A promotion begins with "admin" chosen; anyone else begins with the role they have.
    m_role = promoting() ? QStringLiteral("admin") : m_member.role;
    if (m_member.rights) {
        // A record with rights starts from them, each missing key off.
        for (const QString &key : AdminRights::keysFor(m_chat->type))
            m_rights.insert(key, m_member.rights->has(key));
    } else {
        // With no rights on record, the switches begin from the defaults for this chat and role.
        m_rights = GroupRules::startingRights(m_chat, m_role);
    }
    SectionTextField::Options title;
    title.text = m_member.title.value_or(QString());
    title.hint = QStringLiteral("Custom title");
    title.maxLength = 16;
    title.showRemaining = true;
    // Created once and moved into each new layout, so a half-typed title survives when a switch or
    // role changes.
    m_title = new SectionTextField(title, this);
    m_title->setObjectName(QStringLiteral("admin-title"));
    m_title->input()->setAccessibleName(title.hint);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    setBody(m_scroll);
    setTitle(ownEntry()    ? QStringLiteral("Your title")
             : promoting() ? QStringLiteral("Promote ") + name()
                           : QStringLiteral("Admin rights"));
    refresh();
}

QString AdminRightsScreen::name() const
{
    return GroupRules::shownName(m_member.user);
}

// For someone who already has a role, the switches stay as they were set and only the role
// changes.
void AdminRightsScreen::chooseRole(const QString &role)
{
    if (m_busy)
        return;
    m_role = role;
    // Only a member being promoted starts over with the new role's rights.
    if (promoting())
        m_rights = GroupRules::startingRights(m_chat, role);
    refresh();
}

void AdminRightsScreen::setRight(const QString &key, bool on)
{
    // The grant check is skipped for the user's own entry; for others, a right the user may not
    // grant cannot be changed here.
    if (m_busy || (!ownEntry() && !GroupRules::mayGrant(m_chat, key)))
        return;
    m_rights.insert(key, on);
    refresh();
}

void AdminRightsScreen::refresh()
{
    delete m_check;
    // While saving, the button gets an empty callback, so a second press does nothing.
    m_check = new AppBarCheck(
        m_busy,
        m_busy ? std::function<void()>()
               : [this] { runFromClick(this, save(), QString::fromLatin1(kRightsArea), QStringLiteral("save failed")); },
        QStringLiteral("Save"), this);
    m_check->setObjectName(QStringLiteral("admin-rights-save"));
    addAction(m_check);

    // Taken out of the old content before that is deleted, as a Qt parent deletes its children
    // with it. Changing the parent also hides a widget, hence the show() further down.
    m_title->setParent(this);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 12, 0, 24);
    column->setSpacing(12);
    // The badge is used when there is one, else the plain role: "moderator" without a badge reads
    // "Currently moderator."
    const QString line =
        ownEntry() ? QStringLiteral("Owner — holds every right. Only you can change your title.")
        : promoting()
            ? QStringLiteral("Choose what they can do.")
            : QStringLiteral("Currently ") + m_member.badge().value_or(m_member.role) + QLatin1Char('.');
    SettingsRow::Options who;
    who.icon = Icons::icon(QStringLiteral("person"), Qt::white);
    who.title = name();
    who.subtitle = line;
    who.chevron = false;
    column->addWidget(
        new SettingsSection({{}, {}, std::nullopt, m_error.value_or(QString())}, {new SettingsRow(who)}));
    // The user's own entry has the anonymity switch only in a group; in other chats just the title
    // can be edited.
    const bool group = m_chat->type == QLatin1String("group");
    if (ownEntry() && group) {
        column->addWidget(new SettingsSection(
            {}, {rightSwitch(
                    QStringLiteral("remain_anonymous"), QStringLiteral("Remain anonymous"),
                    QStringLiteral("Your messages show as sent by the group."),
                    m_rights.value(QStringLiteral("remain_anonymous")),
                    m_busy ? std::function<void(bool)>()
                           : [this](bool on) { setRight(QStringLiteral("remain_anonymous"), on); })}));
    } else if (!ownEntry()) {
        QList<QWidget *> roles;
        for (const auto &[roleKey, title, subtitle] :
             {std::tuple{QStringLiteral("admin"), QStringLiteral("Admin"), QString()},
              std::tuple{QStringLiteral("moderator"), QStringLiteral("Moderator"),
                         QStringLiteral("Acts only on ordinary members.")}}) {
            // A copy for the click handler, which outlives the list this loop runs over.
            const QString key = roleKey;
            auto *choice =
                new SettingsChoiceRow({title, subtitle, m_role == key,
                                       m_busy ? std::function<void()>() : [this, key] { chooseRole(key); }});
            choice->setObjectName(QStringLiteral("role-") + key);
            choice->setAccessibleName(title);
            choice->setEnabled(!m_busy);
            roles.append(choice);
        }
        column->addWidget(new SettingsSection({QStringLiteral("Role")}, roles));
        QList<QWidget *> switches;
        for (const QString &key : AdminRights::keysFor(m_chat->type)) {
            // A right the user can't grant is still listed with its current value, but its switch
            // has no callback and the line under it says why.
            const bool grantable = GroupRules::mayGrant(m_chat, key);
            const QString line = !grantable ? QStringLiteral("You don't have this right")
                                 : key == QLatin1String("remain_anonymous")
                                     ? QStringLiteral("Their messages show as sent by the group.")
                                     : QString();
            switches.append(rightSwitch(
                key, GroupRules::rightLabel(key), line, m_rights.value(key),
                grantable && !m_busy ? std::function<void(bool)>([this, key](bool on) { setRight(key, on); })
                                     : std::function<void(bool)>()));
        }
        column->addWidget(new SettingsSection({QStringLiteral("What they can do")}, switches));
    }
    m_title->show();
    column->addWidget(new SettingsSection(
        {QStringLiteral("Custom title"), ownEntry() ? QStringLiteral("Shown instead of \"owner\".")
                                                    : QStringLiteral("Shown instead of \"admin\".")},
        {m_title}));
    // Offered only for another person who already holds a role: there is nothing to dismiss during
    // a promotion, and not on the user's own entry.
    if (!ownEntry() && !promoting()) {
        SettingsRow::Options dismissing;
        dismissing.icon = Icons::icon(QStringLiteral("exit"), Qt::white);
        dismissing.iconColor = colors().danger;
        dismissing.title = QStringLiteral("Dismiss admin");
        dismissing.destructive = true;
        dismissing.chevron = false;
        if (!m_busy)
            dismissing.onTap = [this] {
                runFromClick(this, dismiss(), QString::fromLatin1(kRightsArea),
                             QStringLiteral("dismiss failed"));
            };
        auto *row = new SettingsRow(dismissing);
        row->setObjectName(QStringLiteral("dismiss-admin"));
        row->setAccessibleName(dismissing.title);
        row->setEnabled(!m_busy);
        column->addWidget(new SettingsSection({}, {row}));
    }
    column->addStretch(1);
    // Taken out first because setWidget() would delete the old content at once. This may be
    // running from a handler of one of its switches, so the deletion waits for the event loop.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
}

// Asks first; a refusal leaves the screen and its edits as they are.
QCoro::Task<> AdminRightsScreen::dismiss()
{
    const bool confirmed = co_await whileAlive(
        this,
        confirmModeration(
            this, QStringLiteral("Dismiss ") + name() + QLatin1Char('?'),
            QStringLiteral("They lose every admin right and their title, and become an ordinary member."),
            QStringLiteral("Dismiss")));
    if (confirmed)
        co_await save(QStringLiteral("member"));
}

QCoro::Task<> AdminRightsScreen::save(std::optional<QString> forcedRole)
{
    AppScope *scope = AppScope::of(this);
    QPointer<GroupAdmin> groups = scope ? scope->groupAdmin() : nullptr;
    // One save at a time. The check comes before any change, so returning here leaves the screen
    // as it was.
    if (m_busy || !groups)
        co_return;
    m_busy = true;
    m_error.reset();
    // Redraws with the controls off and the last error gone before the request starts.
    refresh();
    // Without a forced role the optional is empty and compares unequal, so this is false for an
    // ordinary save.
    const bool dismissing = forcedRole == QLatin1String("member");
    // A forced role comes first. The user's own entry sends "admin" whatever m_role holds, and
    // others send the chosen role.
    const QString role = forcedRole.value_or(ownEntry() ? QStringLiteral("admin") : m_role);
    std::optional<QJsonObject> rights;
    if (ownEntry()) {
        // The user's own entry sends this one key and no other rights.
        rights = QJsonObject{
            {QStringLiteral("remain_anonymous"), m_rights.value(QStringLiteral("remain_anonymous"))}};
    } else if (!dismissing) {
        QJsonObject all;
        // Sends each key for the chat type, with those switched off or missing as false, so the
        // request states the full set and not just the changes.
        for (const QString &key : AdminRights::keysFor(m_chat->type))
            all.insert(key, m_rights.value(key));
        rights = all;
    }
    // A title of spaces only is trimmed to nothing and sent as no title.
    const QString title = m_title->text().trimmed();
    Settled<GroupMember> done = co_await settleWhileAlive(
        this, groups->setAdmin(m_chat->id, m_member.user.id, dismissing ? std::nullopt : rights, role,
                               !dismissing, title.isEmpty() ? std::nullopt : std::optional<QString>(title)));
    // Cleared on both outcomes, or the controls would stay off after a failure.
    m_busy = false;
    if (done.ok()) {
        // Announced before the screen is closed, while it still exists to send the signal.
        emit saved();
        PopupRouting::closeScreen(this);
        co_return;
    }
    // The server's own message is preferred to the general one. Role, rights and title are
    // untouched, so the user can press Save again without redoing the edits.
    m_error = ServerFailure::messageOf(done.error)
                  .value_or(QStringLiteral("Could not reach the server. Nothing changed."));
    refresh();
}
