/*
 * Shows a chat's invite links and carries out what is done to them. Creating, editing and revoking
 * run the same circle: a tap starts a coroutine, the coroutine calls the group admin service, and
 * on success load() fetches the whole list again instead of patching the copy held here. What is
 * drawn follows from m_invites, m_error and m_showRevoked; code that changes one of them then
 * calls refresh(), which builds a new settings section. The two list views are made once and move
 * from one built section to the next.
 */
#include "features/groups/InviteLinksSection.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/actions/LinkQrDialog.h"
#include "features/groups/AdminListView.h"
#include "features/groups/AdminScreen.h"
#include "features/groups/InviteDates.h"
#include "features/groups/InviteSheet.h"
#include "features/search/RowPaint.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/settings/SettingsSection.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QHelpEvent>
#include <QtWidgets/QVBoxLayout>

InviteLinksSection::InviteLinksSection(QString chatId, bool channel, QWidget *parent)
    : QWidget(parent), m_chatId(std::move(chatId)), m_channel(channel)
{
    setObjectName(QStringLiteral("invite-links"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Both lists are made before load() can bring a result, as refresh() uses them without a null
    // check once there are invites.
    m_active = makeList(QStringLiteral("invite-list"), QStringLiteral("Invite links"));
    m_revoked = makeList(QStringLiteral("invite-revoked-list"), QStringLiteral("Revoked links"));
    // Draws the loading view. load() returns without drawing when there is no admin service, so
    // the section needs this call to have any content then.
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("invites failed"));
}

// Looked up afresh for each operation and not kept in a member. It is null when no scope is found,
// so callers test it before use.
QPointer<GroupAdmin> InviteLinksSection::admin() const
{
    AppScope *scope = AppScope::of(const_cast<InviteLinksSection *>(this));
    return scope ? scope->groupAdmin() : nullptr;
}

// Leaves m_invites alone, which decides where the failure shows: before a first successful load
// refresh() puts the error view in place of the lists, later the lists stay and the text goes
// below them.
void InviteLinksSection::failed(const std::exception_ptr &error, const QString &what)
{
    m_error = AdminScreen::failureText(error, QStringLiteral("Could not reach the server."), what);
    refresh();
}

// Replaces m_invites only on success, so a reload that fails keeps the links shown before.
QCoro::Task<> InviteLinksSection::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    // The error goes at once: a first load that failed shows its loading
    // view again, and a list shown so far loses its stale footer.
    m_error.reset();
    refresh();
    // A failure comes back inside the result instead of being thrown here, so it can be turned
    // into text for the user.
    Settled<QList<Invite>> got = co_await settleWhileAlive(this, groups->invites(m_chatId, m_channel));
    if (!got.ok()) {
        failed(got.error, QStringLiteral("invites failed"));
        co_return;
    }
    m_invites = *got.value;
    refresh();
}

// Without an invite this creates a link, with one it updates the link under that code. The server
// is called only once the sheet has given a body, so dismissing the sheet changes nothing. The
// saved invite in the answer is not merged into the list; load() brings the new state.
QCoro::Task<> InviteLinksSection::edit(std::optional<Invite> invite)
{
    const std::optional<JsonBody> body = co_await whileAlive(this, InviteSheet::ask(this, invite));
    // Looked up after the sheet has closed, as it may have been open for long.
    QPointer<GroupAdmin> groups = admin();
    if (!body || !groups)
        co_return;
    // The invite and the body are held by value in this coroutine's frame, so they stay valid
    // while the request is pending.
    Settled<Invite> done = co_await settleWhileAlive(
        this, invite ? groups->updateInvite(m_chatId, m_channel, invite->code, *body)
                     : groups->createInvite(m_chatId, m_channel, *body));
    if (!done.ok()) {
        failed(done.error, QStringLiteral("invite not saved"));
        co_return;
    }
    co_await load();
}

// Sends the request at once, without a further question. After the reload the link changes lists
// by itself, because refresh() sorts the invites by isRevoked.
QCoro::Task<> InviteLinksSection::revoke(QString code)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    Settled<void> done = co_await settleWhileAlive(this, groups->revokeInvite(m_chatId, m_channel, code));
    if (!done.ok()) {
        failed(done.error, QStringLiteral("invite not revoked"));
        co_return;
    }
    co_await load();
}

// The code is taken by value, as the coroutine outlives the click that started it.
QCoro::Task<> InviteLinksSection::showQr(QString code)
{
    co_await LinkQrDialog::show(this, QStringLiteral("Invite link copied."), GroupRules::inviteLink(code),
                                QStringLiteral("Invite QR code"));
}

// Needs no new fetch: m_invites already holds the revoked links, and this only decides whether
// their list is placed.
void InviteLinksSection::setShowRevoked(bool on)
{
    m_showRevoked = on;
    refresh();
}

// Names at most one state, the first that holds of revoked, expired, used up and a coming expiry.
// A link both revoked and expired reads only "Revoked". The approval note is added whatever the
// state.
QString InviteLinksSection::subtitleOf(const Invite &invite)
{
    QStringList parts{invite.usesLabel()};
    if (invite.isRevoked) {
        parts.append(QStringLiteral("Revoked"));
    } else if (invite.isExpired) {
        parts.append(QStringLiteral("Expired"));
    } else if (invite.isExhausted) {
        parts.append(QStringLiteral("Used up"));
    } else if (invite.expiresAt) {
        // The record carries the expiry as ISO text, shown here in local time. Text that cannot be
        // read gives an invalid time, and the part is then left out.
        const QDateTime at = QDateTime::fromString(*invite.expiresAt, Qt::ISODateWithMs).toLocalTime();
        if (at.isValid())
            parts.append(QStringLiteral("expires ") + expiryMoment(at));
    }
    if (invite.requestsApproval)
        parts.append(QStringLiteral("needs approval"));
    return parts.join(QStringLiteral(" · "));
}

// The code is the row's key. It comes back from the list with a tap or an action, and inviteOf()
// finds the record by it.
AdminListModel::Row InviteLinksSection::rowOf(const Invite &invite)
{
    AdminListModel::Row row;
    row.key = invite.code;
    row.elementKey = QStringLiteral("invite-") + invite.code;
    // An absent name and an empty one count the same: the code becomes the title, with monoTitle
    // set.
    const bool named = invite.name && !invite.name->isEmpty();
    row.title = named ? *invite.name : invite.code;
    row.monoTitle = !named;
    row.subtitle = subtitleOf(invite);
    // The same three flags that subtitleOf() tests first, so the subtitle is marked exactly when
    // it says "Revoked", "Expired" or "Used up".
    row.dangerSubtitle = invite.isRevoked || invite.isExpired || invite.isExhausted;
    row.icon = QStringLiteral("link");
    if (invite.isRevoked)
        return row;
    // A tap on the row edits it (an expired or used-up one too).
    row.tappable = true;
    // onAction() looks for "qr" and takes any other key as the menu, so a further action needs its
    // own branch there.
    row.actions = {{QStringLiteral("qr"), QStringLiteral("Show QR code"), QStringLiteral("qr-code")},
                   {QStringLiteral("more"), QStringLiteral("More for ") + row.title, QStringLiteral("more")}};
    return row;
}

// The list starts hidden, since a child that is in no layout yet would otherwise show at this
// widget's corner.
AdminListView *InviteLinksSection::makeList(const QString &name, const QString &title)
{
    auto *list = new AdminListView(new AdminListModel(this), this);
    list->setObjectName(name);
    list->setAccessibleName(title);
    list->hide();
    // A scroll area's tooltip events arrive at its viewport, so the filter has to sit there and
    // not on the view.
    list->viewport()->installEventFilter(this);
    connect(list, &AdminListView::rowTapped, this, [this](const QString &code) {
        if (const std::optional<Invite> invite = inviteOf(code); invite && !invite->isRevoked)
            runFromClick(this, edit(*invite), QStringLiteral("groups"), QStringLiteral("invite failed"));
    });
    connect(list, &AdminListView::actionTapped, this, &InviteLinksSection::onAction);
    return list;
}

// The lists are tested for null because makeList() installs this filter before its result is
// stored in the member.
bool InviteLinksSection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        for (AdminListView *list : {m_active, m_revoked})
            if (list && watched == list->viewport() && showButtonTip(list, static_cast<QHelpEvent *>(event)))
                return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The event's position is in viewport coordinates, as indexAt() expects. False means that no
// button took the event, which then goes on to the usual handling.
bool InviteLinksSection::showButtonTip(AdminListView *list, QHelpEvent *event)
{
    // The painted QR and menu buttons are icons only: the pointer names them.
    const QModelIndex index = list->indexAt(event->pos());
    if (!index.isValid())
        return false;
    const AdminListModel::Row &row = list->listModel()->rowAt(index.row());
    for (const AdminListModel::Action &action : row.actions)
        if (RowPaint::buttonTip(event, list, list->actionRect(row.key, action.key), action.label))
            return true;
    return false;
}

// Answers a copy, so a caller's invite stays valid when load() replaces m_invites. None before the
// first load, or when a reload no longer holds the code.
std::optional<Invite> InviteLinksSection::inviteOf(const QString &code) const
{
    if (m_invites)
        for (const Invite &invite : *m_invites)
            if (invite.code == code)
                return invite;
    return std::nullopt;
}

void InviteLinksSection::onAction(const QString &code, const QString &action, QPoint globalPos)
{
    // Asks the current records and not the painted row, which may be older than the last reload.
    const std::optional<Invite> invite = inviteOf(code);
    if (!invite || invite->isRevoked)
        return;
    if (action == QLatin1String("qr")) {
        runFromClick(this, showQr(code), QStringLiteral("groups"), QStringLiteral("qr failed"));
        return;
    }
    KeyedMenu menu(this, QStringLiteral("invite-menu"));
    menu.add(QStringLiteral("edit"), QStringLiteral("Edit"), QStringLiteral("pencil"));
    menu.add(QStringLiteral("revoke"), QStringLiteral("Revoke"), QStringLiteral("delete"), true);
    const Invite kept = *invite;
    // The lambda captures nothing on purpose: captures live in the closure, a temporary gone after
    // this statement, while parameters are copied into the coroutine's frame and last until it
    // ends. The section may be deleted while the menu is open, so self is a QPointer and is tested
    // after the wait.
    runFromClick(
        this,
        [](QPointer<InviteLinksSection> self, KeyedMenu menu, QPoint at, Invite kept) -> QCoro::Task<> {
            const std::optional<QString> chosen = co_await menu.choose(at);
            if (!self || !chosen)
                co_return;
            if (*chosen == QLatin1String("edit"))
                co_await self->edit(kept);
            else
                co_await self->revoke(kept.code);
        }(this, menu, globalPos, kept),
        QStringLiteral("groups"), QStringLiteral("invite failed"));
}

// Builds a new section from the state, then swaps it for the one shown. With three invites, one of
// them revoked, it holds "New invite", the active list with two rows and "Revoked links (1)"; the
// second list follows only when m_showRevoked is set.
void InviteLinksSection::refresh()
{
    QList<QWidget *> rows{AdminScreen::tapRow(
        QStringLiteral("new-invite"), QStringLiteral("link-add"), QStringLiteral("New invite"), {},
        [this] {
            runFromClick(this, edit(std::nullopt), QStringLiteral("groups"), QStringLiteral("invite failed"));
        },
        false)};
    // An empty answer from the server is still a value, so a chat without links reaches the other
    // branch and does not look as if it were loading.
    if (!m_invites) {
        rows.append(m_error ? static_cast<QWidget *>(
                                  new ErrorStateView(QStringLiteral("Couldn’t load the links."),
                                                     [this] {
                                                         runDetached(load(), QStringLiteral("groups"),
                                                                     QStringLiteral("invites failed"));
                                                     }))
                            : new LoadingState(QStringLiteral("Loading links…")));
    } else {
        QList<Invite> revoked;
        QList<AdminListModel::Row> active;
        for (const Invite &invite : *m_invites) {
            if (invite.isRevoked)
                revoked.append(invite);
            else
                active.append(rowOf(invite));
        }
        // Set even when there are no rows, so that a list left out of the section keeps no old
        // links.
        m_active->listModel()->setRows(active);
        if (active.isEmpty()) {
            rows.append(new EmptyStateView(QStringLiteral("No active invite links.")));
        } else {
            m_active->show();
            rows.append(m_active);
        }
        QList<AdminListModel::Row> revokedRows;
        for (const Invite &invite : revoked)
            revokedRows.append(rowOf(invite));
        m_revoked->listModel()->setRows(revokedRows);
        if (!revoked.isEmpty()) {
            rows.append(AdminScreen::tapRow(
                QStringLiteral("invite-revoked"), QStringLiteral("link-off"),
                m_showRevoked ? QStringLiteral("Hide revoked links")
                              : QStringLiteral("Revoked links (%1)").arg(revoked.size()),
                {}, [this] { setShowRevoked(!m_showRevoked); }, false));
            if (m_showRevoked) {
                m_revoked->show();
                rows.append(m_revoked);
            }
        }
    }
    // The error text is passed on only when links are shown; before that the error view stands for
    // it.
    auto *section = new SettingsSection({QStringLiteral("Invite links"),
                                         {},
                                         std::nullopt,
                                         m_invites ? m_error.value_or(QString()) : QString()},
                                        rows);
    if (m_shown) {
        // The lists outlive the section around them.
        for (AdminListView *list : {m_active, m_revoked})
            if (m_shown->isAncestorOf(list)) {
                // A list already placed in the new section is no longer below m_shown and is left
                // there. One that is not placed comes back to this widget, or it would be deleted
                // with the old section.
                list->hide();
                list->setParent(this);
            }
        m_layout->removeWidget(m_shown);
        m_shown->hide();
        m_shown->setParent(nullptr);
        // Not deleted at once, as a row inside this section, such as the revoked toggle, may have
        // started this refresh and still be running its handler.
        m_shown->deleteLater();
    }
    m_shown = section;
    m_layout->addWidget(section);
}
