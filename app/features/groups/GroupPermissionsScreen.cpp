/*
 * Runs a settings screen where group-wide member permissions are flipped and per-member exceptions
 * are listed, added or edited. load() fetches the chat and its restrictions into optional fields,
 * and build() draws either those, a loading state or a load error. setPermission() changes the
 * local map first, then settles it with the server's answer or puts the old map back. Adding an
 * exception and tapping a listed one both end in openRestriction(), whose screen triggers a new
 * load() when it saves. Each change of state is followed by refresh(), so the fields must be
 * consistent before that call.
 */
#include "features/groups/GroupPermissionsScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/groups/AdminListView.h"
#include "features/groups/MemberRestrictionScreen.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/frame/Navigator.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"

#include <QtWidgets/QVBoxLayout>

GroupPermissionsScreen::GroupPermissionsScreen(QString chatId, QWidget *parent)
    : AdminScreen(QStringLiteral("Permissions"), parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("permissions-screen"));
    // The model and view are made once and used again by every build(), so the tap connection
    // below is also made only once.
    m_exceptionModel = new AdminListModel(this);
    m_exceptions = new AdminListView(m_exceptionModel);
    m_exceptions->setObjectName(QStringLiteral("exceptions-list"));
    m_exceptions->setAccessibleName(QStringLiteral("Exceptions"));
    keep(m_exceptions);
    connect(m_exceptions, &AdminListView::rowTapped, this, [this](const QString &userId) {
        if (!m_restrictions)
            return;
        // The tapped id is looked up in the current list, so the restriction screen gets the
        // record from the latest successful load; an id no longer listed opens nothing.
        for (const MemberRestriction &r : *m_restrictions)
            if (r.user.id == userId)
                openRestriction(userId, GroupRules::shownName(r.user), r);
    });
    // load() returns before its own refresh() when admin() gives null, so the first drawing is
    // requested here.
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("permissions failed"));
}

QCoro::Task<> GroupPermissionsScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    // Clearing the old error before refreshing lets a retry show the loading state in place of the
    // previous failure, as long as nothing has been loaded yet.
    m_loadError.reset();
    refresh();
    Settled<Chat> chat = co_await settleWhileAlive(this, groups->getChat(m_chatId));
    Settled<QList<MemberRestriction>> list;
    // The pointer is tested again because the GroupAdmin may have been destroyed during the first
    // await. In that case list stays without error or value, which the check below treats as a
    // failure.
    if (chat.ok() && groups)
        list = co_await settleWhileAlive(this, groups->restrictions(m_chatId));
    // If the chat failed, the restrictions were never requested, so the chat's error is the one to
    // report.
    const std::exception_ptr failed = chat.ok() ? list.error : chat.error;
    // Both fields are written only when both requests succeeded, so they become set together.
    // After a failure they keep what an earlier load stored.
    if (failed || !list.value) {
        m_loadError = failed ? failureText(failed, QStringLiteral("Could not reach the server."),
                                           QStringLiteral("permissions failed"))
                             : QStringLiteral("Could not reach the server.");
    } else {
        // A chat without a map allows everything, as a missing key does.
        m_permissions = (*chat.value)->more().permissions.value_or(GroupPermissions{});
        m_restrictions = *list.value;
    }
    refresh();
}

// The key is taken by value because the coroutine still needs it after suspending, when the
// caller's string may be gone.
QCoro::Task<> GroupPermissionsScreen::setPermission(QString key, bool value)
{
    QPointer<GroupAdmin> groups = admin();
    // Only one change may be in flight: a second one would take the first's unconfirmed map as its
    // rollback state.
    if (!groups || !m_permissions || m_pendingKey)
        co_return;
    // This copy is the rollback state. If a key is allowed here and gets switched off, the switch
    // shows off while the request runs, and returns to on if it fails.
    const GroupPermissions before = *m_permissions;
    m_permissions = before.withValue(key, value);
    m_pendingKey = key;
    m_changeError.reset();
    refresh();
    Settled<GroupPermissions> done =
        co_await settleWhileAlive(this, groups->setPermission(m_chatId, key, value));
    if (done.ok()) {
        // The server's whole map replaces the local guess, so differences in other keys are picked
        // up too.
        m_permissions = *done.value;
    } else {
        m_permissions = before;
        m_changeError =
            failureText(done.error, QStringLiteral("Could not reach the server. Nothing was changed."),
                        QStringLiteral("permission not changed"));
    }
    // The pending key must be cleared before refreshing, since switchSection() gives switches no
    // handler while it is set.
    m_pendingKey.reset();
    refresh();
}

QList<GroupMember> GroupPermissionsScreen::candidates(const QList<GroupMember> &members,
                                                      const QList<MemberRestriction> &restrictions)
{
    // A set keeps the test per member cheap. With A and C as plain members, B a moderator and C
    // already restricted, only A is returned.
    QSet<QString> excepted;
    for (const MemberRestriction &r : restrictions)
        excepted.insert(r.user.id);
    QList<GroupMember> out;
    // The owner may carry any role on record; it is never restricted.
    for (const GroupMember &m : members)
        if (m.role == QLatin1String("member") && !m.isOwner && !excepted.contains(m.user.id))
            out.append(m);
    return out;
}

QString GroupPermissionsScreen::exceptionLine(const MemberRestriction &restriction)
{
    QStringList labels;
    for (const QString &key : restriction.denied())
        labels.append(GroupRules::permissionLabel(key));
    // A restriction without an end time reads "until lifted"; one with an end time shows that
    // exact date and time.
    return QStringLiteral("Can't: ") + labels.join(QStringLiteral(", ")) + QStringLiteral(" · ") +
           (restriction.until ? QStringLiteral("until ") + exactDateTime(*restriction.until)
                              : QStringLiteral("until lifted"));
}

QCoro::Task<> GroupPermissionsScreen::addException()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || !m_restrictions)
        co_return;
    Settled<QList<GroupMember>> members = co_await settleWhileAlive(this, groups->allMembers(m_chatId));
    if (!members.ok()) {
        m_changeError = failureText(members.error, QStringLiteral("Could not reach the server."),
                                    QStringLiteral("members failed"));
        refresh();
        co_return;
    }
    // m_restrictions is read after the await, so a reload that finished meanwhile is taken into
    // account.
    const QList<GroupMember> offered = candidates(*members.value, *m_restrictions);
    QList<SheetDialog::Row> rows;
    for (const GroupMember &m : offered)
        rows.append({m.user.id, GroupRules::shownName(m.user), {}, QStringLiteral("restrict-") + m.user.id});
    // With nobody to offer the sheet only says why.
    const QString nobody =
        rows.isEmpty() ? QStringLiteral("Everyone who could be restricted already has an exception. Admins "
                                        "and moderators cannot be restricted.")
                       : QString();
    const std::optional<QString> picked =
        co_await whileAlive(this, SheetDialog::ask(this, QStringLiteral("Restrict a member"), rows,
                                                   QStringLiteral("restrict-sheet"), nobody));
    // No answer and an empty id both end the flow without opening a screen.
    if (!picked || picked->isEmpty())
        co_return;
    for (const GroupMember &m : offered)
        if (m.user.id == *picked)
            openRestriction(m.user.id, GroupRules::shownName(m.user), std::nullopt);
}

// An empty existing means a new exception; otherwise the member's current record is handed over.
// After saving, everything is loaded again instead of patching the local list.
void GroupPermissionsScreen::openRestriction(const QString &userId, const QString &name,
                                             const std::optional<MemberRestriction> &existing)
{
    auto *screen = new MemberRestrictionScreen(m_chatId, userId, name,
                                               m_permissions.value_or(GroupPermissions{}), existing);
    connect(screen, &MemberRestrictionScreen::saved, this,
            [this] { runDetached(load(), QStringLiteral("groups"), QStringLiteral("permissions failed")); });
    push(this, screen);
}

// Needs m_permissions to be set, which build() ensures by returning early without it.
QWidget *GroupPermissionsScreen::switchSection(const QString &title, const QString &footer,
                                               const QStringList &keys, const QString &error)
{
    QList<QWidget *> rows;
    for (const QString &key : keys) {
        SettingsSwitchRow::Options options;
        options.title = GroupRules::permissionLabel(key);
        options.value = m_permissions->allows(key);
        // While a change is pending, all switches are built without a handler, not just the one
        // that was flipped.
        if (!m_pendingKey)
            options.onChanged = [this, key](bool on) {
                runFromClick(this, setPermission(key, on), QStringLiteral("groups"),
                             QStringLiteral("permission failed"));
            };
        auto *row = new SettingsSwitchRow(options);
        row->setObjectName(QStringLiteral("permission-") + key);
        row->setAccessibleName(options.title);
        rows.append(row);
    }
    return new SettingsSection({title, footer, std::nullopt, error}, rows);
}

void GroupPermissionsScreen::build(QVBoxLayout *column)
{
    // m_loadError matters only while data is missing; once both fields are set, the content is
    // drawn even if a later reload fails.
    if (!m_permissions || !m_restrictions) {
        if (m_loadError)
            column->addWidget(new ErrorStateView(*m_loadError, [this] {
                runDetached(load(), QStringLiteral("groups"), QStringLiteral("permissions failed"));
            }));
        else
            column->addWidget(new LoadingState(QStringLiteral("Loading permissions…")));
        return;
    }
    // m_changeError is shown with this section whichever action set it, including a failed member
    // fetch in addException().
    column->addWidget(switchSection(QStringLiteral("What members can send"), {}, GroupPermissions::sendKeys(),
                                    m_changeError.value_or(QString())));
    column->addWidget(switchSection(QStringLiteral("What members can do"),
                                    QStringLiteral("Admins and moderators can always do all of these."),
                                    GroupRules::doPermissionKeys(), {}));
    QList<QWidget *> rows{tapRow(
        QStringLiteral("add-exception"), QStringLiteral("person-add"), QStringLiteral("Add exception"),
        QStringLiteral("Restrict one member without changing the group."),
        [this] {
            runFromClick(this, addException(), QStringLiteral("groups"), QStringLiteral("exception failed"));
        },
        false)};
    QList<AdminListModel::Row> exceptions;
    for (const MemberRestriction &r : *m_restrictions) {
        AdminListModel::Row row;
        // The key is the user id, which the rowTapped handler compares with to find the
        // restriction again.
        row.key = r.user.id;
        row.title = GroupRules::shownName(r.user);
        row.subtitle = exceptionLine(r);
        row.avatar = AvatarSpec{r.user.avatarUrl, row.title, r.user.id, r.user.nameColor};
        row.tappable = true;
        row.chevron = true;
        exceptions.append(row);
    }
    // Rows are set even when the list is empty, so the reused model does not hold on to lifted
    // exceptions.
    m_exceptionModel->setRows(exceptions);
    if (m_restrictions->isEmpty()) {
        SettingsRow::Options none;
        none.title = QStringLiteral("No exceptions.");
        none.chevron = false;
        auto *row = new SettingsRow(none);
        row->setObjectName(QStringLiteral("no-exceptions"));
        row->setAccessibleName(none.title);
        rows.append(row);
    } else {
        // The view outlives rebuilds and may have been left out of the previous one, so it is
        // shown explicitly.
        m_exceptions->show();
        rows.append(m_exceptions);
    }
    column->addWidget(new SettingsSection({QStringLiteral("Exceptions")}, rows));
}
