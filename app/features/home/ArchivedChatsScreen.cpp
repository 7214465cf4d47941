/*
 * Shows the archived chats and lets them be opened, taken out of the archive, muted or marked as
 * read. Loads and changes run as detached coroutines, so they check after a wait that the screen
 * still exists before touching it. m_chats is the shared state: a load replaces it, an unarchive
 * removes from it at once, and showState() then picks what the stack displays. Where the server
 * refuses a change, or after an undo, the list is loaded again so that it follows the server.
 */
#include "features/home/ArchivedChatsScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/home/ChatActions.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/ChatRowImages.h"
#include "features/home/ChatRowStories.h"
#include "features/home/RefreshAction.h"
#include "models/ChatListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/folders/ChatFolders.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"

#include <QtWidgets/QStackedWidget>

ArchivedChatsScreen::ArchivedChatsScreen(QWidget *parent) : HomePage(QStringLiteral("Archived chats"), parent)
{
    setObjectName(QStringLiteral("archived-chats-screen"));
    AppScope *scope = AppScope::of(this);
    // The model gets the address of m_chats, so the list is changed in place and has to live as
    // long as the model.
    m_model = new ChatListModel(&m_chats, scope ? scope->store() : nullptr, this);
    m_model->setPlain(true);
    m_model->setKeyPrefix(QStringLiteral("archived-row-"));
    m_delegate = new ChatRowDelegate(this);
    m_delegate->setCompact(scope && ScreenConfig::compactChatList(scope->settings()));
    ChatRowImages::install(m_delegate, scope ? scope->store() : nullptr);
    m_view = new ChatListView(this);
    m_view->setObjectName(QStringLiteral("archived-list"));
    m_view->setAccessibleName(QStringLiteral("Archived chats"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    ChatRowStories::follow(this, m_delegate, m_view);
    m_stack = new StateStack(this);
    m_stack->addWidget(m_view);
    setBody(m_stack);
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        PopupRouting::openChatFromPopup(this, index.data(ChatListModel::IdRole).toString());
    });
    // The chat is copied out of the index here, because the row may have moved or gone while the
    // action sheet is open.
    auto actions = [this](const QModelIndex &index) {
        runDetached(showActions(index.data(ChatListModel::ChatRole).value<Chat>()), QStringLiteral("archive"),
                    QStringLiteral("actions"));
    };
    // Every row slides from the end to take its chat out of the archive.
    m_delegate->setSwipeAction(QStringLiteral("unarchive"));
    // A row without a chat id has no chat to unarchive, so it does not slide.
    m_view->setSwipeAllowed(
        [](const QModelIndex &index) { return !index.data(ChatListModel::IdRole).toString().isEmpty(); });
    connect(m_view, &ChatListView::rowSwiped, this, [this](const QModelIndex &index) {
        runDetached(unarchive(index.data(ChatListModel::ChatRole).value<Chat>()), QStringLiteral("archive"),
                    QStringLiteral("unarchive failed"));
    });
    connect(m_view, &ChatListView::rowLongPressed, this, actions);
    connect(m_view, &ChatListView::rowMenuRequested, this, actions);
    addAction(RefreshAction::install(this, this, QStringLiteral("archive-refresh"), [this] {
        runDetached(load(), QStringLiteral("archive"), QStringLiteral("load failed"));
    }));
    // Puts up the loading state first, since load() shows nothing until it has an answer.
    showState();
    runDetached(load(), QStringLiteral("archive"), QStringLiteral("load failed"));
}

// The order matters: an error wins over rows that are already loaded, and an empty list counts as
// "Nothing archived" after a first successful load, not before. When no case applies, the state
// stays null and the list is shown. Because m_loaded stays set, a later refresh keeps the old rows
// in view while it waits.
void ArchivedChatsScreen::showState()
{
    QWidget *state = nullptr;
    if (m_error)
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("archive"), QStringLiteral("load failed"));
        });
    else if (!m_loaded)
        state = new LoadingState(QStringLiteral("Loading…"));
    else if (m_chats.isEmpty())
        state = new EmptyStateView(QStringLiteral("Nothing archived. Swipe a chat left to archive it."));
    m_stack->showState(state, m_view);
}

QCoro::Task<> ArchivedChatsScreen::load()
{
    QPointer<ArchivedChatsScreen> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<ChatFolders> folders = scope ? scope->folders() : nullptr;
    if (!folders)
        co_return;
    // Numbers this load so that the latest one wins. If a refresh starts load 2 while load 1 is
    // waiting, the answer to 1 finds m_loads at 2 and is dropped, whether it brought chats or an
    // error.
    const int load = ++m_loads;
    m_error.reset();
    try {
        QList<Chat> chats = co_await folders->archivedChats();
        if (!self || load != m_loads)
            co_return;
        m_chats.assign(chats);
        m_loaded = true;
    } catch (...) {
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        if (!self || load != m_loads)
            co_return;
        m_error = told;
    }
    showState();
}

QCoro::Task<> ArchivedChatsScreen::unarchive(Chat chat)
{
    QPointer<ArchivedChatsScreen> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    // The window is held apart from the screen, so a failure can still be told there after the
    // screen has closed.
    QPointer<QWidget> host = window();
    const QString id = chat->id;
    // The row leaves before the server has answered; a refusal is made good by the load at the
    // end.
    m_chats.remove(id);
    showState();
    if (!store)
        co_return;
    // C++ does not allow co_await inside a catch block, so the handler records the refusal and the
    // reload happens after it.
    bool refused = false;
    try {
        co_await store->updateChatPreferences(id, false);
        if (!self)
            co_return;
        showSnackBar(this, QStringLiteral("Unarchived."), 4000,
                     SnackBarHost::Action{
                         QStringLiteral("Undo"), [self, store, host, id] {
                             // The values are passed as parameters and not captured. Parameters
                             // are copied into the coroutine's own frame, while captures belong to
                             // the lambda object, which is destroyed when the button's callback
                             // returns, possibly in the middle of the wait.
                             auto undo = [](QPointer<ArchivedChatsScreen> self, QPointer<ChatsStore> store,
                                            QPointer<QWidget> host, QString id) -> QCoro::Task<> {
                                 try {
                                     // The snack bar can outlast the store, so the pointer is
                                     // tested again when Undo is pressed.
                                     if (store)
                                         co_await store->updateChatPreferences(id, true);
                                 } catch (...) {
                                     const QString told =
                                         ServerFailure::messageOrRethrow(std::current_exception());
                                     if (host)
                                         showSnackBar(host, told, 4000);
                                 }
                                 // Runs after a failed undo as well: unarchive() took the row out,
                                 // and a fresh load shows whether the chat is in the archive.
                                 if (self)
                                     co_await self->load();
                             };
                             runDetached(undo(self, store, host, id), QStringLiteral("archive"),
                                         QStringLiteral("undo failed"));
                         }});
    } catch (...) {
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        if (host)
            showSnackBar(host, told, 4000);
        refused = true;
    }
    // A refused unarchive brings the chat back from the server.
    if (refused && self)
        co_await self->load();
}

// Offers the actions for one chat and carries out the chosen one. The labels follow the chat as it
// was when the sheet opened.
QCoro::Task<> ArchivedChatsScreen::showActions(Chat chat)
{
    QPointer<ArchivedChatsScreen> self(this);
    QList<SheetDialog::Row> rows{{QStringLiteral("unarchive"), QStringLiteral("Unarchive"),
                                  QStringLiteral("unarchive"), QStringLiteral("archived-action-unarchive")}};
    rows.append({QStringLiteral("mute"), chat->isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute"),
                 chat->isMuted ? QStringLiteral("bell") : QStringLiteral("bell-off"),
                 QStringLiteral("archived-action-mute")});
    // Reading is offered when there is something unread, and not for service chats.
    if (chat->unreadCount > 0 && !chat->isService)
        rows.append({QStringLiteral("read"), QStringLiteral("Mark as read"), QStringLiteral("double-check"),
                     QStringLiteral("archived-action-read")});
    const std::optional<QString> key =
        co_await SheetDialog::ask(this, QString(), rows, QStringLiteral("archived-actions"));
    // Closing the sheet without a choice gives no key, and the screen may have gone while it was
    // open.
    if (!key || !self)
        co_return;
    // Unarchiving goes the same way as a swipe, with the row removed at once and an Undo offered.
    // The other keys go to ChatActions, and the list is loaded afterwards to show their effect.
    if (*key == QLatin1String("unarchive")) {
        co_await unarchive(chat);
        co_return;
    }
    co_await ChatActions::applyChatAction(this, chat, *key);
    if (self)
        co_await self->load();
}
