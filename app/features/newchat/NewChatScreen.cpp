/*
 * Offers what to start something new with: fixed actions, the saved contacts and a directory
 * search. Input handlers and coroutines change members such as the query, the contacts, the errors
 * or the running sync, then call refresh(), which rebuilds the rows and works out the state. That
 * goes on to showState(), which swaps the widget under the list, and to fitList(), which measures
 * the new rows. A tapped row comes back through activate(). The service calls are awaited through
 * whileAlive or settleWhileAlive, because the code after them writes to members.
 */
#include "features/newchat/NewChatScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/TimeTexts.h"
#include "features/channels/NewChannelScreen.h"
#include "features/channels/NewGroupScreen.h"
#include "features/contacts/NewContactScreen.h"
#include "features/contacts/PhoneContactsSync.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "features/newchat/PeopleRowDelegate.h"
#include "models/ContactsModel.h"
#include "models/PeopleListModel.h"
#include "services/groups/GroupRules.h"
#include "services/people/PeopleService.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace NewChatRows {

using Row = PeopleListModel::Row;
using Kind = PeopleListModel::Kind;

// The key comes from the user's id, so a person has the same key as a contact and as a search
// result: "u1" gives "person-u1" in both. refresh() relies on this to keep the current row.
Row person(const PublicUser &user, const QString &title, const QString &subtitle)
{
    return PeopleListModel::person(QStringLiteral("person-") + user.id, title, subtitle, user);
}

QString presence(const PublicUser &user)
{
    return lastSeenStatus(user.lastSeenAt, user.isOnline);
}

} // namespace NewChatRows

NewChatScreen::NewChatScreen(QWidget *parent) : HomePage(QStringLiteral("New Message"), parent)
{
    setObjectName(QStringLiteral("new-chat-screen"));
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("new-message-search"));
    m_search->setAccessibleName(QStringLiteral("Search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setFrame(false);
    m_search->setFont(AppTheme::font(16));
    m_search->hide();
    setTitleWidget(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &NewChatScreen::onQuery);
    m_toggle = iconButton(QStringLiteral("search"), QStringLiteral("Search"),
                          QStringLiteral("new-message-search-toggle"), this);
    connect(m_toggle, &QToolButton::clicked, this, &NewChatScreen::toggleSearch);
    addAction(m_toggle);
    // Reloading belongs to the home view; search results have none.
    m_refresh = RefreshAction::install(this, this, QStringLiteral("new-chat-refresh"), [this] {
        if (m_query.isEmpty())
            runDetached(load(), QStringLiteral("new chat"), QStringLiteral("load failed"));
    });
    addAction(m_refresh);
    // setTitleWidget hid the title; it shows while the search is closed.
    if (auto *title = findChild<QWidget *>(QStringLiteral("page-title")))
        title->show();

    // Waits for a pause in typing before the server is asked. onQuery() stops and restarts it, so
    // "an" followed within 300 ms by "ann" sends one request, for "ann"; the query is read when
    // the timer fires.
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(300);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        runDetached(searchPeople(m_query), QStringLiteral("new chat"), QStringLiteral("search failed"));
    });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_model = new PeopleListModel(this);
    m_view = new ChatListView(body);
    m_view->setObjectName(QStringLiteral("new-message-list"));
    m_view->setAccessibleName(QStringLiteral("New Message"));
    m_view->setUniformItemSizes(false);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new PeopleRowDelegate(m_view));
    column->addWidget(m_view, 1);
    m_stateArea = new StateStack(body);
    column->addWidget(m_stateArea, 1);
    setBody(body);
    connect(m_view, &ChatListView::rowOpened, this,
            [this](const QModelIndex &index) { activate(index.row()); });
    // refresh() uses the refresh button, the model, the view and the state area, so it can't run
    // before they exist. With neither contacts nor an error yet, it shows the loading state.
    refresh();
    // The first load waits for the event loop, so the caller can put the screen in place first;
    // load() gives up without a retry when no scope is found.
    QTimer::singleShot(
        0, this, [this] { runDetached(load(), QStringLiteral("new chat"), QStringLiteral("load failed")); });
}

void NewChatScreen::toggleSearch()
{
    m_searchOpen = !m_searchOpen;
    const QString tip = m_searchOpen ? QStringLiteral("Close search") : QStringLiteral("Search");
    m_toggle->setIcon(
        Icons::icon(m_searchOpen ? QStringLiteral("close") : QStringLiteral("search"), colors().textMuted));
    m_toggle->setToolTip(tip);
    m_toggle->setAccessibleName(tip);
    if (auto *title = findChild<QWidget *>(QStringLiteral("page-title")))
        title->setVisible(!m_searchOpen);
    m_search->setVisible(m_searchOpen);
    {
        // Clearing a filled field would emit textChanged and run onQuery(), clearing an empty one
        // would not. With the signal blocked and the call made below, onQuery() runs exactly once
        // in both cases.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    if (m_searchOpen)
        m_search->setFocus();
    onQuery(QString());
}

// Puts a query in force and drops the previous answer and error. Loaded contacts are matched at
// once, the server is asked later by the timer. Text of spaces alone trims to the home view.
void NewChatScreen::onQuery(const QString &text)
{
    m_debounce->stop();
    m_query = text.trimmed();
    m_people.clear();
    m_searchError.reset();
    // Set before the timer starts, so the searching state also covers the 300 ms wait and "No
    // results" doesn't flash up between two letters.
    m_searching = !m_query.isEmpty();
    refresh();
    if (!m_query.isEmpty())
        m_debounce->start();
}

QCoro::Task<> NewChatScreen::searchPeople(QString query)
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    // An answer for a query that is no longer the one in force changes nothing.
    Settled<QList<PublicUser>> answer = co_await settleWhileAlive(this, people->searchPeople(query));
    // Leaving here keeps m_searching as onQuery() set it: with "ann" in force, a late answer for
    // "an" must not end the searching state.
    if (query != m_query)
        co_return;
    if (answer.ok()) {
        m_people = std::move(*answer.value);
    } else {
        m_searchError = ServerFailure::messageOf(answer.error)
                            .value_or(QStringLiteral("Couldn't search. Check your connection."));
    }
    m_searching = false;
    refresh();
}

// Fetches the contacts anew. m_contacts keeps its old value until the answer is in, so a reload
// leaves the listed people on screen. After a failure the old contacts still serve the search,
// while the home view shows the error in their place.
QCoro::Task<> NewChatScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    m_error.reset();
    refresh();
    try {
        m_contacts = co_await whileAlive(this, people->listContacts());
    } catch (const OwnerGone &) {
        // The screen is gone, so this case must come before the general catch, which writes to
        // members.
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't load your contacts."));
    }
    refresh();
}

// A second call during a sync returns at once. m_syncing is cleared before load(), so the sync row
// works again while the contacts reload; without a match nothing is reloaded.
QCoro::Task<> NewChatScreen::sync()
{
    if (m_syncing)
        co_return;
    m_syncing = true;
    refresh();
    const bool matched = co_await whileAlive(this, PhoneContactsSync::syncPhoneContacts(this));
    m_syncing = false;
    refresh();
    if (matched)
        co_await load();
}

void NewChatScreen::newContact()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *form = new NewContactScreen();
    QPointer<NewChatScreen> self(this);
    connect(form, &NewContactScreen::finished, this, [self](bool saved) {
        if (saved && self)
            runDetached(self->load(), QStringLiteral("new chat"), QStringLiteral("load failed"));
    });
    navigator->push(form);
}

// Asks for the direct chat with a user and moves on to it. m_openingId allows one opening at a
// time: refresh() puts the spinner on that person and disables the people rows until it is reset.
// The user is held by value because the rows are replaced during the wait.
QCoro::Task<> NewChatScreen::open(PublicUser user)
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    QPointer<QWidget> host = window();
    if (!people || m_openingId)
        co_return;
    m_openingId = user.id;
    refresh();
    try {
        // The server answers the chat as it stands now, even when a copy is
        // already listed.
        const Chat chat = co_await whileAlive(this, people->createDirectChat(user.id));
        // Reset before the chat opens, because opening may take this screen away; no member is
        // touched after that call.
        m_openingId.reset();
        refresh();
        PopupRouting::openChatFromPopup(this, chat->id, std::nullopt, std::nullopt, true);
        co_return;
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        // A refusal is told; the rows work again after any failure.
        const std::optional<QString> told = ServerFailure::messageOf(std::current_exception());
        if (host && told)
            showSnackBar(host, *told, 4000);
    }
    m_openingId.reset();
    refresh();
}

void NewChatScreen::activate(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because open() and sync() call refresh(), which replaces the model's rows.
    const PeopleListModel::Row item = m_model->rowAt(row);
    if (!item.enabled)
        return;
    if (item.kind == PeopleListModel::Kind::Person) {
        if (!m_openingId)
            runDetached(open(item.user), QStringLiteral("new chat"), QStringLiteral("open chat failed"));
        return;
    }
    const QString &key = item.key;
    if (key == QLatin1String("new-message-group"))
        PopupRouting::openScreen(this, new NewGroupScreen());
    else if (key == QLatin1String("new-message-channel"))
        PopupRouting::openScreen(this, new NewChannelScreen());
    else if (key == QLatin1String("new-message-contact"))
        newContact();
    else if (key == QLatin1String("new-message-sync"))
        runDetached(sync(), QStringLiteral("new chat"), QStringLiteral("sync failed"));
    else if (key == QLatin1String("new-message-invite"))
        PhoneContactsSync::copyInvite(this);
}

// Builds the rows and the state from the members, so it has to be called after a change to them.
// An empty query gives the home view, any other the search view.
void NewChatScreen::refresh()
{
    using namespace NewChatRows;
    QList<Row> rows;
    State state = State::None;
    const QList<Contact> contacts = m_contacts.value_or(QList<Contact>());
    if (m_query.isEmpty()) {
        rows = {
            PeopleListModel::action(QStringLiteral("new-message-group"), QStringLiteral("group"),
                                    QStringLiteral("New Group")),
            PeopleListModel::action(QStringLiteral("new-message-contact"), QStringLiteral("person-add"),
                                    QStringLiteral("New Contact")),
            PeopleListModel::action(QStringLiteral("new-message-sync"), QStringLiteral("sync"),
                                    m_syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync Contacts")),
            PeopleListModel::action(QStringLiteral("new-message-channel"), QStringLiteral("megaphone"),
                                    QStringLiteral("New Channel")),
            PeopleListModel::action(QStringLiteral("new-message-invite"), QStringLiteral("share"),
                                    QStringLiteral("Invite Friends"))};
        // Index 2 is the sync row of the list above; reordering those rows means changing it here.
        rows[2].busy = m_syncing;
        rows[2].enabled = !m_syncing;
        // The order matters: an error wins even over contacts from an earlier load, and "not
        // loaded yet" must be ruled out before the list is called empty.
        if (m_error)
            state = State::Error;
        else if (!m_contacts)
            state = State::Loading;
        else if (contacts.isEmpty())
            state = State::Empty;
        else {
            rows.append(
                PeopleListModel::header(QStringLiteral("new-message-contacts"), QStringLiteral("Contacts")));
            for (const Contact &contact : ContactsModel::sortContacts(contacts, true))
                rows.append(person(contact.user, ContactsModel::shownName(contact), presence(contact.user)));
        }
    } else {
        // Contacts are matched locally, ignoring case, by shown name or username, so they appear
        // before the server answers: "an" finds "Anna" and also the username "ivan".
        const QString needle = m_query.toLower();
        QList<Contact> matched;
        for (const Contact &contact : contacts)
            if (ContactsModel::shownName(contact).toLower().contains(needle) ||
                (contact.user.username && contact.user.username->toLower().contains(needle)))
                matched.append(contact);
        // Matched contacts are left out of the server's results: with contacts u1 and u2 listed
        // and an answer of u2 and u3, the global section holds u3 alone.
        QSet<QString> listed;
        for (const Contact &contact : ContactsModel::sortContacts(matched, true)) {
            listed.insert(contact.user.id);
            rows.append(person(contact.user, ContactsModel::shownName(contact), presence(contact.user)));
        }
        bool global = false;
        for (const PublicUser &user : m_people) {
            if (listed.contains(user.id))
                continue;
            if (!global)
                rows.append(PeopleListModel::header(QStringLiteral("new-message-global"),
                                                    QStringLiteral("Global search")));
            global = true;
            const bool named = user.username && !user.username->isEmpty();
            rows.append(person(user, GroupRules::shownName(user),
                               named ? QStringLiteral("@") + *user.username : presence(user)));
        }
        // Searching is tested first, so "No results" waits until the server has answered and
        // neither source gave a row. Matched contacts stay listed above the searching and error
        // states.
        if (m_searching)
            state = State::Searching;
        else if (m_searchError)
            state = State::SearchError;
        else if (rows.isEmpty())
            state = State::NoResults;
    }
    for (Row &row : rows)
        if (row.kind == Kind::Person) {
            row.busy = m_openingId == row.user.id;
            row.enabled = !m_openingId;
        }
    m_refresh->setVisible(m_query.isEmpty());
    // Read before setRows() replaces the rows. The key is then looked up among the new ones, so
    // the current row follows its person to another position.
    const QString current = m_view->currentIndex().data(PeopleListModel::KeyRole).toString();
    m_model->setRows(std::move(rows));
    if (const int again = m_model->rowOfKey(current); again >= 0)
        m_view->setCurrentIndex(m_model->index(again));
    showState(state);
}

void NewChatScreen::showState(State state)
{
    // Each state is made anew only when it changes (the error texts and the
    // query may change with it).
    m_state = state;
    // A new widget is built on each call, even for an unchanged state, so its text and the sync
    // button follow the present members. Null hides the state area.
    QWidget *view = nullptr;
    const auto retryLoad = [this] {
        runDetached(load(), QStringLiteral("new chat"), QStringLiteral("load failed"));
    };
    switch (state) {
    case State::None:
        break;
    case State::Loading:
        view = new LoadingState(QStringLiteral("Loading contacts…"));
        break;
    case State::Searching:
        view = new LoadingState(QStringLiteral("Searching…"));
        break;
    case State::Error:
        view = new ErrorStateView(m_error.value_or(QString()), retryLoad);
        break;
    case State::SearchError:
        // Retrying through onQuery() clears the error, shows the searching state and sends the
        // request after the usual 300 ms.
        view = new ErrorStateView(m_searchError.value_or(QString()), [this] { onQuery(m_query); });
        break;
    case State::NoResults:
        view = new EmptyStateView(QStringLiteral("No results for “") + m_query + QStringLiteral("”."));
        break;
    case State::Empty: {
        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto *add = new QPushButton(QStringLiteral("New Contact"), buttons);
        add->setObjectName(QStringLiteral("new-message-empty-contact"));
        add->setProperty("kind", QStringLiteral("outlined"));
        connect(add, &QPushButton::clicked, this, &NewChatScreen::newContact);
        auto *syncButton = new QPushButton(QStringLiteral("Sync Contacts"), buttons);
        syncButton->setObjectName(QStringLiteral("new-message-empty-sync"));
        syncButton->setProperty("kind", QStringLiteral("filled"));
        syncButton->setEnabled(!m_syncing);
        connect(syncButton, &QPushButton::clicked, this,
                [this] { runDetached(sync(), QStringLiteral("new chat"), QStringLiteral("sync failed")); });
        row->addStretch(1);
        row->addWidget(add);
        row->addWidget(syncButton);
        row->addStretch(1);
        view = new EmptyStateView(QStringLiteral("No contacts yet — add one or sync your phone's contacts."),
                                  buttons);
        break;
    }
    }
    if (view)
        view->setObjectName(QStringLiteral("new-message-state"));
    m_stateArea->showState(view);
    m_stateArea->setVisible(view != nullptr);
    fitList();
}

// Shares the height between the list and the state area. Without a state the list fills the space;
// with one it is capped at the sum of its rows and the state area gets the rest. While contacts
// load, five action rows of 50 make 250 pixels plus the frame.
void NewChatScreen::fitList()
{
    // Above a state the rows take only their own height.
    auto *column = static_cast<QVBoxLayout *>(m_view->parentWidget()->layout());
    if (m_state == State::None) {
        m_view->setMaximumHeight(QWIDGETSIZE_MAX);
        column->setStretchFactor(m_view, 1);
        return;
    }
    int height = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        height += m_view->sizeHintForRow(row);
    m_view->setMaximumHeight(height + 2 * m_view->frameWidth());
    column->setStretchFactor(m_view, 0);
}
