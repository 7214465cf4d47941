/*
 * Shows the open reports of one chat as cards, carries out the action tapped on a card, and makes
 * the settings row that opens this screen and shows the open count. What is drawn follows from
 * three optionals: an error, the reports and the id of the report being acted on. load() and act()
 * change them and call refresh(); build() turns them into an error, a loading state, an empty
 * state or the list. rowOf() writes the action keys that act() compares and sends, so the two must
 * agree.
 */
#include "features/groups/ChatReportsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/actions/DeleteDialogs.h"
#include "features/groups/AdminListView.h"
#include "features/home/RefreshAction.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ReportsParts {

// Counts the open reports into the row; a failure leaves the value shown.
QCoro::Task<> countInto(QPointer<GroupAdmin> groups, QPointer<QLabel> value, QString chatId)
{
    if (!groups)
        co_return;
    try {
        const qint64 open = co_await groups->openReportCount(chatId);
        // The label may be gone by the time the answer comes, as the row can be rebuilt while the
        // request runs; the QPointer is null then.
        if (value) {
            value->setText(open >= 1 ? QString::number(open) : QString());
            value->setAccessibleName(value->text());
        }
    } catch (...) {
    }
}

} // namespace ReportsParts

using namespace ReportsParts;

ChatReportsScreen::ChatReportsScreen(Chat chat, QWidget *parent)
    : AdminScreen(QStringLiteral("Reports"), parent), m_chat(std::move(chat))
{
    setObjectName(QStringLiteral("chat-reports-screen"));
    m_model = new AdminListModel(this);
    m_list = new AdminListView(m_model);
    m_list->setObjectName(QStringLiteral("reports-list"));
    m_list->setAccessibleName(QStringLiteral("Reports"));
    keep(m_list);
    connect(m_list, &AdminListView::actionTapped, this, [this](const QString &id, const QString &action) {
        runDetached(act(id, action), QStringLiteral("groups"), QStringLiteral("report action failed"));
    });
    // The desktop's pull-to-refresh: the bar's Refresh and F5.
    addAction(RefreshAction::install(this, this, QStringLiteral("reports-refresh"), [this] {
        runDetached(load(), QStringLiteral("groups"), QStringLiteral("reports failed"));
    }));
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("reports failed"));
}

SettingsRow *ChatReportsScreen::reportsRow(QWidget *page, const Chat &chat)
{
    auto *value = new QLabel;
    value->setObjectName(QStringLiteral("chat-reports-count"));
    value->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 15px;").arg(colors().textMuted.name())));
    QPointer<QLabel> shown(value);
    const QString chatId = chat->id;
    QPointer<QWidget> from(page);
    const auto count = [shown, chatId, from] {
        if (from)
            runDetached(
                countInto(AppScope::of(from) ? AppScope::of(from)->groupAdmin() : nullptr, shown, chatId),
                QStringLiteral("groups"), QStringLiteral("report count failed"));
    };
    SettingsRow::Options options;
    options.icon = Icons::icon(QStringLiteral("flag"), Qt::white);
    options.title = QStringLiteral("Reports");
    options.subtitle = QStringLiteral("Messages members reported here.");
    options.extra = nullptr;
    options.onTap = [from, chat, count] {
        if (!from)
            return;
        auto *screen = new ChatReportsScreen(chat);
        // Reports may have been resolved on the screen, so its destruction triggers a new count.
        // With `from` as the context object Qt drops the connection when the page goes first.
        QObject::connect(screen, &QObject::destroyed, from, count);
        push(from, screen);
    };
    auto *row = new SettingsRow(options);
    row->setObjectName(QStringLiteral("chat-reports"));
    row->setAccessibleName(options.title);
    // The count sits before the chevron.
    if (auto *layout = qobject_cast<QHBoxLayout *>(row->layout()))
        layout->insertWidget(layout->count() - 1, value);
    count();
    return row;
}

// Fetches the list anew: the old error and reports are cleared first, so the loading state shows
// while the request runs, and the answer then fills one of the two. Without a group service it
// returns before touching anything.
QCoro::Task<> ChatReportsScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    m_error.reset();
    m_reports.reset();
    refresh();
    Settled<QList<ChatReport>> got = co_await settleWhileAlive(this, groups->openReports(m_chat->id));
    if (got.ok())
        m_reports = *got.value;
    else
        m_error = failureText(got.error, QStringLiteral("Could not reach the server."),
                              QStringLiteral("reports failed"));
    refresh();
}

// Runs one action on one report: finds it, confirms the two grave actions, marks it busy, sends,
// then reloads or explains the refusal. A tap is ignored while there is no loaded list or while a
// report is marked busy.
QCoro::Task<> ChatReportsScreen::act(QString reportId, QString action)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups || !m_reports || m_running)
        co_return;
    // Held as a copy, since a reload during the dialog below resets m_reports and would leave a
    // pointer into it dangling.
    std::optional<ChatReport> report;
    for (const ChatReport &r : *m_reports)
        if (r.id == reportId)
            report = r;
    if (!report)
        co_return;
    const QString name =
        report->reportedUser ? GroupRules::shownName(*report->reportedUser) : QStringLiteral("this person");
    bool go = true;
    if (action == QLatin1String("delete_all_from_user"))
        go = co_await whileAlive(this, DeleteDialogs::confirmDeleteAll(this, name));
    else if (action == QLatin1String("ban_user"))
        go = co_await whileAlive(this, confirmDialog(this, QStringLiteral("Ban ") + name + QLatin1Char('?'),
                                                     {}, QStringLiteral("Ban"), true,
                                                     QStringLiteral("confirm-report-ban")));
    if (!go)
        co_return;
    // Marked only after the confirmation, so a cancelled dialog leaves no card busy.
    m_running = reportId;
    refresh();
    Settled<void> done = co_await settleWhileAlive(this, groups->resolveReport(m_chat->id, reportId, action));
    // Cleared before either the reload or the refresh, so the cards drawn next are no longer busy.
    m_running.reset();
    if (done.ok()) {
        co_await load();
        co_return;
    }
    if (const std::optional<QString> told = refusalText(done.error)) {
        showSnackBar(this, *told);
        // Somebody else handled it meanwhile: show the queue as it is now.
        if (ServerFailure::codeOf(done.error) == QLatin1String("report_resolved")) {
            co_await load();
            co_return;
        }
    }
    // Reached when the action failed and the queue was not reloaded; it redraws the same reports
    // without the busy mark.
    refresh();
}

void ChatReportsScreen::build(QVBoxLayout *column)
{
    const auto retry = [this] {
        runDetached(load(), QStringLiteral("groups"), QStringLiteral("reports failed"));
    };
    // The error is tested first: after a failed load m_reports is empty as well, and testing that
    // first would show the loading state instead of the error with its retry.
    if (m_error) {
        column->addWidget(new ErrorStateView(*m_error, retry));
        return;
    }
    if (!m_reports) {
        column->addWidget(new LoadingState(QStringLiteral("Loading reports…")));
        return;
    }
    if (m_reports->isEmpty()) {
        // The model outlives this build, so the rows of the previous list are removed from it
        // here.
        m_model->setRows({});
        column->addWidget(new EmptyStateView(QStringLiteral("No open reports. All clear.")));
        return;
    }
    QList<AdminListModel::Row> rows;
    for (const ChatReport &report : *m_reports)
        rows.append(rowOf(report, m_chat, m_running == report.id));
    m_model->setRows(rows);
    m_list->show();
    column->addWidget(m_list);
}

// Builds the card's texts and its actions from the report and the rights in `chat` alone, which
// lets it be static. Missing people get general words: with neither known and the reason "spam"
// the title is "Someone reported a message · spam".
AdminListModel::Row ChatReportsScreen::rowOf(const ChatReport &report, const Chat &chat, bool running)
{
    const QString reporter =
        report.reporter ? GroupRules::shownName(*report.reporter) : QStringLiteral("Someone");
    const QString reported =
        report.reportedUser ? GroupRules::shownName(*report.reportedUser) : QStringLiteral("a message");
    AdminListModel::Row row;
    row.key = report.id;
    row.elementKey = QStringLiteral("report-") + report.id;
    row.card = true;
    row.busy = running;
    row.title = reporter + QStringLiteral(" reported ") + reported + QStringLiteral(" · ") + report.reason;
    // A missing excerpt and an empty one are treated alike: the line then names the message type,
    // so "photo" gives "A photo" and no type gives "A message".
    const QString excerpt = report.messageExcerpt.value_or(QString());
    row.lines.append(excerpt.isEmpty()
                         ? QStringLiteral("A ") + report.messageType.value_or(QStringLiteral("message"))
                         : QStringLiteral("“") + excerpt + QStringLiteral("”"));
    if (report.details && !report.details->isEmpty())
        row.lines.append(*report.details);
    QString small =
        chatListTimestamp(QDateTime::fromString(report.createdAt, Qt::ISODateWithMs).toLocalTime());
    if (!report.messageLive)
        small += QStringLiteral(" · message already deleted");
    row.lines.append(small);
    const bool deletes = chat.hasRight(QStringLiteral("delete_messages"));
    const bool bans = chat.hasRight(QStringLiteral("ban_users"));
    // A deleted message leaves nothing to delete, but the actions on its sender remain. With both
    // rights, a known sender and a deleted message the card offers Delete all, Ban and Dismiss.
    if (deletes && report.messageLive)
        row.actions.append({QStringLiteral("delete_message"),
                            QStringLiteral("Delete message"),
                            {},
                            false,
                            QStringLiteral("report-delete-") + report.id});
    if (deletes && report.reportedUser)
        row.actions.append({QStringLiteral("delete_all_from_user"), QStringLiteral("Delete all from user")});
    if (bans && report.reportedUser)
        row.actions.append({QStringLiteral("ban_user"), QStringLiteral("Ban user"), {}, true});
    // Dismiss depends on no right, so each card has at least this action.
    row.actions.append({QStringLiteral("dismiss"),
                        QStringLiteral("Dismiss"),
                        {},
                        false,
                        QStringLiteral("report-dismiss-") + report.id});
    return row;
}
