/*
 * Lists contacts who can be added to a group, and looks up other people by username while the user
 * types. Each edit filters the loaded contacts at once and, if the text could be a username,
 * starts a timer whose end sends the lookup. Results, errors and the running add are kept in
 * members; the code changes those and then calls refresh(), and build() lays the screen out from
 * them. The search field is the exception: it is one lasting widget that moves from layout to
 * layout.
 */
#include "features/groups/AddMembersScreen.h"

#include "core/Async.h"
#include "models/ChatRowTexts.h"
#include "services/groups/GroupAdmin.h"
#include "services/groups/GroupRules.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/settings/SettingsRow.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace AddMembersParts {

// The typed text trimmed, with one leading "@" taken off.
QString lookupName(const QString &text)
{
    // Only one sign goes: "@@anna" becomes "@anna", and "an@na" stays as it is, while
    // filterQuery() turns the latter into "anna".
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(QLatin1Char('@')) ? trimmed.mid(1) : trimmed;
}

// What the contacts are filtered by: the typed text trimmed and in lower
// case, without its first "@" wherever it stands.
QString filterQuery(const QString &text)
{
    QString query = text.trimmed().toLower();
    if (const qsizetype at = query.indexOf(QLatin1Char('@')); at >= 0)
        query.remove(at, 1);
    return query;
}

// The name saved for the contact comes first; a missing or empty one falls back to the user's own
// shown name.
QString contactName(const Contact &contact)
{
    if (contact.displayName && !contact.displayName->isEmpty())
        return *contact.displayName;
    return GroupRules::shownName(contact.user);
}

QLabel *mutedWords(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().textMuted.name())));
    return label;
}

} // namespace AddMembersParts

using namespace AddMembersParts;

AddMembersScreen::AddMembersScreen(QString groupId, QSet<QString> memberIds, QWidget *parent)
    : AdminScreen(QStringLiteral("Add members"), parent), m_groupId(std::move(groupId)),
      m_memberIds(std::move(memberIds))
{
    setObjectName(QStringLiteral("add-members-screen"));
    // Made once and reused by each build(), so the typed text and cursor survive the rebuilds.
    m_searchBox = new QWidget(this);
    auto *box = new QHBoxLayout(m_searchBox);
    box->setContentsMargins(16, 4, 16, 4);
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("add-members-search"));
    m_search->setPlaceholderText(QStringLiteral("Name or @username"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->addAction(Icons::icon(QStringLiteral("search"), colors().textMuted),
                        QLineEdit::LeadingPosition);
    box->addWidget(m_search);
    // The lookup's spinner sits inside the field, after the text.
    auto *inside = new QHBoxLayout(m_search);
    inside->setContentsMargins(0, 0, 10, 0);
    inside->addStretch(1);
    m_spinner = new ProgressIndicator(m_search);
    m_spinner->setObjectName(QStringLiteral("add-members-searching"));
    m_spinner->setAccessibleName(QStringLiteral("Searching"));
    m_spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    m_spinner->setFixedSize(16, 16);
    m_spinner->hide();
    inside->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // onSearch() restarts this wait on each edit, so quick typing leads to one lookup, 400 ms
    // after the last change.
    m_timer->setInterval(400);
    connect(m_timer, &QTimer::timeout, this, &AddMembersScreen::lookUpNow);
    connect(m_search, &QLineEdit::textChanged, this, &AddMembersScreen::onSearch);
    refresh();
    runDetached(load(), QStringLiteral("groups"), QStringLiteral("contacts failed"));
}

QCoro::Task<> AddMembersScreen::load()
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    m_loadError.reset();
    refresh();
    Settled<QList<Contact>> got = co_await settleWhileAlive(this, groups->contacts());
    // A failed reload leaves contacts from an earlier load in place, and build() shows the load
    // error only when there are none.
    if (got.ok())
        m_contacts = *got.value;
    else
        m_loadError = failureText(got.error, QStringLiteral("Could not reach the server."),
                                  QStringLiteral("contacts failed"));
    refresh();
}

QList<Contact> AddMembersScreen::listed() const
{
    QList<Contact> out;
    if (!m_contacts)
        return out;
    const QString query = filterQuery(m_search->text());
    for (const Contact &c : *m_contacts) {
        // The person found by username has a row of their own above the contacts, so they are
        // skipped here to avoid showing them twice.
        if (m_memberIds.contains(c.user.id) || (m_found && m_found->id == c.user.id))
            continue;
        // Matches any part of either name, ignoring case: "@Ann" becomes "ann" and finds "Joanna".
        // An empty query keeps everyone.
        if (!query.isEmpty() && !contactName(c).toLower().contains(query) &&
            !c.user.username.value_or(QString()).toLower().contains(query))
            continue;
        out.append(c);
    }
    return out;
}

// Drops the previous find at once, so a person found for the old text is not shown under the new
// one. The flag is cleared too and set again only when a lookup is due.
void AddMembersScreen::onSearch()
{
    m_timer->stop();
    const QString name = lookupName(m_search->text());
    m_found.reset();
    m_searching = false;
    // Only a text that could be a public name is worth asking about.
    if (!name.isEmpty() && !GroupRules::publicNameProblem(name)) {
        m_searching = true;
        m_timer->start();
    }
    refresh();
}

void AddMembersScreen::lookUpNow()
{
    // Stopped because this can also be called before the timer fires; otherwise the same lookup
    // would be sent a second time.
    m_timer->stop();
    const QString name = lookupName(m_search->text());
    if (m_searching && !name.isEmpty())
        runDetached(lookUp(name), QStringLiteral("groups"), QStringLiteral("lookup failed"));
}

QCoro::Task<> AddMembersScreen::lookUp(QString name)
{
    QPointer<GroupAdmin> groups = admin();
    if (!groups)
        co_return;
    Settled<PublicUser> got = co_await settleWhileAlive(this, groups->findByUsername(name));
    // An answer for a text that has changed since is dropped; failures say nothing.
    if (lookupName(m_search->text()) != name)
        co_return;
    if (got.ok())
        m_found = *got.value;
    // Reached only when the text still matches. If "anna" is answered after the user has typed
    // "annab", the early return leaves this flag alone, because it now belongs to the newer
    // lookup.
    m_searching = false;
    refresh();
}

QCoro::Task<> AddMembersScreen::add(PublicUser user, QString name)
{
    QPointer<GroupAdmin> groups = admin();
    // m_adding is both the id of the person being added and the lock that allows one add at a
    // time.
    if (!groups || m_adding)
        co_return;
    m_adding = user.id;
    m_actionError.reset();
    refresh();
    Settled<GroupMember> done = co_await settleWhileAlive(this, groups->addMember(m_groupId, user.id));
    if (done.ok()) {
        // Kept apart from m_memberIds on purpose of display: listed() hides members, whereas a
        // person in m_added keeps their row, now marked "Added".
        m_added.insert(user.id);
    } else if (const std::optional<QString> told = refusalText(done.error)) {
        // A refusal concerns one person, so the name goes in front; the row it came from may be
        // far down the list.
        m_actionError = name + QStringLiteral(": ") + *told;
    } else {
        m_actionError = failureText(done.error, QStringLiteral("Could not reach the server."),
                                    QStringLiteral("member not added"));
    }
    m_adding.reset();
    refresh();
}

// Builds one row whose right end shows the first state that applies: member, added, being added,
// or an Add button.
QWidget *AddMembersScreen::personRow(const PublicUser &user, const QString &name)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("add-") + user.id);
    row->setAccessibleName(name);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 12, 6);
    layout->setSpacing(12);
    layout->addWidget(new ChatAvatar(ChatRowTexts::avatarForUser(user), 20, row));
    layout->addWidget(
        SettingsRow::textColumn(name, user.username ? QStringLiteral("@") + *user.username : QString(),
                                colors().text, nullptr, row),
        1);
    // Contacts who are members never get this far, as listed() drops them; this is for a member
    // found by username.
    if (m_memberIds.contains(user.id)) {
        layout->addWidget(mutedWords(QStringLiteral("In the group")));
    } else if (m_added.contains(user.id)) {
        layout->addWidget(mutedWords(QStringLiteral("Added")));
    } else if (m_adding == user.id) {
        auto *spinner = ProgressIndicator::spinner(16, row);
        spinner->setAccessibleName(QStringLiteral("Adding"));
        layout->addWidget(spinner);
    } else {
        auto *button = new QPushButton(QStringLiteral("Add"), row);
        button->setObjectName(QStringLiteral("add-button-") + user.id);
        button->setAccessibleName(QStringLiteral("Add ") + name);
        button->setStyleSheet(DialogStyle::textButton());
        // The other rows' buttons are off during an add, since add() would return without doing
        // anything.
        button->setEnabled(!m_adding);
        // The user and name are captured by value because the row's arguments are gone by the time
        // of the click.
        connect(button, &QPushButton::clicked, this, [this, user, name] {
            runDetached(add(user, name), QStringLiteral("groups"), QStringLiteral("add failed"));
        });
        layout->addWidget(button);
    }
    return row;
}

void AddMembersScreen::build(QVBoxLayout *column)
{
    // Rebuilt as the user types: the field keeps its focus.
    const bool hadFocus = m_search->hasFocus();
    // The screen holds the field until this build places it. It is hidden first because the
    // loading and error branches return without placing it.
    m_searchBox->setParent(this);
    m_searchBox->hide();
    if (!m_contacts) {
        if (m_loadError)
            column->addWidget(new ErrorStateView(*m_loadError, [this] {
                runDetached(load(), QStringLiteral("groups"), QStringLiteral("contacts failed"));
            }));
        else
            column->addWidget(new LoadingState(QStringLiteral("Loading contacts…")));
        return;
    }
    column->addWidget(m_searchBox);
    m_searchBox->show();
    if (hadFocus)
        m_search->setFocus();
    m_spinner->setVisible(m_searching);
    // Room for the spinner, 16 wide plus its right margin of 10, so that long text does not run
    // under it.
    m_search->setTextMargins(0, 0, m_searching ? 26 : 0, 0);
    if (m_actionError) {
        QLabel *error = mutedWords(*m_actionError);
        error->setObjectName(QStringLiteral("add-members-error"));
        error->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: %1; font-size: 14px;").arg(colors().danger.name())));
        error->setContentsMargins(16, 0, 16, 0);
        column->addWidget(error);
    }
    if (m_found)
        column->addWidget(personRow(*m_found, GroupRules::shownName(*m_found)));
    const QList<Contact> shown = listed();
    for (const Contact &c : shown)
        column->addWidget(personRow(c.user, contactName(c)));
    // Held back while a lookup is pending, or "Nobody matches" would show before the answer is in.
    if (!m_found && shown.isEmpty() && !m_searching) {
        QLabel *hint = mutedWords(filterQuery(m_search->text()).isEmpty()
                                      ? QStringLiteral("Everyone in your contacts is already here. Type an "
                                                       "@username to add anybody else.")
                                      : QStringLiteral("Nobody matches. Type their full @username."));
        hint->setObjectName(QStringLiteral("add-members-hint"));
        hint->setAlignment(Qt::AlignCenter);
        hint->setContentsMargins(24, 24, 24, 24);
        column->addWidget(hint);
    }
}
