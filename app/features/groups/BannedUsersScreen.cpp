#include "features/groups/BannedUsersScreen.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

BannedUsersScreen::BannedUsersScreen(QString chatId, bool channel, QWidget *parent)
    : AdminScreen(QStringLiteral("Banned users"), parent), m_chatId(std::move(chatId)), m_channel(channel)
{
    setObjectName(QStringLiteral("banned-users-screen"));
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("bans failed"));
}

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
        m_loadFailed = true;
    }
    refresh();
}

QCoro::Task<> BannedUsersScreen::unban(QString userId)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || m_unbanning || !m_bans)
        co_return;
    m_unbanning = userId;
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, groups->unban(m_chatId, userId, m_channel));
    m_unbanning.reset();
    if (done.ok()) {
        QString name;
        for (qsizetype i = 0; i < m_bans->size(); ++i) {
            if (m_bans->at(i).user.id == userId) {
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
        column->addWidget(new EmptyStateView(m_channel
                                                 ? QStringLiteral("Nobody is banned from this channel.")
                                                 : QStringLiteral("Nobody is banned from this group.")));
        return;
    }
    QList<QWidget *> rows;
    for (const GroupBan &ban : *m_bans)
        rows.append(banRow(ban));
    column->addWidget(new SettingsSection({{}, {}, std::nullopt, m_error.value_or(QString())}, rows));
}

QWidget *BannedUsersScreen::banRow(const GroupBan &ban)
{
    QStringList line{QStringLiteral("Banned ") + chatListTimestamp(ban.bannedAt.toLocalTime())};
    if (ban.bannedBy)
        line.append(QStringLiteral("by ") + GroupRules::shownName(*ban.bannedBy));
    if (ban.reason && !ban.reason->isEmpty())
        line.append(QStringLiteral("— ") + *ban.reason);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ban-") + ban.user.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 12, 8);
    const QString name = GroupRules::shownName(ban.user);
    layout->addWidget(SettingsRow::textColumn(name, line.join(QLatin1Char(' ')), colors().text, nullptr, row),
                      1);
    if (m_unbanning == ban.user.id) {
        auto *spinner = new QProgressBar(row);
        spinner->setRange(0, 0);
        spinner->setFixedWidth(48);
        spinner->setTextVisible(false);
        spinner->setAccessibleName(QStringLiteral("Unbanning"));
        layout->addWidget(spinner);
    } else {
        auto *button = new QPushButton(QStringLiteral("Unban"), row);
        button->setObjectName(QStringLiteral("unban-") + ban.user.id);
        button->setAccessibleName(QStringLiteral("Unban ") + name);
        button->setStyleSheet(DialogStyle::textButton());
        button->setEnabled(!m_unbanning);
        const QString userId = ban.user.id;
        connect(button, &QPushButton::clicked, this, [this, userId] {
            runDetached(unban(userId), QStringLiteral("groups"), QStringLiteral("unban failed"));
        });
        layout->addWidget(button);
    }
    return row;
}
