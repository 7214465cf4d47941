/*
 * Builds the home chat list: a top bar, folder chips, rows for message requests and archived
 * chats, and the filtered list of chats. Store and settings changes run refresh(), which redraws
 * the bars first and then picks the body page; row changes in the filter touch the body alone.
 * Folders and archived chats come from the folder service through detached coroutines, which write
 * their fields and refresh once the answer is in. Selected chat ids live in m_selection, and a
 * change to them goes through refreshSelectionBar(), which swaps the normal bar for the selection
 * bar. Screens opened from here reload what they may have changed when they are destroyed.
 */
#include "features/home/ChatListScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/channels/TopicsScreen.h"
#include "features/home/ArchivedChatsRow.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/ChatActions.h"
#include "features/home/ChatFoldersScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/ChatRowImages.h"
#include "features/home/ChatRowStories.h"
#include "features/home/FolderTabs.h"
#include "features/home/HomeDrawer.h"
#include "features/home/HomePage.h"
#include "features/home/HomeSignals.h"
#include "features/home/RefreshAction.h"
#include "features/newchat/NewChatScreen.h"
#include "features/requests/MessageRequestsRow.h"
#include "features/requests/MessageRequestsScreen.h"
#include "features/search/SearchScreen.h"
#include "models/ChatListFilter.h"
#include "models/ChatListModel.h"
#include "models/SecretChatListModel.h"
#include "services/chats/ChatsStore.h"
#include "services/folders/ChatFolders.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ChatListScreenParts {

// Makes a small round-ended counter that sits on top of another widget. It starts hidden and
// without text, so the caller sets the text, the size and the visibility.
QLabel *countBadge(QWidget *parent, const QString &objectName)
{
    auto *badge = new QLabel(parent);
    badge->setObjectName(objectName);
    badge->setAlignment(Qt::AlignCenter);
    // Clicks pass through to the widget below, so pressing the badge on the menu button still
    // opens the menu.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setStyleSheet(
        AppTheme::scaled(QStringLiteral("background: %1; color: white; border-radius: 9px; padding: 0 5px;"
                                        " font-size: 11px; font-weight: 600;")
                             .arg(colors().accent.name())));
    badge->setFixedHeight(18);
    badge->hide();
    return badge;
}

// Caps the number so that the badge stays narrow: 999 gives "999", 1000 gives "999+".
QString countText(qint64 count)
{
    return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

// The search field of the bar: a rounded button that opens search.
QPushButton *searchField(QWidget *parent)
{
    auto *field = new QPushButton(QStringLiteral("Search"), parent);
    field->setObjectName(QStringLiteral("desktop-search-field"));
    field->setAccessibleName(QStringLiteral("Search"));
    field->setIconSize(QSize(18, 18));
    field->setFixedHeight(34);
    // The text cursor makes the button look like an input field, though no text can be typed in
    // it.
    field->setCursor(Qt::IBeamCursor);
    // Its fill differs between the themes, so it is restyled on every change.
    const auto restyle = [field] {
        const AppColors &c = colors();
        const bool dark = AppTheme::instance().brightness() == Brightness::Dark;
        field->setIcon(Icons::icon(QStringLiteral("search"), c.textMuted, 18));
        field->setStyleSheet(AppTheme::scaled(
            QStringLiteral("QPushButton { text-align: left; padding-left: 10px; border-radius: 17px;"
                           " border: 1px solid transparent; background: %1; color: %2; font-size: 14px; }"
                           "QPushButton:focus { border-color: %3; }")
                .arg((dark ? c.background : c.surface).name(), c.textMuted.name(), c.accent.name())));
    };
    // The first call styles the button now; the connection repeats it on theme changes. The button
    // is the connection's context, so the lambda and the pointer it captured are dropped along
    // with it.
    restyle();
    QObject::connect(&AppTheme::instance(), &AppTheme::changed, field, restyle);
    return field;
}

} // namespace ChatListScreenParts

// Builds every widget before the first refresh, because refresh() reaches into the bar, the chips,
// both extra rows, the delegate and the view without null checks. A kind limits the list to one
// sort of chat, such as "group" or "channel"; without one the screen shows all chats and also
// offers requests and the archive. Folders passed in let the chips appear before the first load
// ends.
ChatListScreen::ChatListScreen(std::optional<QString> kind, ChatListModel *model, QWidget *parent,
                               QList<Folder> folders)
    : QWidget(parent), m_kind(std::move(kind)), m_model(model), m_folders(std::move(folders))
{
    setObjectName(m_kind ? QStringLiteral("chat-list-screen-") + *m_kind
                         : QStringLiteral("chat-list-screen"));
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildBar();
    layout->addWidget(m_bar);

    // The view reads the filter, not the model, so row indexes handed to the slots below belong to
    // the filter. Chats are therefore read through ChatRole on the index and not by row number
    // from the model.
    m_filter = new ChatListFilter(m_kind, this);
    m_filter->setSourceModel(model);
    m_delegate = new ChatRowDelegate(this);
    ChatRowImages::install(m_delegate, store());
    m_view = new ChatListView(this);
    m_view->setModel(m_filter);
    m_view->setItemDelegate(m_delegate);
    ChatRowStories::follow(this, m_delegate, m_view);
    connect(m_view, &ChatListView::rowOpened, this, &ChatListScreen::openChat);
    // While selecting, a tap toggles a row and a long press does nothing.
    connect(m_view, &ChatListView::rowLongPressed, this, [this](const QModelIndex &index) {
        if (!selecting())
            longPress(index);
    });
    connect(m_view, &ChatListView::rowMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &at) {
                if (selecting())
                    return;
                const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
                runDetached(ChatActions::showChatMenu(this, chat, at), QStringLiteral("chat list"),
                            QStringLiteral("menu"));
            });
    // A row swiped from the end runs the action chosen in the settings.
    m_view->setSwipeAllowed([this](const QModelIndex &index) {
        AppScope *scope = AppScope::of(this);
        const QString action = ScreenConfig::chatListSwipe(scope ? scope->settings() : nullptr);
        if (selecting() || action == QLatin1String("none") ||
            index.data(SecretChatListModel::RowRole).isValid())
            return false;
        const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
        if (chat->id.isEmpty() || (chat->isService && action != QLatin1String("mute")))
            return false;
        m_delegate->setSwipeAction(action);
        return true;
    });
    // The setting is read again here, so the action that runs is the one set when the swipe ends.
    connect(m_view, &ChatListView::rowSwiped, this, [this](const QModelIndex &index) {
        AppScope *scope = AppScope::of(this);
        const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
        if (chat->id.isEmpty())
            return;
        runDetached(ChatActions::applyChatAction(
                        this, chat, ScreenConfig::chatListSwipe(scope ? scope->settings() : nullptr)),
                    QStringLiteral("chat list"), QStringLiteral("swipe action"));
    });
    // Paging: coming near the end of the list asks the model for more rows, provided it says there
    // are some.
    connect(m_view, &ChatListView::nearEnd, this, [this] {
        if (m_model && m_model->canFetchMore({}))
            m_model->fetchMore({});
    });

    m_listPage = new QWidget(this);
    auto *listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_folderTabs = new FolderTabs(m_listPage);
    m_folderTabs->hide();
    connect(m_folderTabs, &FolderTabs::folderSelected, this, &ChatListScreen::selectFolder);
    connect(m_folderTabs, &FolderTabs::manageRequested, this, &ChatListScreen::openFolderSettings);
    connect(m_folderTabs, &FolderTabs::folderMenuRequested, this,
            [this](const Folder &folder, const QPoint &at) {
                runDetached(ChatFoldersScreen::folderMenu(this, folder, at), QStringLiteral("chat list"),
                            QStringLiteral("folder menu"));
            });
    listLayout->addWidget(m_folderTabs);
    m_requestsRow = new MessageRequestsRow(m_listPage);
    connect(m_requestsRow, &QAbstractButton::clicked, this, [this] {
        auto *screen = new MessageRequestsScreen(m_delegate->compact());
        // Requests may have been accepted or declined on that screen, so the count is fetched
        // again when it goes away. This screen is the context, which drops the connection if it is
        // destroyed first.
        connect(screen, &QObject::destroyed, this, [this] {
            if (ChatsStore *s = store())
                runDetached(s->refreshMessageRequests(), QStringLiteral("chat list"),
                            QStringLiteral("request count failed"));
        });
        PopupRouting::openScreen(this, screen);
    });
    listLayout->addWidget(m_requestsRow);
    m_archiveRow = new ArchivedChatsRow(m_listPage);
    m_archiveRow->hide();
    connect(m_archiveRow, &ArchivedChatsRow::clicked, this, &ChatListScreen::openArchive);
    listLayout->addWidget(m_archiveRow);
    listLayout->addWidget(m_view, 1);

    m_body = new QStackedWidget(this);
    m_body->addWidget(m_listPage);
    layout->addWidget(m_body, 1);
    // Focus given to the screen lands on the list. Keys the list ignores then travel up to
    // keyPressEvent() here, which is how Escape reaches the selection.
    setFocusProxy(m_view);

    if (ChatsStore *s = store())
        connect(s, &ChatsStore::changed, this, &ChatListScreen::onStore);
    if (AppScope *scope = AppScope::of(this))
        ScreenConfig::onChanged(scope->settings(), this, [this] { refresh(); });
    connect(&HomeSignals::instance(), &HomeSignals::foldersChangedSignal, this, [this] {
        runDetached(loadFolders(), QStringLiteral("chat list"), QStringLiteral("folders failed"));
    });
    // The filter can gain or lose rows without a store signal, for example when a folder is
    // chosen, and the body must then switch between the list and its empty text.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &ChatListScreen::refreshBody);
    connect(m_filter, &QAbstractItemModel::rowsRemoved, this, &ChatListScreen::refreshBody);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &ChatListScreen::refreshBody);
    // Started after the widgets exist, since its end runs selectFolder() and with it a full
    // refresh.
    runDetached(loadFolders(), QStringLiteral("chat list"), QStringLiteral("folders failed"));
    // Draws the first state and, on the list without a kind, starts the first load of the archive.
    onStore();
}

// The callback registered by openDrawer() lives in a shared object that outlasts this screen, so
// it is cleared if the drawer is still open.
ChatListScreen::~ChatListScreen()
{
    if (m_drawer)
        HomeSignals::instance().setOpenHomeMenu({});
}

HomeDrawer *ChatListScreen::drawer() const
{
    return m_drawer;
}

// Answers null when there is no scope around this widget, so callers check the result before using
// it. The const_cast is there because the lookup takes a non-const widget.
ChatsStore *ChatListScreen::store() const
{
    AppScope *scope = AppScope::of(const_cast<ChatListScreen *>(this));
    return scope ? scope->store() : nullptr;
}

// Lays out the bar shown while nothing is selected. The search field and the network notice have
// the same stretch and take turns in one place: refreshBars() shows one and hides the other.
void ChatListScreen::buildBar()
{
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("chat-list-bar"));
    m_bar->setFixedHeight(52);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(6, 0, 6, 0);
    bar->setSpacing(6);
    m_menu = HomePage::iconButton(QStringLiteral("menu"), QStringLiteral("Menu"),
                                  QStringLiteral("menu-button"), m_bar);
    connect(m_menu, &QToolButton::clicked, this, &ChatListScreen::openDrawer);
    m_menuBadge = ChatListScreenParts::countBadge(m_menu, QStringLiteral("menu-badge"));
    // The badge is in no layout; it is placed by hand over the upper right part of the menu
    // button.
    m_menuBadge->move(22, 2);
    bar->addWidget(m_menu);
    m_searchField = ChatListScreenParts::searchField(m_bar);
    connect(static_cast<QPushButton *>(m_searchField), &QPushButton::clicked, this,
            &ChatListScreen::openSearch);
    bar->addWidget(m_searchField, 1);
    m_waiting = new QWidget(m_bar);
    m_waiting->setObjectName(QStringLiteral("waiting-for-network"));
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(4, 0, 0, 0);
    waiting->setSpacing(8);
    auto *spinner = new ProgressIndicator(m_waiting);
    spinner->setObjectName(QStringLiteral("waiting-for-network-spinner"));
    spinner->setState({ProgressIndicator::State::Kind::Spinner, std::nullopt});
    spinner->setFixedSize(16, 16);
    waiting->addWidget(spinner);
    auto *waitingText = new QLabel(QStringLiteral("Waiting for network…"), m_waiting);
    waitingText->setFont(AppTheme::font(15, QFont::DemiBold));
    waiting->addWidget(waitingText, 1);
    m_waiting->hide();
    bar->addWidget(m_waiting, 1);
    bar->addWidget(RefreshAction::install(this, m_bar, QStringLiteral("chat-list-refresh"), [this] {
        if (ChatsStore *s = store())
            runDetached(s->refreshChats(), QStringLiteral("chat list"), QStringLiteral("refresh failed"));
    }));
    auto *newChat = HomePage::iconButton(QStringLiteral("pencil"), QStringLiteral("New chat"),
                                         QStringLiteral("new-chat-button"), m_bar);
    connect(newChat, &QToolButton::clicked, this,
            [this] { PopupRouting::openScreen(this, new NewChatScreen()); });
    bar->addWidget(newChat);
}

// Makes the bar that replaces the normal one while chats are selected. Called once, by
// refreshSelectionBar() when the first selection starts; the m_selection* and m_sel* pointers used
// there are null until then.
void ChatListScreen::buildSelectionBar()
{
    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selection-bar"));
    m_selectionBar->setFixedHeight(52);
    auto *sel = new QHBoxLayout(m_selectionBar);
    sel->setContentsMargins(6, 0, 6, 0);
    sel->setSpacing(2);
    auto *cancel = HomePage::iconButton(QStringLiteral("close"), QStringLiteral("Cancel selection"),
                                        QStringLiteral("selection-cancel"), m_selectionBar);
    connect(cancel, &QToolButton::clicked, this, &ChatListScreen::clearSelection);
    sel->addWidget(cancel);
    m_selectionCount = new QLabel(m_selectionBar);
    m_selectionCount->setObjectName(QStringLiteral("selection-count"));
    m_selectionCount->setFont(AppTheme::font(17, QFont::DemiBold));
    sel->addWidget(m_selectionCount, 1);
    // Adds a button that runs bulk() with a fixed key. The key stays "pin" or "mute" even when
    // refreshSelectionBar() relabels the button to "Unpin" or "Unmute".
    auto action = [this, sel](const QString &icon, const QString &label, const QString &name,
                              const QString &key) {
        auto *button = HomePage::iconButton(icon, label, name, m_selectionBar);
        connect(button, &QToolButton::clicked, this, [this, key] { bulk(key); });
        sel->addWidget(button);
        return button;
    };
    m_selPin = action(QStringLiteral("pin"), QStringLiteral("Pin"), QStringLiteral("selection-pin"),
                      QStringLiteral("pin"));
    m_selMute = action(QStringLiteral("bell-off"), QStringLiteral("Mute"), QStringLiteral("selection-mute"),
                       QStringLiteral("mute"));
    action(QStringLiteral("double-check"), QStringLiteral("Mark as read"), QStringLiteral("selection-read"),
           QStringLiteral("read"));
    action(QStringLiteral("archive"), QStringLiteral("Archive"), QStringLiteral("selection-archive"),
           QStringLiteral("archive"));
    // Delete stands apart from the bulk actions: it works on a single chat, and its label and icon
    // depend on that chat, so both are filled in later.
    m_selDelete = HomePage::iconButton(QStringLiteral("delete"), QString(),
                                       QStringLiteral("selection-delete"), m_selectionBar);
    connect(m_selDelete, &QToolButton::clicked, this, &ChatListScreen::deleteSelected);
    sel->addWidget(m_selDelete);
    m_selectionBar->hide();
    // Index 1 is right below the normal bar and above the body. One of the two bars is hidden at a
    // time, so both appear at the same height.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_selectionBar);
    // Its controls follow the bar's, as they would had it been made with it.
    QWidget *last = m_bar;
    // Walks the focus chain through the normal bar's descendants and remembers the last one that
    // can take focus. The walk ends at the first widget outside the bar; if none qualifies, the
    // bar itself is the anchor.
    for (QWidget *w = m_bar->nextInFocusChain(); m_bar->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus)
            last = w;
    }
    moveIntoFocusChainAfter(m_selectionBar, last);
}

// The chats that pass the kind and folder filter, in the order shown. Bulk actions and deletion
// start from this list, so a selected chat that is filtered out is not acted on.
QList<Chat> ChatListScreen::visibleChats() const
{
    QList<Chat> chats;
    chats.reserve(m_filter->rowCount());
    for (int row = 0; row < m_filter->rowCount(); ++row)
        chats.append(m_filter->index(row, 0).data(ChatListModel::ChatRole).value<Chat>());
    return chats;
}

void ChatListScreen::toggleSelected(const QString &chatId)
{
    // remove() answers true when the id was there, so a second tap deselects the chat. Taking out
    // the last id brings the normal bar back.
    if (!m_selection.remove(chatId))
        m_selection.insert(chatId);
    refreshSelectionBar();
}

void ChatListScreen::clearSelection()
{
    m_selection.clear();
    refreshSelectionBar();
}

// Shows one folder, or the whole list for nullopt. An id that matches no folder falls back to the
// whole list: if the open folder was deleted elsewhere, the next loadFolders() calls this with its
// id, finds no members and resets m_folderId.
void ChatListScreen::selectFolder(const std::optional<QString> &folderId)
{
    m_folderId = folderId;
    std::optional<QSet<QString>> members;
    for (const Folder &folder : std::as_const(m_folders)) {
        if (folderId && folder.id == *folderId)
            members = QSet<QString>(folder.chatIds.begin(), folder.chatIds.end());
    }
    // The reset has to come after the loop, because loadFolders() passes m_folderId itself and
    // folderId then refers to that same field.
    if (!members)
        m_folderId.reset();
    // No members means no folder filter, while an empty set is a folder without chats and leaves
    // the list empty.
    m_filter->setFolder(members);
    refresh();
}

void ChatListScreen::onStore()
{
    // The archive row follows the chats that may have gone to the archive:
    // those that left the list, and those marked archived from elsewhere.
    if (!m_kind) {
        if (ChatsStore *s = store(); s && archiveSignature(s->chats()) != m_archiveSignature) {
            // Stored before the load starts, so further store changes with the same signature do
            // not start another load while this one is running.
            m_archiveSignature = archiveSignature(s->chats());
            runDetached(loadArchived(), QStringLiteral("chat list"), QStringLiteral("archive failed"));
        }
    }
    refresh();
}

// A cheap fingerprint for noticing that the archive may have changed: the number of chats, then
// the ids of the archived ones in list order. Twelve chats with "a" archived give {"12", "a"};
// when one leaves the list it becomes {"11", "a"}, which differs and triggers a reload.
QStringList ChatListScreen::archiveSignature(const QList<Chat> &chats)
{
    QStringList archived{QString::number(chats.size())};
    for (const Chat &chat : chats) {
        if (chat->archived)
            archived.append(chat->id);
    }
    return archived;
}

// Bars come first: refreshBody() may hide the chips and the archive row that refreshBars() has
// just shown.
void ChatListScreen::refresh()
{
    refreshBars();
    refreshBody();
}

// Recomputes everything around the list from the store, the folders and the settings. It works
// without a store too: counts fall to zero, and the chips and the network notice stay hidden.
void ChatListScreen::refreshBars()
{
    ChatsStore *s = store();
    const qint64 badge = s ? s->storageRequestCount() + s->secretIncomingCount() : 0;
    m_menuBadge->setVisible(badge > 0);
    m_menuBadge->setText(ChatListScreenParts::countText(badge));
    // Sized only when shown: sizing a hidden badge polishes its style sheet
    // and loads its font, work a start with nothing to count never needs.
    if (badge > 0)
        m_menuBadge->adjustSize();
    m_menu->setAccessibleName(badge > 0 ? QStringLiteral("Menu, %1 new").arg(badge) : QStringLiteral("Menu"));
    // An error while chats are already loaded keeps the list and replaces the search field with
    // the notice. An error without chats is left to refreshBody(), which shows a page for it.
    const bool waiting = s && s->error() && !s->chats().isEmpty();
    m_waiting->setVisible(waiting);
    m_searchField->setVisible(!waiting);
    // Folder chips with the unread counts of their chats.
    QHash<QString, qint64> unread;
    if (s) {
        const QList<Chat> &chats = s->chats();
        // The total for the list outside any folder goes under the null key, next to the entries
        // keyed by folder id.
        unread.insert(QString(), ChatRowTexts::listedUnreadTotal(chats, m_kind));
        // A folder's members are looked up by id: the cost follows the
        // folder's size, not the whole list's.
        for (const Folder &folder : std::as_const(m_folders)) {
            QList<Chat> members;
            for (const QString &id : folder.chatIds) {
                // A chat the model does not hold gives row -1 and is skipped. For a folder of
                // three ids with two loaded, the count covers those two.
                if (const int row = m_model ? m_model->rowOf(id) : -1; row >= 0)
                    members.append(m_model->chatAt(row));
            }
            unread.insert(folder.id, ChatRowTexts::unreadTotal(members));
        }
    }
    m_folderTabs->setVisible(!m_folders.isEmpty() && s && !s->chats().isEmpty());
    if (!m_folders.isEmpty())
        m_folderTabs->setFolders(m_folders, unread, m_folderId);
    // Requests belong to the full list, so inside a folder or on a list of one kind the count is
    // forced to zero.
    const qint64 requests =
        (!m_kind && !m_folderId && s) ? s->messageRequestCount() + s->secretRequestCount() : 0;
    const bool compact = AppScope::of(this) && ScreenConfig::compactChatList(AppScope::of(this)->settings());
    m_requestsRow->setCount(requests, compact);
    // A new layout is costly and this runs on each refresh, so it is done only when the setting
    // really flipped. It is needed then because the view keeps the row positions it worked out
    // with the old row size.
    if (compact != m_delegate->compact()) {
        m_delegate->setCompact(compact);
        m_view->doItemsLayout();
    }
    m_archiveRow->setVisible(!m_kind && !m_folderId && !m_archived.isEmpty());
    m_archiveRow->setChats(m_archived, compact);
}

// The text for a list whose filter lets nothing through. An open folder wins over the kind; an
// unset kind equals neither string and ends at the general text.
QString ChatListScreen::listEmptyText() const
{
    if (m_folderId) {
        for (const Folder &folder : m_folders) {
            if (folder.id == *m_folderId)
                return QStringLiteral("Nothing in \"") + folder.name +
                       QStringLiteral("\" yet. Add chats to it from Chat folders.");
        }
    }
    if (m_kind == QLatin1String("group"))
        return QStringLiteral("No groups yet — make one from the menu.");
    if (m_kind == QLatin1String("channel"))
        return QStringLiteral("No channels yet — make one, or find one in Discover channels.");
    return QStringLiteral("No chats yet.");
}

// Chooses the page by the first case that fits: no store or still loading, failed with nothing to
// show, loaded but empty, and last the list. The order matters: during loading the chat list may
// be empty too, and testing that first would claim there are no chats.
void ChatListScreen::refreshBody()
{
    ChatsStore *s = store();
    if (!s || s->loading()) {
        setBody(Body::Loading, QStringLiteral("Loading chats…"));
        return;
    }
    if (s->error() && s->chats().isEmpty()) {
        setBody(Body::Error, *s->error());
        return;
    }
    if (s->chats().isEmpty()) {
        setBody(Body::NoChats, QStringLiteral("No chats yet — start one with the pencil icon above."));
        return;
    }
    // An empty text means there are rows. Chats that exist but are all filtered out give the List
    // body with a text in place of the view.
    setBody(Body::List, m_filter->rowCount() == 0 ? listEmptyText() : QString());
}

// Switches the body page. Loading and Error get a page of their own in the stack, while NoChats
// and List share m_listPage so that the rows above the list stay in place.
void ChatListScreen::setBody(Body body, const QString &text)
{
    // Store changes come often; with the same page and text the widgets are kept, so a spinner is
    // not rebuilt and does not start over.
    if (m_shownBody == body && m_shownText == text)
        return;
    m_shownBody = body;
    m_shownText = text;
    if (m_stateView) {
        m_body->removeWidget(m_stateView);
        // Deleted later and not at once, because the retry button of the error page can lead here
        // while its own click is still being handled.
        m_stateView->deleteLater();
        m_stateView = nullptr;
    }
    if (m_listEmpty) {
        m_listEmpty->deleteLater();
        m_listEmpty = nullptr;
    }
    // Undoes the hiding done by an earlier empty text; the cases that need the view hidden hide it
    // again.
    m_view->setVisible(true);
    switch (body) {
    case Body::Loading:
        m_stateView = new LoadingState(text, m_body);
        break;
    case Body::Error:
        m_stateView = new ErrorStateView(
            text,
            [this] {
                if (ChatsStore *s = store())
                    runDetached(s->refreshChats(), QStringLiteral("chat list"),
                                QStringLiteral("refresh failed"));
            },
            m_body);
        break;
    case Body::NoChats:
        // The requests row stays above the empty text.
        m_listEmpty = new EmptyStateView(text, nullptr, m_listPage);
        static_cast<QVBoxLayout *>(m_listPage->layout())->addWidget(m_listEmpty, 1);
        m_view->setVisible(false);
        m_archiveRow->hide();
        m_folderTabs->hide();
        m_body->setCurrentWidget(m_listPage);
        return;
    case Body::List:
        // Needed when coming from NoChats, which hid the row: a change in the filter's rows
        // reaches this point without refreshBars().
        m_archiveRow->setVisible(!m_kind && !m_folderId && !m_archived.isEmpty());
        if (!text.isEmpty()) {
            m_listEmpty = new EmptyStateView(text, nullptr, m_listPage);
            static_cast<QVBoxLayout *>(m_listPage->layout())->addWidget(m_listEmpty, 1);
            m_view->setVisible(false);
            m_archiveRow->hide();
        }
        m_body->setCurrentWidget(m_listPage);
        return;
    }
    // Reached by Loading and Error alone, the two cases that set m_stateView; the other two have
    // returned.
    m_body->addWidget(m_stateView);
    m_body->setCurrentWidget(m_stateView);
}

// Brings both bars and the row drawing in line with m_selection. Call it after each change to the
// set, as toggleSelected() and clearSelection() do.
void ChatListScreen::refreshSelectionBar()
{
    const bool on = selecting();
    m_bar->setVisible(!on);
    // Made when first needed: most starts never select.
    if (on && !m_selectionBar)
        buildSelectionBar();
    if (m_selectionBar)
        m_selectionBar->setVisible(on);
    m_delegate->setSelecting(on, m_selection);
    // The selection lives in the delegate and not in the model, so no data change is signalled and
    // the repaint has to be asked for.
    m_view->viewport()->update();
    if (!on)
        return;
    m_selectionCount->setText(QString::number(m_selection.size()));
    QList<Chat> chosen;
    for (const Chat &chat : visibleChats()) {
        if (m_selection.contains(chat->id))
            chosen.append(chat);
    }
    // A mixed choice offers the action that some chats still lack: with two pinned chats and one
    // unpinned the button says "Pin", and it turns to "Unpin" when all three are pinned. Muting
    // works the same way.
    const bool anyUnpinned =
        std::any_of(chosen.begin(), chosen.end(), [](const Chat &c) { return !c->pinned; });
    const bool anyUnmuted =
        std::any_of(chosen.begin(), chosen.end(), [](const Chat &c) { return !c->isMuted; });
    const QColor muted = colors().textMuted;
    m_selPin->setIcon(
        Icons::icon(anyUnpinned ? QStringLiteral("pin") : QStringLiteral("pin-outline"), muted));
    m_selPin->setToolTip(anyUnpinned ? QStringLiteral("Pin") : QStringLiteral("Unpin"));
    m_selPin->setAccessibleName(m_selPin->toolTip());
    m_selMute->setIcon(Icons::icon(anyUnmuted ? QStringLiteral("bell-off") : QStringLiteral("bell"), muted));
    m_selMute->setToolTip(anyUnmuted ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
    m_selMute->setAccessibleName(m_selMute->toolTip());
    // Both sizes are checked because a selected chat can be filtered out. With two selected and
    // one of them visible, chosen holds one chat, but the bar counts two, so Delete stays hidden.
    // It is also hidden when the chat has no delete label.
    const std::optional<QString> label = chosen.size() == 1 && m_selection.size() == 1
                                             ? ChatActions::deleteLabelFor(chosen.first())
                                             : std::nullopt;
    m_selDelete->setVisible(label.has_value());
    if (label) {
        m_selDelete->setIcon(Icons::icon(label->startsWith(QLatin1String("Leave")) ? QStringLiteral("exit")
                                                                                   : QStringLiteral("delete"),
                                         colors().danger));
        m_selDelete->setToolTip(*label);
        m_selDelete->setAccessibleName(*label);
    }
}

void ChatListScreen::bulk(const QString &action)
{
    QList<Chat> chosen;
    for (const Chat &chat : visibleChats()) {
        if (m_selection.contains(chat->id))
            chosen.append(chat);
    }
    // The chats are collected before this call, which empties m_selection. The bar closes at once
    // and does not wait for the server.
    clearSelection();
    runDetached(ChatActions::applyBulkChatAction(this, chosen, action), QStringLiteral("chat list"),
                QStringLiteral("bulk action"));
}

// Acts on the first selected chat in view and stops. The button is shown for a single selected
// chat, so there is normally one match; without a match nothing happens and the selection stays.
void ChatListScreen::deleteSelected()
{
    const QList<Chat> shown = visibleChats();
    for (const Chat &chat : shown) {
        if (m_selection.contains(chat->id)) {
            clearSelection();
            runDetached(ChatActions::deleteOrLeaveChat(this, chat), QStringLiteral("chat list"),
                        QStringLiteral("delete"));
            return;
        }
    }
}

// Opens the tapped chat, or toggles it while selecting. Forum chats get a builder that opens their
// topics; for others the builder stays empty.
void ChatListScreen::openChat(const QModelIndex &index)
{
    const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
    if (selecting()) {
        longPress(index);
        return;
    }
    PopupRouting::PageBuilder screen;
    if (chat->isForum)
        screen = [](const QString &chatId, const std::optional<QString> &, const std::optional<QString> &) {
            return static_cast<QWidget *>(new TopicsScreen(chatId));
        };
    PopupRouting::openChatFromPopup(this, chat->id, std::nullopt, std::nullopt, false, screen);
}

// Starts a selection with this row; openChat() also calls it to toggle rows during one. A tap on a
// service chat while selecting therefore does nothing.
void ChatListScreen::longPress(const QModelIndex &index)
{
    const Chat chat = index.data(ChatListModel::ChatRole).value<Chat>();
    if (chat->isService) {
        // Service chats are never selected: their menu opens instead.
        if (!selecting())
            runDetached(ChatActions::showChatMenu(
                            this, chat, m_view->viewport()->mapToGlobal(m_view->visualRect(index).center())),
                        QStringLiteral("chat list"), QStringLiteral("menu"));
        return;
    }
    toggleSelected(chat->id);
}

// Opens the side menu over the whole screen. It is refused while one is open or chats are
// selected, and it registers a callback through which code elsewhere can close it.
void ChatListScreen::openDrawer()
{
    if (m_drawer || selecting())
        return;
    m_drawer = new HomeDrawer(this);
    connect(m_drawer, &HomeDrawer::openFoldersRequested, this, &ChatListScreen::openFolderSettings);
    connect(m_drawer, &QObject::destroyed, this, [] { HomeSignals::instance().setOpenHomeMenu({}); });
    // The callback is kept outside this screen, so it holds a guarded pointer and does nothing
    // once the screen is gone.
    HomeSignals::instance().setOpenHomeMenu([self = QPointer<ChatListScreen>(this)] {
        if (self)
            self->closeDrawer();
    });
    m_drawer->setGeometry(rect());
    m_drawer->show();
    m_drawer->raise();
    m_drawer->setFocus();
}

void ChatListScreen::closeDrawer()
{
    if (m_drawer) {
        m_drawer->hide();
        // Hidden right away but deleted from the event loop, so a handler still running inside the
        // drawer can finish first.
        m_drawer->deleteLater();
        m_drawer = nullptr;
    }
    HomeSignals::instance().setOpenHomeMenu({});
}

void ChatListScreen::openFolderSettings()
{
    auto *screen = new ChatFoldersScreen();
    // Folders may have been created, renamed or deleted there, so the chips are loaded again once
    // the settings are closed.
    connect(screen, &QObject::destroyed, this, [this] {
        runDetached(loadFolders(), QStringLiteral("chat list"), QStringLiteral("folders failed"));
    });
    PopupRouting::openScreen(this, screen);
}

void ChatListScreen::openArchive()
{
    auto *screen = new ArchivedChatsScreen();
    // Chats may have been taken out of the archive there, so the archive row is loaded again.
    connect(screen, &QObject::destroyed, this, [this] {
        runDetached(loadArchived(), QStringLiteral("chat list"), QStringLiteral("archive failed"));
    });
    PopupRouting::openScreen(this, screen);
}

void ChatListScreen::openSearch()
{
    // Outside a chat pane search opens as its own screen; inside one, a shared signal turns on the
    // search of the pane.
    if (!ChatPane::maybeOf(this)) {
        PopupRouting::openScreen(this, new SearchScreen());
        return;
    }
    HomeSignals::instance().setPaneSearch(true);
}

// Fetches the folders and applies them while keeping the open folder, if it still exists. The
// screen can be destroyed during the wait, hence the guarded pointer.
QCoro::Task<> ChatListScreen::loadFolders()
{
    QPointer<ChatListScreen> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<ChatFolders> service = scope ? scope->folders() : nullptr;
    if (!service)
        co_return;
    // Only the latest load counts.
    const int load = ++m_folderLoads;
    QList<Folder> folders;
    try {
        folders = co_await service->listFolders();
    } catch (...) {
        // The returned message is not used: after such a failure the folders already shown stay as
        // they are.
        ServerFailure::messageOrRethrow(std::current_exception());
        co_return;
    }
    // The pointer is tested first, because m_folderLoads is a field of the screen and must not be
    // read once it is gone.
    if (!self || load != m_folderLoads)
        co_return;
    m_folders = folders;
    selectFolder(m_folderId);
}

// Fetches the archived chats for the archive row. The answer goes into a local first, so
// m_archived changes only after the wait and only if the screen still exists.
QCoro::Task<> ChatListScreen::loadArchived()
{
    QPointer<ChatListScreen> self(this);
    AppScope *scope = AppScope::of(this);
    QPointer<ChatFolders> service = scope ? scope->folders() : nullptr;
    if (!service)
        co_return;
    try {
        QList<Chat> archived = co_await service->archivedChats();
        if (!self)
            co_return;
        m_archived = std::move(archived);
        refresh();
    } catch (...) {
        // The row keeps what it showed.
    }
}

// Escape ends a selection. With nothing selected it goes to the base class, which leaves it to the
// parent widgets.
void ChatListScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && selecting()) {
        clearSelection();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The drawer is in no layout, so it has to be resized by hand to keep covering the screen.
void ChatListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_drawer)
        m_drawer->setGeometry(rect());
}
