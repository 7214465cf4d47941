/*
 * Brings together an index of chats and contacts held in memory, the answers of the server and the
 * stored recent searches. Input and finished requests change fields such as the scope, results,
 * error and loading flag, then call refresh(), which reads them together and lets showBody() put
 * one body on the stack. Requests are numbered by m_generation, and an answer counts only while
 * its number is the current one. Most work runs as detached coroutines, so the screen may be gone
 * when one of them resumes.
 */
#include "features/search/SearchScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/ChatRowStories.h"
#include "features/links/JoinChatSheet.h"
#include "features/search/DownloadsList.h"
#include "features/search/SearchResultDelegate.h"
#include "features/search/SearchScopeTabs.h"
#include "features/search/SearchStartPage.h"
#include "models/SearchResultsModel.h"
#include "services/chats/ChatList.h"
#include "services/chats/ChatsStore.h"
#include "services/media/DownloadsStore.h"
#include "services/people/PeopleService.h"
#include "services/search/SearchService.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PaneScopes.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace SearchScreenParts {

// One source shared by all screens. Being a static inside the function, it is built on first use,
// and it starts empty, which downloadsStore() takes to mean the account's own list.
std::function<DownloadsStore *()> &downloadsSource()
{
    static std::function<DownloadsStore *()> source;
    return source;
}

// An empty name counts as a missing one: a user with display name "" and username "ann" is titled
// "ann". The result is therefore never empty.
QString personTitle(const PublicUser &user)
{
    if (user.displayName && !user.displayName->isEmpty())
        return *user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return QStringLiteral("Unnamed account");
}

RecentSearch userEntry(const PublicUser &user)
{
    // The id is the user's, not that of a chat, so openRecent() has to go through
    // openDirectChatWith() for such an entry. The last field is the member count, 0 for a person.
    return {QStringLiteral("user"), user.id, personTitle(user), user.avatarUrl, std::nullopt, 0};
}

RecentSearch chatEntry(const Chat &chat)
{
    return {chat->type,
            chat->id,
            chat.title(),
            chat.displayAvatarUrl(),
            chat->more().description,
            chat->memberCount.value_or(0)};
}

} // namespace SearchScreenParts

// The order matters: buildHeader() creates m_field, and the view, model and pages must exist
// before the connections and the first refresh(), which use them without null checks.
SearchScreen::SearchScreen(std::function<void()> close, QWidget *parent)
    : HomePage(QStringLiteral("Search"), parent), m_close(std::move(close))
{
    setObjectName(QStringLiteral("search-screen"));
    buildHeader();
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new SearchScopeTabs(body);
    column->addWidget(m_tabs);
    m_stack = new StateStack(body);
    column->addWidget(m_stack, 1);
    m_start = new SearchStartPage(m_stack);
    m_stack->addWidget(m_start);
    m_model = new SearchResultsModel(this);
    m_view = new ChatListView(m_stack);
    m_view->setObjectName(QStringLiteral("search-results"));
    m_view->setAccessibleName(QStringLiteral("Search results"));
    m_view->setUniformItemSizes(false); // headers, rows and hits differ in height
    m_view->setModel(m_model);
    auto *delegate = new SearchResultDelegate(m_view);
    m_view->setItemDelegate(delegate);
    followChatRows(delegate->chatRows());
    m_stack->addWidget(m_view);
    m_downloads = new DownloadsList(downloadsStore(), m_stack);
    m_stack->addWidget(m_downloads);
    setBody(body);

    m_debounce = new QTimer(this);
    // Each edit stops and restarts the timer, so only a pause sends a request: edits at 0, 200 and
    // 400 ms lead to one search, at 700 ms.
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    connect(m_debounce, &QTimer::timeout, this,
            [this] { runDetached(search(), QStringLiteral("search"), QStringLiteral("search failed")); });
    // textEdited tells only of edits by the user, not of clear() or setText(); code that changes
    // the field itself has to call onQueryChanged().
    connect(m_field, &QLineEdit::textEdited, this, &SearchScreen::onQueryChanged);
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { runDetached(search(), QStringLiteral("search"), QStringLiteral("search failed")); });
    connect(m_tabs, &SearchScopeTabs::tabPressed, this, &SearchScreen::selectTab);
    connect(m_view, &ChatListView::rowOpened, this,
            [this](const QModelIndex &index) { activate(index.row()); });
    connect(m_start, &SearchStartPage::personOpened, this, &SearchScreen::pushThread);
    connect(m_start, &SearchStartPage::recentOpened, this, &SearchScreen::openRecent);
    connect(m_start, &SearchStartPage::recentRemoved, this, [this](const QString &id) {
        runDetached(changeRecents([id](QString account) { return RecentSearches::remove(account, id); }),
                    QStringLiteral("search"), QStringLiteral("forget failed"));
    });
    connect(m_start, &SearchStartPage::clearRequested, this, [this] {
        runDetached(changeRecents([](QString account) { return RecentSearches::clear(account); }),
                    QStringLiteral("search"), QStringLiteral("clear failed"));
    });
    AppScope *scope = AppScope::of(this);
    if (ChatsStore *store = scope ? scope->store() : nullptr) {
        // The chats change often: one refresh per turn of the event loop.
        auto *coalesce = new QTimer(this);
        // Interval 0 fires once the pending events are handled. Starting a timer that already runs
        // only restarts it, so fifty row signals in one burst still give a single refresh().
        coalesce->setSingleShot(true);
        coalesce->setInterval(0);
        connect(coalesce, &QTimer::timeout, this, &SearchScreen::refresh);
        auto dirty = [this, coalesce] {
            m_chatsDirty = true;
            coalesce->start();
        };
        ChatList *list = store->chatList();
        for (auto signal : {&ChatList::rowsInserted, &ChatList::rowsRemoved})
            connect(list, signal, this, dirty);
        connect(list, &ChatList::rowMoved, this, dirty);
        connect(list, &ChatList::rowsChanged, this, dirty);
        connect(list, &ChatList::resetDone, this, dirty);
        connect(store, &ChatsStore::changed, coalesce, [coalesce] { coalesce->start(); });
    }
    refresh();
    // After the first frame: the downloads, the recent searches, the contacts.
    QTimer::singleShot(0, this, [this] {
        if (DownloadsStore *downloads = downloadsStore())
            runDetached(downloads->load(), QStringLiteral("search"), QStringLiteral("downloads failed"));
        runDetached(loadRecents(), QStringLiteral("search"), QStringLiteral("recent searches failed"));
        runDetached(loadContacts(), QStringLiteral("search"), QStringLiteral("contacts failed"));
    });
    // Focused once shown (a widget not yet shown cannot take the focus).
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(); });
}

SearchScreen::~SearchScreen() = default;

DownloadsStore *SearchScreen::downloadsStore()
{
    // The account's own list, unless a source was set in its place.
    if (SearchScreenParts::downloadsSource())
        return SearchScreenParts::downloadsSource()();
    AppScope *scope = AppScope::of(this);
    return scope ? scope->downloads() : nullptr;
}

void SearchScreen::setDownloadsSource(std::function<DownloadsStore *()> source)
{
    SearchScreenParts::downloadsSource() = std::move(source);
}

void SearchScreen::buildHeader()
{
    const AppColors &c = colors();
    if (m_close) {
        QToolButton *back = backButton();
        back->setObjectName(QStringLiteral("close-search"));
        back->setToolTip(QStringLiteral("Close search"));
        back->setAccessibleName(QStringLiteral("Close search"));
        connect(back, &QToolButton::clicked, this, [this] {
            if (m_close)
                m_close();
        });
    }
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("search-field"));
    m_field->setAccessibleName(QStringLiteral("Search"));
    m_field->setPlaceholderText(QStringLiteral("Search"));
    m_field->setFont(AppTheme::font(15));
    m_field->addAction(Icons::icon(QStringLiteral("search"), c.textMuted, 18), QLineEdit::LeadingPosition);
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; background: transparent; color: %1; }").arg(c.text.name()));
    row->addWidget(m_field, 1);
    m_clear =
        iconButton(QStringLiteral("close"), QStringLiteral("Clear"), QStringLiteral("clear-search"), box);
    m_clear->setVisible(false);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // clear() emits no textEdited, so onQueryChanged() is called by hand; it drops the
        // results, makes a running request's answer void and hides this button.
        m_field->clear();
        onQueryChanged();
        m_field->setFocus();
    });
    row->addWidget(m_clear);
    setTitleWidget(box);
}

// Gives nothing while no account is known, and treats an empty id the same way. changeRecents()
// and loadRecents() then do nothing, so no recent searches are kept under an empty account.
std::optional<QString> SearchScreen::myId() const
{
    AppScope *scope = AppScope::of(const_cast<SearchScreen *>(this));
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store || !store->me())
        return std::nullopt;
    const QString id = store->me()->value(QLatin1String("id")).toString();
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

std::optional<Chat> SearchScreen::chatById(const QString &id) const
{
    AppScope *scope = AppScope::of(const_cast<SearchScreen *>(this));
    ChatsStore *store = scope ? scope->store() : nullptr;
    return store ? store->chatById(id) : std::nullopt;
}

void SearchScreen::onQueryChanged()
{
    m_debounce->stop();
    // The trimmed text decides whether there is a query, the raw text whether there is something
    // to clear: three blanks show the start page and the Clear button.
    const bool empty = m_field->text().trimmed().isEmpty();
    m_clear->setVisible(!m_field->text().isEmpty());
    m_downloadsTab = false;
    m_tabs->setSelected(int(SearchScopeTabs::scopeKeys().indexOf(m_scope)));
    m_results.reset();
    m_error.reset();
    // Set already during the pause before the request, so that a query without local hits shows
    // "Searching…" rather than "No matches found."
    m_loading = !empty;
    // An empty field starts no new search, so the number is raised here; a request still running
    // then finds another number and drops its answer.
    if (empty)
        ++m_generation;
    else
        m_debounce->start();
    refresh();
}

QCoro::Task<> SearchScreen::search()
{
    m_debounce->stop();
    const QString q = m_field->text().trimmed();
    if (q.isEmpty())
        co_return;
    const int n = ++m_generation;
    m_loading = true;
    m_error.reset();
    refresh();
    AppScope *scope = AppScope::of(this);
    QPointer<SearchService> service = scope ? scope->search() : nullptr;
    // The screen can be destroyed during the wait. Until self is checked, the code after it writes
    // only to answer and failure, which live in the coroutine and not in the screen.
    QPointer<SearchScreen> self(this);
    std::optional<SearchResults> answer;
    std::optional<QString> failure;
    try {
        if (!service)
            throw std::runtime_error("no search service");
        answer = co_await service->search(q, kLimit, m_scope);
    } catch (...) {
        failure = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't search. Check your connection."));
    }
    // self is tested first, as m_generation belongs to the screen. If "ca" took number 4 and "cat"
    // then took 5, the late answer to "ca" sees 4 != 5 and leaves without touching m_loading,
    // which now speaks for "cat".
    if (!self || n != m_generation)
        co_return;
    if (answer)
        m_results = std::move(answer);
    m_error = failure;
    m_loading = false;
    refresh();
}

// The local hits follow the new scope at once through refresh(); the server is then asked again,
// also when the selected tab is pressed once more. Downloads leaves m_scope as it is, so that
// typing can return to the former scope.
void SearchScreen::selectTab(int index)
{
    if (index == SearchScopeTabs::kDownloads) {
        m_downloadsTab = true;
        m_tabs->setSelected(index);
        refresh();
        return;
    }
    m_downloadsTab = false;
    m_scope = SearchScopeTabs::scopeKeys().value(index, QStringLiteral("all"));
    m_tabs->setSelected(index);
    refresh();
    if (!m_field->text().trimmed().isEmpty())
        runDetached(search(), QStringLiteral("search"), QStringLiteral("search failed"));
}

void SearchScreen::showBody(Body body)
{
    m_bodyKind = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Start:
        m_stack->setCurrentWidget(m_start);
        break;
    case Body::Results:
        m_stack->setCurrentWidget(m_view);
        break;
    case Body::Downloads:
        m_stack->setCurrentWidget(m_downloads);
        break;
    case Body::Empty:
        state = new EmptyStateView(QStringLiteral("No matches found."));
        break;
    case Body::Loading:
        state = new LoadingState(QStringLiteral("Searching…"));
        break;
    case Body::Error:
        state = new ErrorStateView(m_error.value_or(QString()), [this] {
            runDetached(search(), QStringLiteral("search"), QStringLiteral("search failed"));
        });
        break;
    }
    m_stack->showState(state);
}

// The single place where the fields become a page. Downloads is tested before the empty query,
// because that tab has a list to show without one.
void SearchScreen::refresh()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    // Without a store the flag stays set, so the first refresh() that finds one still fills the
    // index.
    if (m_chatsDirty && store) {
        m_index.setChats(store->chats());
        m_chatsDirty = false;
    }
    const QString q = m_field->text().trimmed();
    if (m_downloadsTab) {
        m_downloads->setQuery(m_field->text());
        showBody(Body::Downloads);
        return;
    }
    if (q.isEmpty()) {
        m_start->show(store ? store->chats() : QList<Chat>{}, m_recents,
                      [this](const QString &id) { return chatById(id); });
        showBody(Body::Start);
        return;
    }
    const LocalSearchIndex::Hits hits = m_index.search(q, LocalSearchIndex::Scope::forKey(m_scope));
    SearchResultsModel::State state;
    state.query = q;
    state.localChats = hits.chats;
    state.contacts = hits.contacts;
    state.results = m_results;
    state.loading = m_loading;
    state.error = m_error;
    state.myId = myId();
    state.chatById = [this](const QString &id) { return chatById(id); };
    m_model->setState(state);
    // Rows win over the other states: a failed request does not hide local hits. With nothing
    // listed, "zz" goes from Loading to Error if the request fails, or to Empty if the server
    // finds nothing either.
    if (!m_model->nothingListed())
        showBody(Body::Results);
    else if (m_error)
        showBody(Body::Error);
    else if (m_loading)
        showBody(Body::Loading);
    else
        showBody(Body::Empty);
}

void SearchScreen::followChatRows(ChatRowDelegate *rows)
{
    // Local chats are chat rows as the chat list shows them: the chat open
    // in the conversation pane is highlighted, and avatars wear their story
    // rings.
    ChatRowStories::follow(this, rows, m_view, [this](const QModelIndex &index) {
        return index.row() < m_model->rowCount() ? m_model->rowAt(index.row()).chat : std::nullopt;
    });
    ChatPane *pane = ChatPane::maybeOf(this);
    if (!pane)
        return;
    const auto follow = [this, rows, pane] {
        rows->setOpenChatId(pane->openChatId());
        m_view->viewport()->update();
    };
    // Called once by hand, since the signal tells only of later changes of the open chat.
    follow();
    connect(pane, &PaneScope::openChatChanged, this, follow);
}

void SearchScreen::activate(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    using Kind = SearchResultsModel::Kind;
    const SearchResultsModel::Row item = m_model->rowAt(row);
    switch (item.kind) {
    case Kind::LocalChat:
        rememberChat(*item.chat);
        pushThread(item.id);
        break;
    case Kind::Contact:
    case Kind::ServerPerson:
        openUser(*item.user);
        break;
    case Kind::ServerChat:
        openResultChat(*item.chat);
        break;
    case Kind::GlobalError:
        runDetached(search(), QStringLiteral("search"), QStringLiteral("search failed"));
        break;
    case Kind::MessageHit:
        PopupRouting::openChatFromPopup(this, (*item.message)->chatId, (*item.message)->topicId, item.id);
        break;
    default:
        break;
    }
}

void SearchScreen::openUser(const PublicUser &user)
{
    remember(SearchScreenParts::userEntry(user));
    runDetached(openDirectChatWith(user.id), QStringLiteral("search"), QStringLiteral("open chat failed"));
}

// userId is taken by value: the coroutine keeps its own copy across the wait, while a reference
// could outlive the caller's string.
QCoro::Task<> SearchScreen::openDirectChatWith(QString userId)
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    // Taken before the wait, because window() needs this screen, which may be gone when a failure
    // is told.
    QPointer<QWidget> host = window();
    if (!people)
        co_return;
    try {
        const Chat chat = co_await whileAlive(this, people->createDirectChat(userId));
        pushThread(chat->id);
    } catch (...) {
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        if (host)
            showSnackBar(host, told, 4000);
    }
}

void SearchScreen::pushThread(const QString &chatId)
{
    if (ChatPane *pane = ChatPane::maybeOf(this)) {
        pane->show(chatId);
        return;
    }
    PopupRouting::openChatFromPopup(this, chatId);
}

// A server hit without a role of mine is a chat not yet joined, so it leads to the join sheet
// instead of a thread. It is remembered in either case.
void SearchScreen::openResultChat(const Chat &chat)
{
    const RecentSearch entry = SearchScreenParts::chatEntry(chat);
    remember(entry);
    if (!chat->myRole) {
        offerToJoin(entry);
        return;
    }
    AppScope *scope = AppScope::of(this);
    if (ChatsStore *store = scope ? scope->store() : nullptr)
        store->upsertChat(chat);
    pushThread(chat->id);
}

void SearchScreen::offerToJoin(const RecentSearch &entry)
{
    ChatPreview preview;
    preview.chatId = entry.id;
    preview.type = entry.kind;
    preview.title = entry.title;
    preview.description = entry.description;
    preview.avatarUrl = entry.avatarUrl;
    preview.memberCount = entry.memberCount;
    JoinChatSheet::show(this, std::nullopt, preview);
}

// A direct chat is kept as its person, under the peer's user id. Saved messages, service chats and
// direct chats without a peer are opened but leave no recent search.
void SearchScreen::rememberChat(const Chat &chat)
{
    switch (chat.kind()) {
    case ChatKind::Direct:
        if (!chat->isSavedMessages && !chat->isService && chat->peer)
            remember(SearchScreenParts::userEntry(*chat->peer));
        break;
    case ChatKind::Group:
    case ChatKind::Channel:
        remember(SearchScreenParts::chatEntry(chat));
        break;
    default:
        break;
    }
}

void SearchScreen::remember(const RecentSearch &entry)
{
    // The lambda holds a copy of the entry, which changeRecents() keeps until the write has ended;
    // the caller's reference need not last that long.
    runDetached(changeRecents([entry](QString account) { return RecentSearches::add(account, entry); }),
                QStringLiteral("search"), QStringLiteral("remember failed"));
}

// Three ways lead on: a person goes by user id to a direct chat, a chat found in the store goes
// straight to its thread, and a chat the store does not know goes to the join sheet.
void SearchScreen::openRecent(const RecentSearch &entry)
{
    remember(entry);
    if (entry.isUser()) {
        runDetached(openDirectChatWith(entry.id), QStringLiteral("search"),
                    QStringLiteral("open chat failed"));
        return;
    }
    if (chatById(entry.id)) {
        pushThread(entry.id);
        return;
    }
    offerToJoin(entry);
}

// Shared by adding, removing and clearing: change gets the account id and returns the list as it
// then stands, which replaces m_recents. Without an account nothing happens.
QCoro::Task<> SearchScreen::changeRecents(std::function<QCoro::Task<QList<RecentSearch>>(QString)> change)
{
    const std::optional<QString> account = myId();
    if (!account)
        co_return;
    QPointer<QWidget> host = window();
    try {
        m_recents = co_await whileAlive(this, change(*account));
    } catch (const RecentSearchWriteError &) {
        // The list shown stays the stored one; the user learns it was not kept.
        if (host)
            showSnackBar(host, QStringLiteral("Couldn't save your recent searches."), 4000);
        co_return;
    }
    // Recent searches show only on the start page. While a query or the downloads are shown, the
    // new list waits in m_recents for the next refresh().
    if (m_field->text().trimmed().isEmpty() && !m_downloadsTab)
        refresh();
}

QCoro::Task<> SearchScreen::loadRecents()
{
    const std::optional<QString> account = myId();
    if (!account)
        co_return;
    m_recents = co_await whileAlive(this, RecentSearches::load(*account));
    refresh();
}

// Contacts only add to the local hits, so a failure to load them ends quietly; OwnerGone alone is
// passed on.
QCoro::Task<> SearchScreen::loadContacts()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    try {
        m_index.setContacts(co_await whileAlive(this, people->listContacts()));
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        co_return; // searched without contacts
    }
    refresh();
}

void SearchScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_close) {
        m_close();
        event->accept();
        return;
    }
    // A QLineEdit leaves Down unhandled, so the key arrives here from the focused field and moves
    // on to the first row.
    if ((event->key() == Qt::Key_Down) && m_field->hasFocus() && m_bodyKind == Body::Results) {
        m_view->setFocus();
        m_view->setCurrentIndex(m_model->index(0, 0));
        event->accept();
        return;
    }
    HomePage::keyPressEvent(event);
}
