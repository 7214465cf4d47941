/*
 * Builds the two faces of the group page and carries out the changes made there. buildView() and
 * buildEdit() make their sections afresh from m_chat and its rights, while the member list and its
 * tab are kept and reused. A switch or choice starts a coroutine that sends the change with
 * attempt() and, on success, reads the chat again with refetch(), so the page ends on the server's
 * answer. Three of the switches show the new value before that, through saveOptimistic(). Join
 * requests are decided in a dialog that redraws from m_joinRequests after a decision.
 */
#include "features/groups/AddMembersScreen.h"
#include "features/groups/BannedUsersScreen.h"
#include "features/groups/ChatReportsScreen.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/groups/GroupPermissionsScreen.h"
#include "features/groups/InviteLinksSection.h"

#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/channels/CommunityTile.h"
#include "features/groups/MemberListView.h"
#include "features/groups/ReactionSettingsScreen.h"
#include "features/groups/RecentActionsScreen.h"
#include "features/profile/ProfileBlocks.h"
#include "features/profile/ProfileTabs.h"
#include "features/thread/ClickTask.h"
#include "models/GroupMembersModel.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/settings/SettingsSwitchRow.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace GroupSectionParts {

constexpr auto kSectionArea = "groups";

QString sectionArea()
{
    return QString::fromLatin1(kSectionArea);
}

SettingsSwitchRow *sectionSwitch(const QString &key, const QString &title, const QString &subtitle,
                                 bool value, std::function<void(bool)> changed)
{
    SettingsSwitchRow::Options options;
    options.title = title;
    options.subtitle = subtitle;
    options.value = value;
    options.onChanged = std::move(changed);
    auto *made = new SettingsSwitchRow(options);
    made->setObjectName(key);
    made->setAccessibleName(title);
    return made;
}

// Puts the reaction settings into one line: no settings, and a mode other than "none" or "some",
// both read as all. With "some" the allowed ones are joined by spaces, so an empty list gives an
// empty line.
QString reactionsLine(const Chat &chat)
{
    if (!chat->more().reactionSettings)
        return QStringLiteral("All reactions");
    if (chat->more().reactionSettings->mode == QLatin1String("none"))
        return QStringLiteral("Off");
    if (chat->more().reactionSettings->mode == QLatin1String("some"))
        return chat->more().reactionSettings->allowed.join(QLatin1Char(' '));
    return QStringLiteral("All reactions");
}

} // namespace GroupSectionParts

using namespace GroupSectionParts;

// ---- view mode -----------------------------------------------------------------------------

void GroupDetailScreen::buildView(QVBoxLayout *column)
{
    column->addWidget(buildHead(countOf(memberCount(), QStringLiteral("member"))));
    column->addWidget(buildQuickActions());
    buildMembersTab();
    // The tabs start hidden in the constructor, because there is no chat to fill them from before
    // the first view is built.
    m_tabs->setVisible(true);
    column->addWidget(m_tabs);
}

QWidget *GroupDetailScreen::buildMembersTab()
{
    // The member list outlives the sections around it.
    m_list->hide();
    // The list must leave its old section before the loop below deletes that section, as Qt
    // deletes children with their parent. setParent() also hides it, so buildMembersSection()
    // shows it again.
    m_list->setParent(this);
    QLayout *tab = m_membersTab->layout();
    // takeAt(0) hands over one item after another until none is left; the layout then deletes
    // neither the item nor its widget, so both are deleted here.
    while (QLayoutItem *item = tab->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Chat &chat = *m_chat;
    const bool staff = GroupRules::isStaff(chat);
    // One of these is enough, as each opens something in edit mode: moderation rows for staff,
    // settings for change_info, bans for ban_users, links for invite_users.
    if (staff || chat.hasRight(QStringLiteral("change_info")) || chat.hasRight(QStringLiteral("ban_users")) ||
        chat.hasRight(QStringLiteral("invite_users")))
        tab->addWidget(new SettingsSection(
            {},
            {settingsRow(
                QStringLiteral("manage-group"), QStringLiteral("settings"), QStringLiteral("Manage group"),
                QStringLiteral("Group type, permissions, saving content, new members and invite links."),
                [this] { startEditing(); })}));
    tab->addWidget(buildMembersSection());
    tab->addWidget(buildLastSection(
        QStringLiteral("Leave group"), QStringLiteral("Delete group"),
        QStringLiteral(
            "Deleting removes the group for everyone, with its messages. This cannot be undone.")));
    return m_membersTab;
}

QWidget *GroupDetailScreen::buildMembersSection()
{
    const Chat &chat = *m_chat;
    auto *header = new QWidget;
    header->setFixedHeight(48);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 8, 0);
    auto *count = new QLabel(countOf(memberCount(), QStringLiteral("member")), header);
    count->setObjectName(QStringLiteral("members-header"));
    count->setFont(AppTheme::font(14, QFont::DemiBold));
    headerRow->addWidget(count, 1);
    if (chat.can(QStringLiteral("add_members"))) {
        QToolButton *add = iconButton(QStringLiteral("person-add"), QStringLiteral("Add members"),
                                      QStringLiteral("add-members"), header);
        // The ids are read at the click, so members loaded since this header was built are passed
        // on too.
        connect(add, &QToolButton::clicked, this,
                [this] { openScreen(new AddMembersScreen(m_chatId, loadedMemberIds()), true); });
        headerRow->addWidget(add);
    }
    QWidget *body = nullptr;
    // The three states count only while there are no rows: once members are shown, a further page
    // loading or failing leaves the list in place.
    if (m_model->members().isEmpty() && m_model->loading()) {
        body = new LoadingState(QStringLiteral("Loading members…"));
    } else if (m_model->members().isEmpty() && m_model->failure()) {
        body = new ErrorStateView(*m_model->failure(), [this] {
            runDetached(loadMembers(), sectionArea(), QStringLiteral("members failed"));
        });
    } else if (m_model->members().isEmpty()) {
        body = new EmptyStateView(QStringLiteral("No members."));
    } else {
        m_list->show();
        body = m_list;
    }
    // The list is kept across builds and must not get the minimum height, which is meant for the
    // short states.
    if (body != m_list)
        body->setMinimumHeight(160);
    auto *section = new SettingsSection({{}, standingLine()}, {header, body});
    section->setObjectName(QStringLiteral("members-section"));
    return section;
}

// ---- edit mode -----------------------------------------------------------------------------

void GroupDetailScreen::buildEdit(QVBoxLayout *column)
{
    // Cleared on each build and set again only where the row is made, so it stays empty when the
    // row is not shown and the store's changes then cause no redraw.
    m_shownRequestsLine.reset();
    buildEditFields(column, editsWelcome());
    buildModerationSection(column);
    buildSettingsSection(column);
    const Chat &chat = *m_chat;
    if (QWidget *link = buildPublicLink())
        column->addWidget(link);
    if (chat.hasRight(QStringLiteral("invite_users")))
        column->addWidget(new InviteLinksSection(m_chatId, false));
}

void GroupDetailScreen::buildModerationSection(QVBoxLayout *column)
{
    const Chat &chat = *m_chat;
    const bool staff = GroupRules::isStaff(chat);
    const bool canBan = chat.hasRight(QStringLiteral("ban_users"));
    const bool canChangeInfo = chat.hasRight(QStringLiteral("change_info"));
    // Someone with none of the three gets no section at all, not even its heading.
    if (!staff && !canChangeInfo && !canBan)
        return;
    QList<QWidget *> rows;
    if (staff)
        rows.append(settingsRow(QStringLiteral("recent-actions"), QStringLiteral("clock"),
                                QStringLiteral("Recent actions"),
                                QStringLiteral("What happened here in the last 48 hours."),
                                [this] { openScreen(new RecentActionsScreen(m_chatId), false); }));
    if (GroupRules::canSeeReports(chat))
        rows.append(ChatReportsScreen::reportsRow(this, chat));
    if (canChangeInfo)
        rows.append(settingsRow(QStringLiteral("reaction-settings"), QStringLiteral("emoji"),
                                QStringLiteral("Reactions"), reactionsLine(chat),
                                [this] { openReactionSettings(); }));
    if (canBan) {
        // With 9 allowed the line reads "9 of 14 allowed for members"; the 14 is written into the
        // text, so it has to change with the number of permissions.
        const QString permissions =
            chat->more().permissions
                ? QStringLiteral("%1 of 14 allowed for members").arg(chat->more().permissions->allowedCount())
                : QStringLiteral("What members can send and do.");
        rows.append(settingsRow(QStringLiteral("group-permissions"), QStringLiteral("lock"),
                                QStringLiteral("Permissions"), permissions,
                                [this] { openScreen(new GroupPermissionsScreen(m_chatId), true); }));
        rows.append(settingsRow(QStringLiteral("banned-users"), QStringLiteral("block"),
                                QStringLiteral("Banned users"),
                                QStringLiteral("Removed and kept out. Unban to let them back in."),
                                [this] { openScreen(new BannedUsersScreen(m_chatId, false), false); }));
        SettingsRow::Options slow;
        slow.icon = Icons::icon(QStringLiteral("clock"), Qt::white);
        slow.title = QStringLiteral("Slow mode");
        slow.subtitle =
            QStringLiteral("How long a member waits between messages. Admins and moderators are exempt.");
        slow.value = GroupRules::slowModeLabel(chat->more().slowModeSeconds);
        slow.onTap = [this] {
            runFromClick(this, chooseSlowMode(), sectionArea(), QStringLiteral("slow mode failed"));
        };
        auto *slowRow = new SettingsRow(slow);
        slowRow->setObjectName(QStringLiteral("slow-mode"));
        slowRow->setAccessibleName(slow.title);
        rows.append(slowRow);
    }
    column->addWidget(new SettingsSection({QStringLiteral("Who can post, and who gets in")}, rows));
}

void GroupDetailScreen::buildSettingsSection(QVBoxLayout *column)
{
    const Chat &chat = *m_chat;
    const bool canChangeInfo = chat.hasRight(QStringLiteral("change_info"));
    const bool canInvite = chat.hasRight(QStringLiteral("invite_users"));
    if (!chat->more().community && !canChangeInfo && !canInvite)
        return;
    // Turns a save method into a switch callback. The method pointer and the text are captured by
    // value, because the callback lives on in the switch after this function has returned.
    const auto run = [this](auto method, const QString &what) {
        return
            [this, method, what](bool on) { runFromClick(this, (this->*method)(on), sectionArea(), what); };
    };
    QList<QWidget *> rows;
    if (CommunityTile::shownFor(chat))
        rows.append(communityTile());
    if (canChangeInfo) {
        rows.append(sectionSwitch(
            QStringLiteral("forum-topics"), QStringLiteral("Topics"),
            chat->isForum ? QStringLiteral("Messages live in topics. Everything said before is in General.")
                          : QStringLiteral("Turn the group into a forum: messages go into named topics."),
            chat->isForum, run(&GroupDetailScreen::saveForum, QStringLiteral("topics failed"))));
        // No value at all means no switch, which differs from false: a false value shows the
        // switch turned off.
        if (chat->historyVisible)
            rows.append(sectionSwitch(
                QStringLiteral("history-visible"), QStringLiteral("Chat history for new members"),
                *chat->historyVisible ? QStringLiteral("They can read everything said before they joined.")
                                      : QStringLiteral("They start from the moment they join. Turning this "
                                                       "back on opens the history to them."),
                *chat->historyVisible,
                run(&GroupDetailScreen::saveHistoryVisibility, QStringLiteral("history failed"))));
        rows.append(sectionSwitch(QStringLiteral("aggressive-antispam"),
                                  QStringLiteral("Aggressive anti-spam"),
                                  QStringLiteral("Links, mentions of other chats and forwards from people "
                                                 "who joined in the last 24 hours are deleted."),
                                  chat->aggressiveAntispam,
                                  run(&GroupDetailScreen::saveAntispam, QStringLiteral("anti-spam failed"))));
        rows.append(
            sectionSwitch(QStringLiteral("protected-content"), QStringLiteral("Restrict saving content"),
                          QStringLiteral("Members can't copy, forward, save or share messages from this "
                                         "group. Admins and moderators still can."),
                          chat->protectedContent,
                          run(&GroupDetailScreen::saveProtected, QStringLiteral("saving content failed"))));
    }
    if (canInvite) {
        rows.append(sectionSwitch(QStringLiteral("join-approval"), QStringLiteral("Approve new members"),
                                  QStringLiteral("An invite link asks to join instead of joining."),
                                  chat->joinApproval, [this](bool on) {
                                      runFromClick(this, saveControls(on, std::nullopt), sectionArea(),
                                                   QStringLiteral("approval failed"));
                                  }));
        // The requests row belongs to approval. Its line is stored as well as shown, so that the
        // handler of the store's changes can compare it and redraw only for a different text.
        if (chat->joinApproval) {
            m_shownRequestsLine = joinRequestsLine();
            rows.append(settingsRow(QStringLiteral("join-requests"), QStringLiteral("person"),
                                    QStringLiteral("Requests to join"), *m_shownRequestsLine, [this] {
                                        runFromClick(this, reviewJoinRequests(), sectionArea(),
                                                     QStringLiteral("review failed"));
                                    }));
        }
    }
    column->addWidget(new SettingsSection({QStringLiteral("Settings")}, rows));
}

// ---- switches and controls --------------------------------------------------------------------

QCoro::Task<bool> GroupDetailScreen::attempt(QCoro::Task<> request, QString what)
{
    // Waits for a request the caller has already created and turns its outcome into a bool. On
    // failure m_error is set but nothing is redrawn, so the caller has to call refresh()
    // afterwards.
    Settled<void> done = co_await settleWhileAlive(this, std::move(request));
    if (done.ok())
        co_return true;
    m_error = failureText(done.error, what);
    co_return false;
}

QCoro::Task<> GroupDetailScreen::refetch(bool intoStore)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    // The number is taken before the request goes out, so takeChat() can tell whether something
    // newer is already shown. A failed read sets m_error although the change itself went through;
    // the caller redraws.
    const quint64 read = beginChatRead();
    Settled<Chat> chat = co_await settleWhileAlive(this, groups->getChat(m_chatId, intoStore));
    if (chat.ok())
        takeChat(read, *chat.value);
    else
        m_error = failureText(chat.error, QStringLiteral("chat not loaded"));
}

QCoro::Task<> GroupDetailScreen::saveOptimistic(Chat::Changes shown, Chat::Changes undone,
                                                QCoro::Task<> request, bool intoStore, QString what)
{
    // The switch moves at once and stays moved over every read until the
    // server answers; the fetched chat corrects it, a refusal puts back only
    // that switch.
    const quint64 change = changeChat(shown, true);
    refresh();
    if (co_await attempt(std::move(request), what)) {
        // Success settles the change under its number before the chat is read again, so the
        // fetched chat comes after it and has the last word.
        keepChange(change);
        co_await refetch(intoStore);
    } else {
        undoChange(change, undone);
    }
    // One redraw serves both outcomes: the fetched chat, or the old value with the reason for the
    // refusal.
    refresh();
}

QCoro::Task<> GroupDetailScreen::saveForum(bool on)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    Chat::Changes shown, undone;
    shown.isForum = on;
    // A switch only turns to the other value, so the value to go back to is the opposite of `on`.
    undone.isForum = !on;
    m_error.reset();
    // The `true` has the chat read into the store too, unlike the other saves here, which pass
    // false.
    co_await saveOptimistic(shown, undone, groups->setForum(m_chatId, on), true,
                            QStringLiteral("topics not saved"));
}

QCoro::Task<> GroupDetailScreen::saveHistoryVisibility(bool on)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    Chat::Changes shown, undone;
    shown.historyVisible = on;
    undone.historyVisible = !on;
    m_error.reset();
    co_await saveOptimistic(shown, undone, groups->setHistoryVisible(m_chatId, on), false,
                            QStringLiteral("history not saved"));
}

QCoro::Task<> GroupDetailScreen::saveAntispam(bool on)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    // This switch is not moved ahead of the answer: m_chat keeps its value until refetch(), and
    // refresh() then draws the fetched value or, after a refusal, the old one.
    GroupAdmin::ControlsChange change;
    change.switches.aggressiveAntispam = on;
    if (co_await attempt(groups->changeControls(m_chatId, change), QStringLiteral("anti-spam not saved")))
        co_await refetch(false);
    refresh();
}

QCoro::Task<> GroupDetailScreen::saveProtected(bool on)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    Chat::Changes shown, undone;
    shown.protectedContent = on;
    // Taken from the chat as it stands before changeChat() alters it, so a refusal brings back
    // what was shown.
    undone.protectedContent = (*m_chat)->protectedContent;
    GroupAdmin::ControlsChange change;
    change.switches.protectedContent = on;
    co_await saveOptimistic(shown, undone, groups->changeControls(m_chatId, change), false,
                            QStringLiteral("saving content not saved"));
}

// Both arguments are optional because each control is changed alone; one left empty is not being
// changed. For slow mode the outer optional says whether it is given and the inner one holds the
// seconds, with an empty inner value for off.
QCoro::Task<> GroupDetailScreen::saveControls(std::optional<bool> joinApproval,
                                              std::optional<std::optional<qint64>> slowModeSeconds)
{
    QPointer<GroupAdmin> groups = admin();
    if (!m_chat || !groups)
        co_return;
    GroupAdmin::ControlsChange change;
    change.joinApproval = joinApproval;
    change.slowModeSeconds = slowModeSeconds;
    if (co_await attempt(groups->changeControls(m_chatId, change), QStringLiteral("controls not saved"))) {
        co_await refetch(false);
        // True only when approval was just turned on; an empty optional and false both compare
        // unequal. The row for the requests appears with this change, so its list is loaded now.
        if (joinApproval == true)
            co_await loadJoinRequests();
    }
    refresh();
}

QCoro::Task<> GroupDetailScreen::chooseSlowMode()
{
    if (!m_chat)
        co_return;
    const std::optional<qint64> noted = (*m_chat)->more().slowModeSeconds;
    QList<SheetDialog::Row> rows;
    for (const GroupRules::SlowModeOption &option : GroupRules::slowModeOptions()) {
        // Off has no seconds and takes the key "0"; an option of 30 seconds would get "30". The
        // key comes back as the chosen answer and is turned into a number again below.
        const QString key = QString::number(option.seconds.value_or(0));
        rows.append({.key = key,
                     .label = option.label,
                     .objectName = QStringLiteral("slow-mode-") + key,
                     .checked = option.seconds == noted,
                     .radio = true});
    }
    const std::optional<QString> chosen = co_await whileAlive(
        this, SheetDialog::ask(this, QStringLiteral("Slow mode"), rows, QStringLiteral("slow-mode-sheet")));
    // Closed without a choice: nothing is sent, which differs from choosing off.
    if (!chosen)
        co_return;
    const qint64 seconds = chosen->toLongLong();
    // The empty inner optional is wrapped once more by the parameter type, so off arrives as given
    // but without seconds. Passing std::nullopt here instead would mean that slow mode is not
    // being changed.
    co_await saveControls(std::nullopt,
                          seconds == 0 ? std::optional<qint64>() : std::optional<qint64>(seconds));
}

// ---- join requests ---------------------------------------------------------------------------

QCoro::Task<> GroupDetailScreen::reviewJoinRequests()
{
    if (QPointer<GroupAdmin> groups = admin())
        groups->joinRequestsSeen(m_chatId);
    // The list is read before the sheet is made, so the first fill already shows the current
    // requests; after a failed read it shows the list kept from before.
    co_await loadJoinRequests();
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("join-requests-sheet"));
    sheet->setWindowTitle(QStringLiteral("Requests to join"));
    sheet->setAccessibleName(QStringLiteral("Requests to join"));
    sheet->setStyleSheet(DialogStyle::sheet());
    sheet->setMinimumWidth(380);
    auto *column = new QVBoxLayout(sheet);
    auto *heading = new QLabel(QStringLiteral("Requests to join"), sheet);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(scroll, 1);
    QPointer<GroupDetailScreen> self(this);
    // The sheet shows the page's list as it stood after the last decision.
    auto fill = std::make_shared<std::function<void()>>();
    // A decision may end after the sheet has closed: then there is nothing to fill.
    QPointer<QScrollArea> area(scroll);
    // The filler holds itself only weakly: its buttons and the decisions they
    // start keep it alive, and it goes with the last of them.
    *fill = [self, area, weakFill = std::weak_ptr<std::function<void()>>(fill)] {
        // Locked for the whole call: setWidget() below deletes the old buttons, and with them
        // their shares in the function that is running.
        const std::shared_ptr<std::function<void()>> fill = weakFill.lock();
        if (!self || !area || !fill)
            return;
        auto *list = new QWidget;
        auto *rows = new QVBoxLayout(list);
        if (self->m_joinRequests.isEmpty())
            rows->addWidget(new QLabel(QStringLiteral("Nobody is waiting."), list));
        for (const JoinRequest &request : std::as_const(self->m_joinRequests)) {
            auto *line = new QWidget(list);
            line->setObjectName(QStringLiteral("join-request-") + request.user.id);
            auto *h = new QHBoxLayout(line);
            const QString name = GroupRules::shownName(request.user);
            h->addWidget(new ChatAvatar(
                {request.user.avatarUrl, name, request.user.id, request.user.nameColor}, 18, line));
            auto *label = new QLabel(name, line);
            // Names are free text, so they are shown as they are; Qt's automatic format would
            // render markup found in them.
            label->setTextFormat(Qt::PlainText);
            h->addWidget(label, 1);
            for (const bool approve : {true, false}) {
                auto *button =
                    new QPushButton(approve ? QStringLiteral("Approve") : QStringLiteral("Decline"), line);
                button->setObjectName((approve ? QStringLiteral("approve-") : QStringLiteral("decline-")) +
                                      request.user.id);
                button->setStyleSheet(approve ? DialogStyle::textButton() : DialogStyle::textButton(true));
                // The request is captured by value, as m_joinRequests is replaced when the list
                // loads again.
                QObject::connect(button, &QPushButton::clicked, line, [self, request, approve, fill] {
                    // What the coroutine needs comes in as parameters, copied into its own frame:
                    // the refill deletes the button and the lambda with its captures while the
                    // coroutine is still running.
                    auto decide = [](QPointer<GroupDetailScreen> self, JoinRequest request, bool approve,
                                     std::shared_ptr<std::function<void()>> fill) -> QCoro::Task<> {
                        co_await self->decideJoinRequest(request, approve);
                        (*fill)();
                    };
                    if (self)
                        runFromClick(self, decide(self, request, approve, fill), sectionArea(),
                                     QStringLiteral("decision failed"));
                });
                h->addWidget(button);
            }
            rows->addWidget(line);
        }
        rows->addStretch(1);
        // The scroll area owns its widget and deletes the previous one here, so each fill replaces
        // all the lines at once.
        area->setWidget(list);
    };
    (*fill)();
    co_await whileAlive(this, SheetDialog::run(sheet));
}

QCoro::Task<> GroupDetailScreen::decideJoinRequest(JoinRequest request, bool approve)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    // A refusal leaves m_joinRequests as it is, so the person stays in the sheet, and refresh()
    // redraws the page with m_error set.
    if (!co_await attempt(groups->decideJoinRequest(m_chatId, request.user.id, approve),
                          QStringLiteral("decision failed"))) {
        refresh();
        co_return;
    }
    // The decided request leaves the list through a new read, and the sheet is filled from it once
    // this method returns. An approval also adds a member, so the whole page is loaded again.
    co_await loadJoinRequests();
    if (approve)
        co_await whileAlive(this, load());
}
