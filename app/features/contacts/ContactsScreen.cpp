/*
 * Shows the user's contacts and suggestions, or a state in their place while syncing, loading,
 * failed or empty. The coroutines load() and sync() change the shared flags and lists, then call
 * refresh(), which picks the one body to show and feeds the model. Clicks, keys and menu requests
 * on the list meet in activate(), which opens a chat, opens the edit form or copies an invite.
 * Work is started detached, and waits are wrapped in whileAlive so that a coroutine doesn't go on
 * to use a screen that has been destroyed.
 */
#include "features/contacts/ContactsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/calllog/CallLogScreen.h"
#include "features/contacts/EditContactScreen.h"
#include "features/contacts/PhoneContactsSync.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "features/newchat/PeopleRowDelegate.h"
#include "models/ContactsModel.h"
#include "services/people/PeopleService.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ContactsParts {

// The centred panel shown while there is nobody at all.
QWidget *invitePanel(const std::function<void()> &sync)
{
    const AppColors &c = colors();
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("contacts-find-panel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);
    auto *icon = new QLabel(panel);
    icon->setPixmap(Icons::pixmap(QStringLiteral("person"), 48, c.textMuted, panel->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    // Adds one centred, wrapping line to the column. It captures the locals by reference, so it
    // must not outlive this function.
    auto text = [&](const QString &shown, int size, int weight, const QColor &color) {
        auto *label = new QLabel(shown, panel);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter);
        label->setFont(AppTheme::font(size, weight));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        column->addWidget(label);
    };
    text(QStringLiteral("Find people you already know"), 18, QFont::DemiBold, c.text);
    text(QStringLiteral("The numbers and names of your contacts are checked only to see which of them are on "
                        "Kestrano."),
         14, QFont::Normal, c.textMuted);
    auto *button = new QPushButton(QStringLiteral("Sync contacts"), panel);
    button->setObjectName(QStringLiteral("contacts-sync-button"));
    button->setIcon(Icons::icon(QStringLiteral("sync"), Qt::white, 18));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                       " padding: 8px 20px; font-weight: 600; }")
            .arg(c.accent.name()));
    // The connection keeps its own copy of the callback, so the reference passed in may end with
    // the caller's expression.
    QObject::connect(button, &QPushButton::clicked, panel, sync);
    column->addWidget(button, 0, Qt::AlignHCenter);
    // Stretch 1 above against 2 here puts the content above the middle: of 300 px to spare, 100 go
    // above and 200 below.
    column->addStretch(2);
    return panel;
}

} // namespace ContactsParts

ContactsScreen::ContactsScreen(QWidget *parent) : HomePage(QStringLiteral("Contacts"), parent)
{
    setObjectName(QStringLiteral("contacts-screen"));
    QToolButton *calls = iconButton(QStringLiteral("phone"), QStringLiteral("Recent calls"),
                                    QStringLiteral("contacts-recent-calls"), this);
    connect(calls, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(new CallLogScreen());
    });
    addAction(calls);
    m_sort = iconButton(QStringLiteral("sort-alpha"), QStringLiteral("Sorted by name"),
                        QStringLiteral("contacts-sort"), this);
    connect(m_sort, &QToolButton::clicked, this, [this] {
        // The icon and the tip name the order now in force, not the one the next click would
        // bring. refresh() hands the flag to the model, so the order changes without asking the
        // server again.
        m_byLastSeen = !m_byLastSeen;
        const QString tip =
            m_byLastSeen ? QStringLiteral("Sorted by last seen") : QStringLiteral("Sorted by name");
        m_sort->setIcon(Icons::icon(m_byLastSeen ? QStringLiteral("clock") : QStringLiteral("sort-alpha"),
                                    colors().textMuted));
        m_sort->setToolTip(tip);
        m_sort->setAccessibleName(tip);
        refresh();
    });
    addAction(m_sort);
    m_syncButton = iconButton(QStringLiteral("sync"), QStringLiteral("Sync contacts"),
                              QStringLiteral("contacts-sync"), this);
    connect(m_syncButton, &QToolButton::clicked, this,
            [this] { runDetached(sync(), QStringLiteral("contacts"), QStringLiteral("sync failed")); });
    addAction(m_syncButton);
    addAction(RefreshAction::install(this, this, QStringLiteral("contacts-refresh"), [this] {
        runDetached(load(), QStringLiteral("contacts"), QStringLiteral("load failed"));
    }));

    m_stack = new StateStack(this);
    m_listPage = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);
    m_search = new QLineEdit(m_listPage);
    m_search->setObjectName(QStringLiteral("contacts-search"));
    m_search->setAccessibleName(QStringLiteral("Search contacts"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->addAction(Icons::icon(QStringLiteral("search"), colors().textMuted, 18),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { margin: 0 12px; padding: 6px; border-radius: 10px; background: %1;"
                       " border: none; color: %2; }")
            .arg(colors().surface.name(), colors().text.name()));
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    m_model = new ContactsModel(this);
    m_view = new ChatListView(m_listPage);
    m_view->setObjectName(QStringLiteral("contacts-list"));
    m_view->setAccessibleName(QStringLiteral("Contacts"));
    // Rows may differ in height; with uniform sizes the view would apply the first row's height to
    // the whole list.
    m_view->setUniformItemSizes(false);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new PeopleRowDelegate(m_view));
    // Mouse events of a scroll area arrive at its viewport, so the filter sits there and not on
    // the view.
    m_view->viewport()->installEventFilter(this);
    column->addWidget(m_view, 1);
    m_stack->addWidget(m_listPage);
    setBody(m_stack);
    connect(m_search, &QLineEdit::textChanged, this, &ContactsScreen::refresh);
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        // Given in viewport coordinates, the same as the press position noted by eventFilter.
        const QRect row = m_view->visualRect(index);
        // A null position means that no press was noted, as when the row is opened by key; that
        // counts as opening the row itself.
        const bool onTrailing =
            !m_pressAt.isNull() && PeopleRowDelegate::trailingRect(row).contains(m_pressAt);
        // Used once: a later opening by key must not be judged by this old click.
        m_pressAt = {};
        activate(index.row(), onTrailing);
    });
    // The menu key or a right-click edits.
    connect(m_view, &ChatListView::rowMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &) { activate(index.row(), true); });
    // Has to come after the sync button, the search field, the model and the stack are made, since
    // it uses them.
    refresh();
    // Waits for the event loop, so that the code creating the screen can finish placing it before
    // load() looks for its AppScope. With this as context, the call is dropped if the screen is
    // deleted first.
    QTimer::singleShot(
        0, this, [this] { runDetached(load(), QStringLiteral("contacts"), QStringLiteral("load failed")); });
}

// Builds a new state widget on each call. For the list the state stays null, and the stack is
// given the list page, which is kept for the life of the screen together with its search text.
void ContactsScreen::showBody(Body body)
{
    m_bodyKind = body;
    QWidget *state = nullptr;
    switch (body) {
    case Body::Syncing:
        state = new LoadingState(QStringLiteral("Matching your contacts…"));
        break;
    case Body::Loading:
        state = new LoadingState(QStringLiteral("Loading contacts…"));
        break;
    case Body::Error:
        state = new ErrorStateView(m_error.value_or(QString()), [this] {
            runDetached(load(), QStringLiteral("contacts"), QStringLiteral("load failed"));
        });
        break;
    case Body::Invite:
        state = ContactsParts::invitePanel(
            [this] { runDetached(sync(), QStringLiteral("contacts"), QStringLiteral("sync failed")); });
        break;
    case Body::List:
        break;
    }
    m_stack->showState(state, m_listPage);
}

// The order of the checks is the priority. A running sync hides everything else, and an error
// hides contacts left from an earlier load, which remain stored but are not shown until a load
// succeeds.
void ContactsScreen::refresh()
{
    m_syncButton->setEnabled(!m_syncing);
    if (m_syncing)
        return showBody(Body::Syncing);
    if (m_loading)
        return showBody(Body::Loading);
    if (m_error)
        return showBody(Body::Error);
    // Looks at the full lists and not at the search result: a search that matches nobody stays on
    // the list page, where the field can be cleared.
    if (m_contacts.isEmpty() && m_suggestions.isEmpty())
        return showBody(Body::Invite);
    m_model->setRows(m_contacts, m_suggestions, m_search->text(), m_byLastSeen);
    // This runs for each letter typed in the search field, so a list page already in place is left
    // alone and just its rows change.
    if (m_bodyKind != Body::List)
        showBody(Body::List);
}

// Doesn't raise m_loading itself, so a reload over a visible list leaves it in place until the
// answers are in. Without a people service it returns with the state unchanged.
QCoro::Task<> ContactsScreen::load()
{
    AppScope *scope = AppScope::of(this);
    // Guarded, because the scope's service is not owned by this screen.
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    try {
        // Both at once.
        auto contacts = people->listContacts();
        auto suggestions = people->contactSuggestions();
        // QCoro tasks begin when they are called, so both requests are already under way and the
        // total wait is about that of the slower one.
        QList<Contact> loaded = co_await whileAlive(this, std::move(contacts));
        QList<PublicUser> suggested = co_await whileAlive(this, std::move(suggestions));
        // The members are set only after both answers have arrived. If the suggestions fail, the
        // new contacts are dropped too and the two lists stay from the same load.
        m_contacts = std::move(loaded);
        m_suggestions = std::move(suggested);
        m_error.reset();
    } catch (const OwnerGone &) {
        // The screen no longer exists, so this must not reach the member writes below.
        throw;
    } catch (...) {
        m_error = ServerFailure::messageOf(std::current_exception())
                      .value_or(QStringLiteral("Couldn't load your contacts."));
    }
    m_loading = false;
    refresh();
}

QCoro::Task<> ContactsScreen::sync()
{
    // The button is disabled during a sync, but the invite panel starts one as well; this check
    // keeps a second run from overlapping the first.
    if (m_syncing)
        co_return;
    m_syncing = true;
    refresh();
    const bool matched = co_await whileAlive(this, PhoneContactsSync::syncPhoneContacts(this));
    m_syncing = false;
    // Brings back the body from before the sync, so an existing list is visible again while the
    // reload below runs.
    refresh();
    if (matched)
        co_await load();
}

QCoro::Task<> ContactsScreen::openChat(PublicUser user)
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    // Taken before the wait, since the window can't be asked for through a screen that may be gone
    // by then. The pointer turns null if the window goes as well.
    QPointer<QWidget> host = window();
    if (!people)
        co_return;
    try {
        const Chat chat = co_await whileAlive(this, people->createDirectChat(user.id));
        PopupRouting::openChatFromPopup(this, chat->id);
    } catch (...) {
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        if (host)
            showSnackBar(host, told, 4000);
    }
}

// Contains no wait, so it runs to its end as soon as it is called; the result comes later through
// the form's signal.
QCoro::Task<> ContactsScreen::edit(PublicUser user, std::optional<Contact> contact)
{
    // Checked before the form is made, so that no form is left without an owner.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *form = new EditContactScreen(user, std::move(contact));
    QPointer<ContactsScreen> self(this);
    connect(form, &EditContactScreen::finished, this, [self](bool changed) {
        // Closing the form without a change costs no request.
        if (changed && self)
            runDetached(self->load(), QStringLiteral("contacts"), QStringLiteral("load failed"));
    });
    navigator->push(form);
}

// A trailing press matters for people only: it opens the edit form, while one elsewhere on the row
// opens the chat. Action rows ignore it, and other kinds do nothing.
void ContactsScreen::activate(int row, bool trailing)
{
    // Also stops the -1 that an invalid index gives as its row.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, so the user and contact stay valid even if the model's rows are replaced meanwhile.
    const PeopleListModel::Row item = m_model->rowAt(row);
    switch (item.kind) {
    case PeopleListModel::Kind::Action:
        PhoneContactsSync::copyInvite(this);
        break;
    case PeopleListModel::Kind::Person:
        if (trailing)
            runDetached(edit(item.user, item.contact), QStringLiteral("contacts"),
                        QStringLiteral("edit failed"));
        else
            runDetached(openChat(item.user), QStringLiteral("contacts"), QStringLiteral("open chat failed"));
        break;
    default:
        break;
    }
}

bool ContactsScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Where the row was pressed tells the edit mark from the row.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress)
        m_pressAt = static_cast<QMouseEvent *>(event)->position().toPoint();
    // The press is noted and not consumed, so the view still gets it and can open the row.
    return HomePage::eventFilter(watched, event);
}
