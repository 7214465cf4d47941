/*
 * Runs the ownership transfer from picking a member to the server's answer. The search results,
 * the chosen id and the busy flag are the state, and fill() redraws the rows and buttons from
 * them, so code that changes one of these calls fill() afterwards. Typing replaces the results,
 * from the loaded members or from a delayed server search, and leaving the field empty goes back
 * to the loaded members. A successful transfer accepts the dialog, which ask() turns into true; a
 * failed one leaves it open with the error shown.
 */
#include "features/groups/TransferDialog.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/groups/TransferRowDelegate.h"
#include "features/thread/ClickTask.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "services/session/ServerFailure.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace TransferParts {

// The query of a search text: trimmed, with one leading "@" taken off.
QString queryOf(const QString &text)
{
    // The trim comes first so that the "@" is found behind leading spaces: "  @ann " gives "ann".
    // A lone "@" gives an empty query, which search() treats as no search.
    QString query = text.trimmed();
    if (query.startsWith(QLatin1Char('@')))
        query.remove(0, 1);
    return query;
}

} // namespace TransferParts

TransferDialog::TransferDialog(Chat chat, QList<GroupMember> members, QWidget *parent)
    : QDialog(parent), m_chat(std::move(chat)), m_members(std::move(members))
{
    setObjectName(QStringLiteral("transfer-dialog"));
    setWindowTitle(QStringLiteral("Transfer ownership"));
    setAccessibleName(windowTitle());
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(colors().background.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 14, 12);
    auto *heading = new QLabel(windowTitle(), this);
    heading->setFont(AppTheme::font(17, QFont::DemiBold));
    column->addWidget(heading);
    auto *text = new QLabel(
        QStringLiteral(
            "The new owner gets every right and can remove you as an admin. You cannot take it back."),
        this);
    text->setWordWrap(true);
    column->addWidget(text);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("transfer-search"));
    m_search->setPlaceholderText(QStringLiteral("Search members by name or @username"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->addAction(Icons::icon(QStringLiteral("search"), colors().textMuted, 18),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &TransferDialog::search);
    column->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("transfer-to"));
    m_list->setAccessibleName(QStringLiteral("New owner"));
    m_list->setFixedSize(360, 240);
    m_list->setItemDelegate(new TransferRowDelegate(m_list));
    m_list->setMouseTracking(true);
    PaintedRows::attach(m_list);
    // Activation brings in the keyboard. A single click does not activate an item on every
    // platform, so clicks are connected as well. Qt::UserRole is the same number as UserIdRole,
    // which is where fill() puts the id.
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { choose(item->data(Qt::UserRole).toString()); });
    column->addWidget(m_list);
    // This label is a child of the list and sits in no layout, so it is placed by hand: the 360 by
    // 240 list less 12 px on each side leaves 336 by 216. A change to the list's fixed size has to
    // be carried over here.
    m_empty = new QLabel(
        QStringLiteral("No member matches. Only a member can become the owner: add them first (Add "
                       "members takes an @username)."),
        m_list);
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setGeometry(12, 12, 336, 216);
    // A label over the field, since hidden characters never say what was asked.
    auto *passwordLabel = new QLabel(QStringLiteral("Two-step verification password"), this);
    passwordLabel->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().textMuted.name())));
    column->addWidget(passwordLabel);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("transfer-password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(passwordLabel->text());
    passwordLabel->setBuddy(m_password);
    column->addWidget(m_password);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("transfer-error"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(colors().danger.name()));
    m_error->hide();
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setStyleSheet(DialogStyle::textButton());
    m_transfer = new QPushButton(QStringLiteral("Transfer"), this);
    m_transfer->setObjectName(QStringLiteral("transfer-confirm"));
    m_transfer->setStyleSheet(DialogStyle::textButton(true));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_transfer);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_transfer, &QPushButton::clicked, this, [this] {
        runFromClick(this, transfer(), QStringLiteral("groups"), QStringLiteral("transfer failed"));
    });
    // The timer has no receiver yet. search() connects it with the query of the moment, and each
    // further keystroke restarts the 300 ms.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(300);
    // This comes last because fill() touches the list, the empty label, the search field and both
    // buttons, which must all exist by then.
    fill();
}

QString TransferDialog::errorText() const
{
    // isVisibleTo() asks whether the label would show if the dialog did, so the error is reported
    // even while the dialog itself is not on screen.
    return m_error->isVisibleTo(this) ? m_error->text() : QString();
}

QStringList TransferDialog::candidateIds() const
{
    QStringList ids;
    for (int row = 0; row < m_list->count(); ++row)
        ids.append(m_list->item(row)->data(Qt::UserRole).toString());
    return ids;
}

// Rebuilds all rows from the current state. Results that are set but empty give an empty list and
// the "No member matches" label, while results that are not set fall back to the loaded members.
void TransferDialog::fill()
{
    m_list->clear();
    // The owner is never a candidate.
    for (const GroupMember &member : m_results.value_or(m_members)) {
        if (member.isOwner)
            continue;
        const QString name = GroupRules::shownName(member.user);
        const QString username = member.user.username.value_or(QString());
        // An unset choice compares unequal to every id, so no row is marked before the first
        // choice.
        const bool chosen = m_chosen == member.user.id;
        // The spoken label carries what the delegate paints as separate pieces, for example "Ann,
        // @ann, chosen".
        QString label = name;
        if (!username.isEmpty())
            label += QStringLiteral(", @") + username;
        if (chosen)
            label += QStringLiteral(", chosen");
        // Giving the list as parent appends the item and hands over ownership; the clear() above
        // deletes it on the next rebuild.
        auto *item = new QListWidgetItem(name, m_list);
        item->setData(TransferRowDelegate::UserIdRole, member.user.id);
        item->setData(TransferRowDelegate::KeyRole, QStringLiteral("transfer-to-") + member.user.id);
        item->setData(TransferRowDelegate::NameRole, name);
        item->setData(TransferRowDelegate::UsernameRole, username);
        item->setData(TransferRowDelegate::AvatarUrlRole, member.user.avatarUrl.value_or(QString()));
        item->setData(TransferRowDelegate::NameColorRole, member.user.nameColor.value_or(QString()));
        item->setData(TransferRowDelegate::ChosenRole, chosen);
        item->setData(Qt::AccessibleTextRole, label);
        // Without flags a row can be neither selected nor activated. Since this is set on each
        // rebuild, a search answer that lands during the transfer gets disabled rows too.
        if (m_busy)
            item->setFlags(Qt::NoItemFlags);
    }
    m_empty->setVisible(m_list->count() == 0);
    m_search->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    m_transfer->setEnabled(!m_busy);
    m_transfer->setText(m_busy ? QStringLiteral("Transferring…") : QStringLiteral("Transfer"));
}

void TransferDialog::choose(const QString &userId)
{
    if (m_busy)
        return;
    // The choice is held as an id and not as a row, because fill() deletes the items. It also
    // outlasts a new search.
    m_chosen = userId;
    fill();
}

void TransferDialog::search(const QString &text)
{
    // Stopping the timer cancels a search that has not started. Disconnecting drops the earlier
    // lambda; otherwise typing "a", "an", "ann" would leave three receivers, and one timeout would
    // start three searches.
    m_timer->stop();
    m_timer->disconnect();
    const QString query = TransferParts::queryOf(text);
    if (query.isEmpty()) {
        // Unsetting the results, rather than emptying them, is what brings the loaded members
        // back.
        m_results.reset();
        fill();
        return;
    }
    // A group asks the server, which also finds members that are not loaded, so the request waits
    // until typing pauses.
    if (m_chat->type == QLatin1String("group")) {
        connect(m_timer, &QTimer::timeout, this, [this, query] {
            runDetached(runSearch(query), QStringLiteral("groups"), QStringLiteral("search failed"));
        });
        m_timer->start();
        return;
    }
    // A channel searches only the subscribers its page loaded.
    QList<GroupMember> found;
    // Both sides are lowercased, so "AN" finds "Joanna". The match may sit anywhere in the shown
    // name or the username, and a missing username counts as empty text.
    const QString needle = query.toLower();
    for (const GroupMember &member : std::as_const(m_members)) {
        if (GroupRules::shownName(member.user).toLower().contains(needle) ||
            member.user.username.value_or(QString()).toLower().contains(needle))
            found.append(member);
    }
    m_results = found;
    fill();
}

// The answer is checked against the field by its query and not its raw text: changing "ann" to
// "@ann" during the wait still accepts it, while "anna" does not.
QCoro::Task<> TransferDialog::runSearch(QString query)
{
    AppScope *scope = AppScope::of(this);
    QPointer<GroupAdmin> groups = scope ? scope->groupAdmin() : nullptr;
    if (!groups)
        co_return;
    Settled<QList<GroupMember>> found =
        co_await settleWhileAlive(this, groups->searchGroupMembers(m_chat->id, query));
    // Failures are ignored, and an answer to text typed over is dropped.
    if (!found.ok() || TransferParts::queryOf(m_search->text()) != query)
        co_return;
    m_results = *found.value;
    fill();
}

QCoro::Task<> TransferDialog::transfer()
{
    AppScope *scope = AppScope::of(this);
    QPointer<GroupAdmin> groups = scope ? scope->groupAdmin() : nullptr;
    // With no member chosen, no password, a transfer under way or no service, the click ends here
    // and leaves the dialog as it was.
    if (!m_chosen || m_password->text().isEmpty() || m_busy || !groups)
        co_return;
    // Set before the wait, so that a second click or a new choice during the request is turned
    // away. The fill() below shows it by disabling the rows, the search and both buttons.
    m_busy = true;
    m_error->hide();
    fill();
    // The code after the wait uses members without checking that the dialog still exists, so it
    // depends on settleWhileAlive and must not become a plain co_await.
    Settled<void> done =
        co_await settleWhileAlive(this, groups->transferOwnership(m_chat->id, *m_chosen, m_password->text()));
    // Cleared on both outcomes, and before the last fill(), which would otherwise leave the
    // controls disabled after a failure.
    m_busy = false;
    if (done.ok()) {
        accept();
        co_return;
    }
    // The chosen member and the typed password stay for another try.
    m_error->setText(
        ServerFailure::messageOf(done.error).value_or(QStringLiteral("Could not reach the server.")));
    m_error->show();
    fill();
}

// Rejecting the dialog, by Cancel for instance, gives false. Without a context the dialog has no
// parent window.
QCoro::Task<bool> TransferDialog::ask(QWidget *context, Chat chat, QList<GroupMember> members)
{
    auto *dialog =
        new TransferDialog(std::move(chat), std::move(members), context ? context->window() : nullptr);
    co_return co_await SheetDialog::run(dialog) == QDialog::Accepted;
}
