/*
 * Runs the group page while it is open: it loads the chat, pages the members in as the page
 * scrolls, and reacts to the chat's events. load() reads the chat first and the members after it.
 * Scrolling and the model's fetcher both lead to checkPaging(), which asks loadMembers() for the
 * next page. Each read of the chat takes a number from beginChatRead() and hands it to takeChat(),
 * so a late answer does not replace a newer one. Members and join requests are held apart from the
 * chat and can reload on their own.
 */
#include "features/groups/GroupDetailScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/actions/DeleteDialogs.h"
#include "features/groups/BanDialog.h"
#include "features/groups/MemberListView.h"
#include "features/profile/ProfileBlocks.h"
#include "features/profile/ProfileTabs.h"
#include "features/profile/UserProfileScreen.h"
#include "features/thread/ClickTask.h"
#include "models/GroupMembersModel.h"
#include "services/chats/ChatsStore.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/settings/SectionTextArea.h"
#include "widgets/settings/SectionTextField.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace GroupPageParts {

constexpr auto kGroupArea = "groups";

ChatInfoPage::Words groupWords()
{
    // The values are positional and must stay in the order of the fields of ChatInfoPage::Words.
    return {
        QStringLiteral("group"),
        QStringLiteral("Loading group…"),
        QStringLiteral("Group info"),
        QStringLiteral("Edit group"),
        QStringLiteral("Group name"),
        QStringLiteral("member"),
        QStringLiteral("Leave"),
        QStringLiteral("Leave "),
        QStringLiteral("You'll stop getting its messages. To come back, someone has to add or invite you."),
        QStringLiteral(
            "The group and every message in it are removed for all its members. This cannot be undone."),
        QStringLiteral("group")};
}

} // namespace GroupPageParts

using namespace GroupPageParts;

// ---- the page ------------------------------------------------------------------------------

GroupDetailScreen::GroupDetailScreen(QString chatId, QWidget *parent)
    : ChatInfoPage(std::move(chatId), groupWords(), parent)
{
    setObjectName(QStringLiteral("group-detail-screen"));
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    m_model->setFetcher([this] { checkPaging(); });
    m_list->setObjectName(QStringLiteral("group-members"));
    // A failed page holds the paging until it is asked for again.
    connect(m_list, &MemberListView::retryRequested, this, [this] {
        m_model->setFailure(std::nullopt);
        runDetached(loadMembers(true), QString::fromLatin1(kGroupArea), QStringLiteral("members failed"));
    });

    // The tab's widget and the tabs are made once and kept; later builds only replace what the tab
    // contains.
    m_membersTab = new QWidget;
    auto *tabColumn = new QVBoxLayout(m_membersTab);
    tabColumn->setContentsMargins(0, 8, 0, 0);
    tabColumn->setSpacing(12);
    m_tabs = new ProfileTabs(m_chatId, QStringLiteral("Members"), m_membersTab, this);
    m_tabs->hide();
    keep(m_tabs);
    // Each scroll of the page may bring the spinner row near.
    connect(scroll()->verticalScrollBar(), &QScrollBar::valueChanged, this, &GroupDetailScreen::checkPaging);

    if (store)
        connect(store, &ChatsStore::chatEvents, this, &GroupDetailScreen::onChatEvent);
    // The new-request count of the store shows on the "Requests to join" row.
    if (store)
        connect(store, &ChatsStore::changed, this, [this] {
            // The page is rebuilt only when the row is shown and its text would differ, as
            // m_shownRequestsLine is empty while the row is absent.
            if (editing() && m_shownRequestsLine && *m_shownRequestsLine != joinRequestsLine())
                refresh();
        });
    refresh();
    // Starts on the next turn of the event loop, after construction is complete; if the page is
    // deleted before that, Qt drops the call.
    QTimer::singleShot(0, this, [this] {
        runDetached(load(), QString::fromLatin1(kGroupArea), QStringLiteral("load failed"));
    });
}

bool GroupDetailScreen::canEdit() const
{
    // The group's pencil follows the member permission to change its info.
    return m_chat && m_chat->can(QStringLiteral("change_info"));
}

bool GroupDetailScreen::editsWelcome() const
{
    return m_chat && m_chat->hasRight(QStringLiteral("change_info"));
}

// The chat's own count wins when it has one; otherwise only the members loaded so far are counted,
// so 50 loaded of 200 give 50.
qint64 GroupDetailScreen::memberCount() const
{
    return m_chat && (*m_chat)->memberCount ? *(*m_chat)->memberCount : m_model->members().size();
}

QCoro::Task<> GroupDetailScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    m_loading = true;
    m_error.reset();
    refresh();
    const quint64 read = beginChatRead();
    // Without a group service the result is left empty and falls into the failure branch below,
    // which uses the general text when there is no error to quote.
    Settled<Chat> chat =
        groups ? co_await settleWhileAlive(this, groups->getChat(m_chatId)) : Settled<Chat>{};
    if (!chat.ok() || !chat.value) {
        m_error = chat.error ? failureText(chat.error, QStringLiteral("chat not loaded"))
                             : QStringLiteral("Something went wrong. Check your connection and try again.");
        m_loading = false;
        refresh();
        co_return;
    }
    // A newer answer shown meanwhile stays: the page goes on with it.
    takeChat(read, *chat.value);
    refillFields(*m_chat);
    m_loading = false;
    m_model->setChat(*m_chat);
    refresh();
    // While their row is shown the requests load with the page, so it never
    // reads "Nobody waiting." while people wait.
    if ((*m_chat)->joinApproval && m_chat->hasRight(QStringLiteral("invite_users")))
        runDetached(loadJoinRequests(), QString::fromLatin1(kGroupArea),
                    QStringLiteral("join requests failed"));
    co_await loadMembers();
}

// ---- members -------------------------------------------------------------------------------

QCoro::Task<> GroupDetailScreen::loadMembers(bool more)
{
    // Remembered so that the arriving page can be checked against the model's cursor at that time.
    // If this request was sent with cursor "a" and a first page has since set "b", its rows are
    // dropped.
    const std::optional<QString> cursor = more ? m_model->nextCursor() : std::nullopt;
    // A next page needs a cursor and no request under way; a first page is not held back by a
    // request under way.
    if (more && (!cursor || m_model->loading()))
        co_return;
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    m_model->setLoading(true);
    m_model->setFailure(std::nullopt);
    // Only an empty list is redrawn here, to show the loading state; rows already shown stay as
    // they are.
    if (m_model->members().isEmpty())
        refresh();
    Settled<Page<GroupMember>> page = co_await settleWhileAlive(this, groups->membersPage(m_chatId, cursor));
    // Still loading while the rows go in: the view asks for more as they
    // arrive, and must not ask for this same page again.
    if (!page.ok()) {
        m_model->setFailure(
            ServerFailure::messageOf(page.error).value_or(QStringLiteral("Could not load the members.")));
    } else if (more && m_model->nextCursor() != cursor) {
        // A first page replaced the list meanwhile: this page belongs to the old one.
        m_model->setLoading(false);
        co_return;
    } else if (more) {
        m_model->appendPage(page.value->data, page.value->nextCursor);
    } else {
        m_model->setFirstPage(page.value->data, page.value->nextCursor);
    }
    m_model->setLoading(false);
    // Pages appended show through the model; the page redraws only when the
    // list turns from a state (loading, failed, empty) into rows or back.
    if (!editing() && (!more || m_model->members().isEmpty()))
        refresh();
}

void GroupDetailScreen::checkPaging()
{
    // Each test stops a needless request: no further page, a failure that scrolling would
    // otherwise repeat, a request under way, or a list that is hidden or empty.
    if (!m_model->nextCursor() || m_model->failure() || m_model->loading() || !m_list->isVisible() ||
        m_model->members().isEmpty())
        return;
    // The row after the last member is the spinner: with 50 members, rows 0 to 49 are members and
    // row 50 is the spinner.
    const QRect spinner = m_list->visualRect(m_model->index(int(m_model->members().size())));
    if (!spinner.isValid())
        return;
    const int top = m_list->viewport()->mapTo(scroll()->viewport(), spinner.topLeft()).y();
    // With a view 600 px high the load starts once the spinner's top is less than 1000, so 999
    // loads and 1000 does not.
    if (top < scroll()->viewport()->height() + 400)
        runDetached(loadMembers(true), QString::fromLatin1(kGroupArea), QStringLiteral("members failed"));
}

// ---- events --------------------------------------------------------------------------------

void GroupDetailScreen::onChatEvent(const WsEvent &event)
{
    if (event.data().value(QStringLiteral("chat_id")).toString() != m_chatId)
        return;
    const QString name = event.event();
    if (name == QLatin1String("chat.updated")) {
        runDetached(refreshChat(), QString::fromLatin1(kGroupArea), QStringLiteral("refresh failed"));
    } else if (name == QLatin1String("chat.member_removed")) {
        // The row goes at once, and the first page is then read again to bring the list and its
        // paging in line with the server.
        m_model->removeUser(event.data().value(QStringLiteral("user_id")).toString());
        runDetached(loadMembers(), QString::fromLatin1(kGroupArea), QStringLiteral("members failed"));
    } else if (name == QLatin1String("chat.join_request")) {
        runDetached(loadJoinRequests(), QString::fromLatin1(kGroupArea),
                    QStringLiteral("join requests failed"));
    } else if (name == QLatin1String("chat.removed")) {
        requestClose();
    }
}

QCoro::Task<> GroupDetailScreen::refreshChat()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    const quint64 read = beginChatRead();
    Settled<Chat> chat = co_await settleWhileAlive(this, groups->getChat(m_chatId));
    // A failed refresh, or one older than what is shown, changes nothing and shows nothing.
    if (!chat.ok() || !takeChat(read, *chat.value))
        co_return;
    m_model->setChat(*m_chat);
    // While editing, the fields may hold text not yet saved, so they are left alone.
    if (!editing()) {
        nameField()->setText((*m_chat)->name.value_or(QString()));
        descriptionField()->setText((*m_chat)->more().description.value_or(QString()));
    }
    refresh();
}

// ---- join requests ---------------------------------------------------------------------------

QString GroupDetailScreen::joinRequestsLine() const
{
    if (m_joinRequests.isEmpty())
        return QStringLiteral("Nobody waiting.");
    // With 3 waiting and 1 new the line reads "3 waiting · 1 new"; without a service or new
    // requests the second part is left out.
    QString line = QString::number(m_joinRequests.size()) + QStringLiteral(" waiting");
    QPointer<GroupAdmin> groups = admin();
    if (const qint64 fresh = groups ? groups->newJoinRequests(m_chatId) : 0; fresh > 0)
        line += QStringLiteral(" · ") + QString::number(fresh) + QStringLiteral(" new");
    return line;
}

QCoro::Task<> GroupDetailScreen::loadJoinRequests()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    Settled<QList<JoinRequest>> requests = co_await settleWhileAlive(this, groups->joinRequests(m_chatId));
    if (!requests.ok()) {
        // A refusal leaves the list as it was; anything else is told once.
        if (!ServerFailure::messageOf(requests.error))
            failureText(requests.error, QStringLiteral("join requests failed"));
        co_return;
    }
    m_joinRequests = *requests.value;
    // The "Requests to join" row exists only in edit mode, so view mode needs no redraw.
    if (editing())
        refresh();
}
