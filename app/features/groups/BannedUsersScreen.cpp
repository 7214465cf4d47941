/*
 * Loads the bans of a group or channel, lists them and lifts them one at a time. load() and
 * unban() follow one pattern: change the state, refresh, wait for the server, change the state
 * again, refresh. build() picks what to show from that state alone: loading or failed while there
 * are no bans yet, then an empty notice or the list. The list view and its model live as long as
 * the screen, while the widgets around them are made anew.
 */
#include "features/groups/BannedUsersScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/groups/AdminListView.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

BannedUsersScreen::BannedUsersScreen(QString chatId, bool channel, QWidget *parent)
    : AdminScreen(QStringLiteral("Banned users"), parent), m_chatId(std::move(chatId)), m_channel(channel)
{
    setObjectName(QStringLiteral("banned-users-screen"));
    m_model = new AdminListModel(this);
    m_list = new AdminListView(m_model);
    m_list->setObjectName(QStringLiteral("bans-list"));
    m_list->setAccessibleName(QStringLiteral("Banned users"));
    // Has to come before the first refresh(), which shows the loading state without the list. The
    // list has no parent until this call.
    keep(m_list);
    // The action's key is ignored because unban is the only action a row here offers.
    connect(m_list, &AdminListView::actionTapped, this, [this](const QString &userId, const QString &) {
        runDetached(unban(userId), QStringLiteral("groups"), QStringLiteral("unban failed"));
    });
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("bans failed"));
}

// Also the retry after a failure: clearing the error and the flag first brings the loading state
// back while the request runs.
QCoro::Task<> BannedUsersScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    m_error.reset();
    m_loadFailed = false;
    refresh();
    Settled<QList<GroupBan>> got = co_await settleWhileAlive(this, groups->bans(m_chatId, m_channel));
    if (got.ok()) {
        m_bans = *got.value;
    } else {
        m_error = failureText(got.error, QStringLiteral("Could not reach the server."),
                              QStringLiteral("bans failed"));
        // Marks m_error as a failed load, for which build() shows the error view; an error from
        // unban() leaves this false and stands above the list.
        m_loadFailed = true;
    }
    refresh();
}

QCoro::Task<> BannedUsersScreen::unban(QString userId)
{
    QPointer<GroupAdmin> groups = admin();
    // One unban runs at a time: a tap on a second row is dropped while the first is under way.
    if (!groups || m_unbanning || !m_bans)
        co_return;
    // Set before the refresh so that the row is drawn as busy, and cleared after the wait whether
    // or not the unban worked.
    m_unbanning = userId;
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, groups->unban(m_chatId, userId, m_channel));
    m_unbanning.reset();
    if (done.ok()) {
        QString name;
        for (qsizetype i = 0; i < m_bans->size(); ++i) {
            if (m_bans->at(i).user.id == userId) {
                // The name is read before the entry is removed, since the message below still
                // needs it.
                name = GroupRules::shownName(m_bans->at(i).user);
                m_bans->removeAt(i);
                break;
            }
        }
        showSnackBar(this, name + (m_channel ? QStringLiteral(" can subscribe again.")
                                             : QStringLiteral(" can rejoin with an invite link.")));
    } else if (const std::optional<QString> told = refusalText(done.error)) {
        m_error = *told;
    }
    refresh();
}

// The returns for loading, failure and an empty list leave m_list out of the new column; refresh()
// then takes it back, hidden.
void BannedUsersScreen::build(QVBoxLayout *column)
{
    if (!m_bans) {
        if (m_loadFailed)
            column->addWidget(new ErrorStateView(m_error.value_or(QString()), [this] {
                runDetached(load(), QStringLiteral("groups"), QStringLiteral("bans failed"));
            }));
        else
            column->addWidget(new LoadingState(QStringLiteral("Loading banned users…")));
        return;
    }
    if (m_bans->isEmpty()) {
        // Clears the row of the last person unbanned, which the model would otherwise still hold.
        m_model->setRows({});
        column->addWidget(new EmptyStateView(m_channel
                                                 ? QStringLiteral("Nobody is banned from this channel.")
                                                 : QStringLiteral("Nobody is banned from this group.")));
        return;
    }
    QList<AdminListModel::Row> rows;
    // With no unban running, m_unbanning is empty and equals no id, so no row is busy.
    for (const GroupBan &ban : *m_bans)
        rows.append(rowOf(ban, m_unbanning == ban.user.id));
    m_model->setRows(rows);
    // keep() and refresh() hide the list whenever it leaves a column, so it must be shown again.
    m_list->show();
    // A refused unban is told above the list, where the eye starts.
    if (m_error) {
        auto *error = new QLabel(*m_error);
        error->setObjectName(QStringLiteral("bans-error"));
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setContentsMargins(16, 0, 16, 0);
        error->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().danger.name())));
        column->addWidget(error);
    }
    column->addWidget(new SettingsSection({}, {m_list}));
}

// Joins the known parts with spaces, as in "Banned <time> by <name> — <reason>". Without a known
// banner or with an absent or empty reason, that part is dropped and no stray dash is left.
AdminListModel::Row BannedUsersScreen::rowOf(const GroupBan &ban, bool unbanning)
{
    QStringList line{QStringLiteral("Banned ") + chatListTimestamp(ban.bannedAt.toLocalTime())};
    if (ban.bannedBy)
        line.append(QStringLiteral("by ") + GroupRules::shownName(*ban.bannedBy));
    if (ban.reason && !ban.reason->isEmpty())
        line.append(QStringLiteral("— ") + *ban.reason);
    AdminListModel::Row row;
    // The user's id is the row's key, and the screen's actionTapped handler passes it on to
    // unban().
    row.key = ban.user.id;
    row.title = GroupRules::shownName(ban.user);
    row.subtitle = line.join(QLatin1Char(' '));
    // Reads row.title, so the title must be set first.
    row.avatar = AvatarSpec{ban.user.avatarUrl, row.title, ban.user.id, ban.user.nameColor};
    row.busy = unbanning;
    row.actions = {{QStringLiteral("unban"), QStringLiteral("Unban")}};
    return row;
}
