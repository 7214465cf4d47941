/*
 * Runs the home area in two forms that share one set of tabs: a narrow one with the tabs alone,
 * and a wide one with a list pane and a conversation pane in a splitter. In the wide form a chat
 * opens through show, which notes the id and the jump, and rebuildConversation, which turns them
 * into pages and returns early when nothing changed. Store changes come in by refresh, size and
 * search changes by layOut, so both may run often. Links and shares stay in their intakes while
 * the app is locked.
 */
#include "features/home/HomeShell.h"

#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/AppLock.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/text/DeepLink.h"
#include "core/text/LinkOpener.h"
#include "features/auth/ProfileSetupScreen.h"
#include "features/channels/TopicsScreen.h"
#include "features/drive/DriveSharing.h"
#include "features/home/ConversationPlaceholder.h"
#include "features/home/HomePage.h"
#include "features/home/HomeSignals.h"
#include "features/home/HomeTabs.h"
#include "features/home/ShareTarget.h"
#include "features/links/DeepLinkRouter.h"
#include "features/profile/UserProfileScreen.h"
#include "features/search/SearchScreen.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/thread/ChatThreadScreen.h"
#include "features/thread/MessageTaps.h"
#include "models/ChatListModel.h"
#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
#include "services/links/LinkIntake.h"
#include "services/links/ShareIntake.h"
#include "services/media/CachedImage.h"
#include "services/session/Autostart.h"
#include "services/settings/ScreenConfig.h"
#include "services/stories/StoryFeed.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QSettings>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace HomeShellParts {

const QString kListWidthKey = QStringLiteral("chat_list_width");
// Two minutes between the timed story loads; a resume of the app loads them without waiting for
// the timer.
constexpr int kStoryRefreshMs = 120 * 1000;

// The dimmed layer over the conversation pane while a drawer is open; a
// click on it closes the drawer.
class MenuScrim : public QWidget {
public:
    explicit MenuScrim(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("menu-scrim"));
        // Starts hidden; refreshScrim shows it while HomeSignals holds a function that closes the
        // menu.
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // The function is held in a local while it runs, so it stays alive even if closing the
        // menu clears the stored one.
        if (const std::function<void()> close = HomeSignals::instance().openHomeMenu())
            close();
        // Accepted in either case, so the press does not travel on to the conversation pane, which
        // is the parent.
        event->accept();
    }
};

// The label of a topic the store holds, as the title of its conversation.
std::optional<QString> topicLabel(const ChatsStore *store, const QString &chatId,
                                  const std::optional<QString> &topicId)
{
    if (!store || !topicId)
        return std::nullopt;
    for (const Topic &topic : store->topicsOf(chatId))
        if (topic.id == *topicId)
            return topic.label();
    // A topic the store does not hold gives no title, and the thread screen is then made without
    // one.
    return std::nullopt;
}

} // namespace HomeShellParts

HomeShell::HomeShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-shell"));
    // The link handlers set here capture nothing of this shell, so they stay valid after it is
    // gone.
    DeepLinkRouter::setProfileOpener([](QWidget *context, const QString &userId) {
        runDetached(openUserProfile(context, userId), QStringLiteral("profile"),
                    QStringLiteral("open failed"));
    });
    // A share link opens the drive's public page of its code.
    DeepLinkRouter::setShareOpener(&DriveSharing::openShareLink);
    // A pack link shows the pack; nothing can be sent from it there.
    DeepLinkRouter::setStickerPackOpener([](QWidget *context, const QString &idOrShortName) {
        StickerPackSheet::present(context, idOrShortName);
    });
    // Links to the app's own pages open inside it, wherever they are tapped.
    LinkOpener::instance().openDeepLink = [](QWidget *context, DeepLink link) {
        return DeepLinkRouter::openDeepLink(context, std::move(link));
    };
    LinkOpener::instance().confirmRequestLink = &MessageTaps::confirmRequestLink;
    LinkOpener::instance().confirmOutsideProxy = [](QWidget *context, const QUrl &url) {
        return confirmDialog(
            context, QStringLiteral("Open outside the proxy?"),
            url.toDisplayString() +
                QStringLiteral("\n\nThe in-app browser can't use a SOCKS5 proxy with a password. "
                               "Your browser will open this link without the proxy."),
            QStringLiteral("Open in browser"), false, QStringLiteral("confirm-outside-proxy"));
    };
    LinkOpener::instance().showNotice = [](QWidget *context, const QString &text) {
        showSnackBar(context, text, 4000);
    };
    setFocusPolicy(Qt::StrongFocus);
    AppScope *scope = AppScope::of(this);
    // The scope and the store may both be missing. The shell is still built then, and the methods
    // below look them up and test them again on each call.
    ChatsStore *store = scope ? scope->store() : nullptr;
    ChatAvatar::setLoader(
        [](const QString &url, int width, QObject *context, std::function<void(QImage)> done) {
            CachedImage::instance().request(url, width, context, std::move(done));
        });
    // Large avatars play an animated photo unless motion is reduced or power
    // saving is on where they are shown.
    ChatAvatar::setFramer([](const QString &url, int width, const QPainter *painter, const QRectF &box) {
        // The scope comes from the widget being painted on; where none is found the photo stays
        // still.
        AppScope *shown = AppScope::of(dynamic_cast<QWidget *>(painter->device()));
        const bool animate = shown && !ScreenConfig::reduceMotion(shown->settings());
        return CachedImage::instance().frame(url, width, painter, box, animate);
    });
    // The page maker can be called after the store is gone, hence the QPointer. The chat then
    // counts as unknown and opens as a plain thread without a topic title.
    PopupRouting::setDefaultChatPage(
        [store = QPointer<ChatsStore>(store)](const QString &chatId, const std::optional<QString> &topicId,
                                              const std::optional<QString> &messageId) {
            // A forum opened at no topic and no message shows its topics.
            const std::optional<Chat> chat = store ? store->chatById(chatId) : std::nullopt;
            if (!topicId && !messageId && chat && (*chat)->isForum)
                return static_cast<QWidget *>(new TopicsScreen(chatId));
            return static_cast<QWidget *>(new ChatThreadScreen(
                chatId, topicId, HomeShellParts::topicLabel(store, chatId, topicId), messageId));
        });
    // The last argument marks this shell as the owner, and the destructor clears the opener with
    // the same pointer. Mind the order of the ids: the opener gets the topic before the message,
    // while openInPane takes the message first.
    PopupRouting::setPaneChatOpener(
        [self = QPointer<HomeShell>(this)](const QString &chatId, const std::optional<QString> &topicId,
                                           const std::optional<QString> &messageId) {
            return self && self->openInPane(chatId, messageId, topicId);
        },
        this);

    m_model = new ChatListModel(store ? store->chatList() : nullptr, store, this);

    // Two stacks lie inside each other: the outer one switches between the profile setup and the
    // home, the inner one between the narrow and the wide form.
    m_stack = new QStackedLayout(this);
    m_home = new QWidget(this);
    m_homeLayout = new QStackedLayout(m_home);
    m_narrow = new QWidget(m_home);
    auto *narrowLayout = new QVBoxLayout(m_narrow);
    narrowLayout->setContentsMargins(0, 0, 0, 0);
    m_homeLayout->addWidget(m_narrow);
    // This ends in rebuildConversation before the tabs are made, which is why that method tests
    // m_tabs before using it.
    buildWide();
    m_tabs = new HomeTabs(m_model, m_narrow);
    narrowLayout->addWidget(m_tabs);
    m_stack->addWidget(m_home);

    // The stored width may lie outside the bounds of this window; it is limited only where it is
    // applied.
    if (const std::optional<double> stored = ScreenConfig::readReal(HomeShellParts::kListWidthKey))
        m_listWidth = *stored;

    // Keys: Ctrl+K searches; Alt or Ctrl with Up/Down moves through the chats
    // of the current tab (wide layout only; held keys move once).
    auto shortcut = [this](const QKeySequence &keys, std::function<void()> run) {
        auto *s = new QShortcut(keys, this);
        // The keys work only while the focus is on the shell or on a widget inside it, so they do
        // not act from other screens.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        s->setAutoRepeat(false);
        connect(s, &QShortcut::activated, this, std::move(run));
        return s;
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), [this] { search(); });
    for (const auto modifier : {Qt::ALT, Qt::CTRL}) {
        shortcut(QKeySequence(modifier | Qt::Key_Down), [this] { step(+1); });
        shortcut(QKeySequence(modifier | Qt::Key_Up), [this] { step(-1); });
    }

    if (store)
        connect(store, &ChatsStore::changed, this, &HomeShell::refresh);
    connect(&HomeSignals::instance(), &HomeSignals::paneSearchChanged, this, [this] { layOut(); });
    connect(&HomeSignals::instance(), &HomeSignals::openHomeMenuChanged, this, &HomeShell::refreshScrim);
    connect(&LinkIntake::instance(), &LinkIntake::linkReceived, this, &HomeShell::takeLink);
    connect(&ShareIntake::instance(), &ShareIntake::changed, this, &HomeShell::takeShare);
    // What was handed over while locked waits in the intakes for the unlock.
    connect(&AppLock::instance(), &AppLock::lockedChanged, this, [this](bool locked) {
        if (locked)
            return;
        takeShare();
        takeLink();
    });

    // A new shell never shows the stories of the account it replaces.
    if (StoryFeed *feed = scope ? scope->storyFeed() : nullptr) {
        feed->clear();
        connect(feed, &StoryFeed::changed, this, &HomeShell::refreshUpdatesDot);
    }
    // The dot depends on the account's own id as well as on the feed, and that id comes from the
    // store.
    if (store)
        connect(store, &ChatsStore::changed, this, &HomeShell::refreshUpdatesDot);
    m_storyTimer = new QTimer(this);
    m_storyTimer->setInterval(HomeShellParts::kStoryRefreshMs);
    connect(m_storyTimer, &QTimer::timeout, this, &HomeShell::refreshStories);
    m_storyTimer->start();
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::Resumed)
            refreshStories();
    });
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        // Fetches what was handed over before the connections above existed, for which this shell
        // got no signal.
        takeShare();
        takeLink();
        refreshStories();
    });
    refresh();
    layOut();
}

HomeShell::~HomeShell()
{
    PopupRouting::clearPaneChatOpener(this);
    // The connections must go before the search is switched off: the signal of that change would
    // otherwise run layOut on a shell that is being destroyed. The search flag is shared, so
    // leaving it on would open the next shell with its search showing.
    disconnect(&HomeSignals::instance(), nullptr, this, nullptr);
    HomeSignals::instance().setPaneSearch(false);
}

void HomeShell::buildWide()
{
    m_splitter = new QSplitter(Qt::Horizontal, m_home);
    m_splitter->setObjectName(QStringLiteral("home-splitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(5);
    // The page that is not shown must not hold the window wide.
    m_splitter->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_listPane = new QWidget(m_splitter);
    m_listPane->setObjectName(QStringLiteral("list-pane"));
    m_listLayout = new QStackedLayout(m_listPane);
    // With StackAll the layout does not hide the widgets that are not current, so layOut hides the
    // tabs or the search itself.
    m_listLayout->setStackingMode(QStackedLayout::StackAll);
    // This pane and the conversation pane both hand their requests to show, so a chat opened from
    // either side takes the same path.
    m_chatPane = new ChatPane(
        [this](const std::optional<QString> &id, const std::optional<PaneJump> &jump) { show(id, jump); },
        this);
    m_chatPane->attach(m_listPane);
    m_conversationPane = new QWidget(m_splitter);
    m_conversationPane->setObjectName(QStringLiteral("conversation-pane"));
    auto *paneLayout = new QVBoxLayout(m_conversationPane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    m_conversation = new Navigator(m_conversationPane);
    m_conversation->setObjectName(QStringLiteral("conversation-stack"));
    paneLayout->addWidget(m_conversation);
    m_conversationScope = new ConversationPane(
        [this](const std::optional<QString> &id, const std::optional<PaneJump> &jump) { show(id, jump); },
        this);
    m_conversationScope->attach(m_conversationPane);
    // The layer is a child of the pane but sits in no layout, so refreshScrim has to size it by
    // hand.
    m_scrim = new HomeShellParts::MenuScrim(m_conversationPane);
    // Each pane keeps its snack bars over itself.
    new SnackBarHost(m_listPane);
    new SnackBarHost(m_conversationPane);
    m_splitter->addWidget(m_listPane);
    m_splitter->addWidget(m_conversationPane);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    QSplitterHandle *handle = m_splitter->handle(1);
    handle->setObjectName(QStringLiteral("chat-list-resize"));
    handle->setAccessibleName(QStringLiteral("Resize chat list"));
    handle->setCursor(Qt::SplitHCursor);
    handle->setAttribute(Qt::WA_StyledBackground);
    // The coloured part runs from 0.41 to 0.59 of the handle. At a width of 5 that is 0.9, a line
    // of about one pixel in the middle, while the whole 5 can be grabbed.
    handle->setStyleSheet(
        QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 transparent,"
                       " stop:0.4 transparent, stop:0.41 %1, stop:0.59 %1, stop:0.6 transparent,"
                       " stop:1 transparent);")
            .arg(colors().divider.name(QColor::HexArgb)));
    handle->installEventFilter(this);
    // Moving the handle resizes the conversation pane without a resize of the shell, so layOut
    // does not run and the dimmed layer must be fitted here.
    connect(m_splitter, &QSplitter::splitterMoved, this, &HomeShell::refreshScrim);
    m_homeLayout->addWidget(m_splitter);
    rebuildConversation();
}

bool HomeShell::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (!m_splitter || watched != m_splitter->handle(1) ||
        (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease))
        return QWidget::eventFilter(watched, event);
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // Global positions are used because the handle moves along with the mouse, which would
        // make positions relative to it jump.
        if (mouse->button() == Qt::LeftButton)
            m_dragX = mouse->globalPosition().x();
        break;
    case QEvent::MouseMove:
        // Each step adds its movement to the width as shown, unclamped: a
        // drag past a bound is remembered beyond it, while the pane itself
        // stays within its bounds.
        if (m_dragX && (mouse->buttons() & Qt::LeftButton)) {
            const qreal x = mouse->globalPosition().x();
            // For example, a shell 1000 wide allows a list of up to 580. From 560, a step of +50
            // notes 610 while the pane stays at 580. The next step starts from 580 again, so -10
            // gives 570 and the pane follows at once.
            m_listWidth = clampedListWidth(m_listWidth, width()) + (x - *m_dragX);
            m_dragX = x;
        }
        break;
    case QEvent::MouseButtonRelease:
        // The width is written once at the end of a drag, not at each move. Releasing another
        // button meanwhile does not end the drag.
        if (m_dragX && mouse->button() == Qt::LeftButton) {
            m_dragX.reset();
            ScreenConfig::write(HomeShellParts::kListWidthKey, m_listWidth, QStringLiteral("home"));
        }
        break;
    default:
        break;
    }
    // The event still reaches the handle, which moves the splitter itself; this filter only keeps
    // the width that is to be stored.
    return QWidget::eventFilter(watched, event);
}

bool HomeShell::showingProfileSetup() const
{
    return m_setup && m_stack->currentWidget() == m_setup;
}

int HomeShell::clampedListWidth(qreal wanted, int available)
{
    // The conversation keeps 420 as long as that leaves the list at least 300. A width of 1200
    // gives an upper bound of 600, 800 gives 380, and 700 gives 300 because 280 would fall below
    // the minimum.
    const int upper = std::clamp(available - 420, 300, 600);
    return int(std::clamp(wanted, 300.0, qreal(upper)));
}

int HomeShell::shownListWidth() const
{
    return m_wide ? m_listPane->width() : 0;
}

void HomeShell::refresh()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    // Until the account's record is there this is false, so the home shows first and the setup
    // replaces it only once it is known to be needed.
    const bool needsSetup = store && store->me() && ProfileSetupScreen::needsProfileSetup(*store->me());
    // The first-run step, once the account's record is known, after the frame.
    if (store && store->me() && !m_firstRunStarted) {
        // Set before the timer fires, so further store changes in the meantime do not queue the
        // step again.
        m_firstRunStarted = true;
        QTimer::singleShot(0, this, [] {
            runDetached(Autostart::maybeAskFirstRunPermissions(), QStringLiteral("home"),
                        QStringLiteral("first-run permissions"));
        });
    }
    if (needsSetup) {
        // The form is made once and kept, so a store change during the setup does not replace it
        // under the user's hands.
        if (!m_setup) {
            m_setup = new ProfileSetupScreen(this);
            m_stack->addWidget(m_setup);
        }
        m_stack->setCurrentWidget(m_setup);
        return;
    }
    if (m_setup) {
        // The deletion is deferred because the store change that ends the setup may have been set
        // off by the form's own running code. Clearing the pointer at once keeps a second refresh
        // from handling the form again.
        m_setup->deleteLater();
        m_setup = nullptr;
    }
    m_stack->setCurrentWidget(m_home);
    // The open chat may have come (or gone) with this change.
    if (m_wide)
        rebuildConversation();
}

void HomeShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void HomeShell::layOut()
{
    const bool wide = width() >= kWideFrom;
    // The first run counts as a change at any width, because the tabs still have to be put into
    // the form that shows.
    const bool changed = !m_laidOut || wide != m_wide;
    m_laidOut = true;
    m_wide = wide;
    // Read before the tabs move, since a change of parent takes the focus from the control inside
    // them that holds it.
    const bool hadFocus = m_tabs->isAncestorOf(QApplication::focusWidget());
    if (changed) {
        if (wide) {
            // Adding the tabs to the other form takes them out of the old one, so the same widget
            // moves over with its state instead of being built twice.
            m_listLayout->addWidget(m_tabs);
            m_homeLayout->setCurrentWidget(m_splitter);
        } else {
            m_narrow->layout()->addWidget(m_tabs);
            m_homeLayout->setCurrentWidget(m_narrow);
        }
        // The change of parent has hidden the tabs, and they must be visible again to take the
        // focus.
        m_tabs->show();
        if (hadFocus)
            m_tabs->setFocus();
    }
    // Search shows inside the list pane over the tabs, which stay built.
    const bool searching = wide && HomeSignals::instance().paneSearch();
    // The search screen is made on first use and afterwards shown and hidden. Going narrow hides
    // it but leaves the search flag alone, so with the flag still set the same screen returns when
    // the window widens.
    if (searching && !m_paneSearch) {
        auto *screen = new SearchScreen([] { HomeSignals::instance().setPaneSearch(false); }, m_listPane);
        screen->setObjectName(QStringLiteral("pane-search"));
        m_paneSearch = screen;
        m_listLayout->addWidget(screen);
    }
    if (m_paneSearch) {
        m_paneSearch->setVisible(searching);
        if (searching) {
            m_listLayout->setCurrentWidget(m_paneSearch);
            m_paneSearch->raise();
        }
    }
    m_tabs->setVisible(!searching || !wide);
    if (wide) {
        applyListWidth();
        rebuildConversation();
    }
    refreshScrim();
}

void HomeShell::applyListWidth()
{
    const int available = width();
    // This must stay the same bound as in clampedListWidth: the limits set on the pane hold back
    // the splitter's own drag, and the width computed there has to agree with them.
    const int upper = std::clamp(available - 420, 300, 600);
    m_listPane->setMinimumWidth(300);
    m_listPane->setMaximumWidth(upper);
    // m_listWidth itself is left alone, so a window made small and then large again gets its old
    // list width back. At 1000 wide with 350 wanted, the sizes are 350 and 645, the handle taking
    // 5.
    const int shown = clampedListWidth(m_listWidth, available);
    m_splitter->setSizes({shown, std::max(0, available - shown - m_splitter->handleWidth())});
}

void HomeShell::rebuildConversation()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    const std::optional<Chat> chat = (store && m_openChatId) ? store->chatById(*m_openChatId) : std::nullopt;
    // An id that is no chat of the list may be one of the secret chats.
    const bool secret = !chat && m_openChatId && store && store->hasSecretChat(*m_openChatId);
    // An id is shown when the store knows it, or while it is the pending one that show noted as
    // unknown. A chat that was known and has left the store gives nothing, so the empty page comes
    // up. The open id is kept, and the chat shows again if it returns.
    std::optional<QString> shown;
    if (chat || secret)
        shown = m_openChatId;
    else if (m_openChatId && m_openChatId == m_pendingChatId)
        shown = m_pendingChatId;
    // The panes and the tabs are told on each call, ahead of the early return, even when the pages
    // stay as they are.
    m_chatPane->setOpenChatId(shown);
    m_conversationScope->setOpenChatId(shown);
    if (m_tabs)
        m_tabs->setOpenChatId(shown);
    // The pane's stack is built anew only when the chat, the jump or the
    // jump's serial changes.
    if (m_builtSerial >= 0 && shown == m_builtChatId && m_jump == m_builtJump &&
        m_jumpSerial == m_builtSerial)
        return;
    // Noted before the pages are made, so a call that comes back here during the building finds
    // nothing changed and returns.
    m_builtChatId = shown;
    m_builtJump = m_jump;
    m_builtSerial = m_jumpSerial;
    // A secret chat's stack is a plain one: what it opens takes the narrow
    // forms (its video player a page of the stack below the popup width).
    if (secret)
        ConversationPane::detach(m_conversationPane);
    else
        m_conversationScope->attach(m_conversationPane);
    QWidget *first = nullptr;
    if (!shown) {
        first = new NoChatOpen;
    } else if (secret) {
        first = secretChatPage(*shown);
    } else if (chat && (*chat)->isForum) {
        first = new TopicsScreen(*shown);
    } else {
        const std::optional<QString> topic = m_jump ? m_jump->topicId : std::nullopt;
        first = new ChatThreadScreen(*shown, topic, HomeShellParts::topicLabel(store, *shown, topic),
                                     m_jump ? m_jump->messageId : std::nullopt);
    }
    // The first page has nothing below it to go back to. Hiding the button also makes HomePage
    // pass Escape on, so it can reach keyPressEvent here, which closes the chat.
    if (auto *page = qobject_cast<HomePage *>(first))
        page->setBackVisible(false);
    m_conversation->replaceAll(first);
    // A jump into a forum's topic makes two pages, the topics below and the thread on top. The
    // thread keeps its back button, which leads to the topics.
    if (shown && chat && (*chat)->isForum && m_jump && m_jump->topicId)
        m_conversation->push(new ChatThreadScreen(*shown, m_jump->topicId,
                                                  HomeShellParts::topicLabel(store, *shown, m_jump->topicId),
                                                  m_jump->messageId));
    // The new pages may have come to lie over the dimmed layer. Raising it does not show it while
    // it is hidden.
    m_scrim->raise();
}

void HomeShell::show(const std::optional<QString> &chatId, const std::optional<PaneJump> &jump)
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    m_openChatId = chatId;
    m_jump = jump;
    // Following the same message link twice gives an equal chat and an equal jump. The raised
    // serial is what makes rebuildConversation build again and go to the message once more, while
    // choosing an open chat again without a jump leaves its pages alone.
    if (jump)
        ++m_jumpSerial;
    const bool known = store && chatId && (store->chatById(*chatId) || store->hasSecretChat(*chatId));
    // An id the store does not know yet is kept as pending, so its conversation opens at once.
    // When the chat arrives later the shown id is the same, and the pages are not rebuilt.
    m_pendingChatId = (chatId && !known) ? chatId : std::nullopt;
    rebuildConversation();
}

bool HomeShell::openInPane(const QString &chatId, const std::optional<QString> &messageId,
                           const std::optional<QString> &topicId)
{
    // False tells the caller that the pane did not take the chat; without the wide form there is
    // no pane on screen to show it.
    if (!m_wide)
        return false;
    PopupRouting::closeDesktopPopups();
    Navigator *navigator = Navigator::of(this);
    // The top page may be the shell or a page that holds it. Another page on top covers the home
    // area, and a chat opened in the pane would not be seen.
    if (navigator && navigator->top() && navigator->top() != this && !navigator->top()->isAncestorOf(this))
        return false;
    // Without a message or a topic there is no jump, so a plain opening does not raise the serial
    // in show.
    std::optional<PaneJump> jump;
    if (messageId || topicId)
        jump = PaneJump{messageId, topicId};
    show(chatId, jump);
    return true;
}

// The ends do not wrap: with three chats, index 2 and a step of +1 stay at 2, and index 0 with -1
// stays at 0. Without a current chat, or with one that is not in the list, the first chat is given
// for either direction. An empty list gives nothing.
std::optional<QString> HomeShell::adjacentChatId(const QList<Chat> &chats,
                                                 const std::optional<QString> &current, int step)
{
    if (chats.isEmpty())
        return std::nullopt;
    int index = -1;
    for (int i = 0; current && i < chats.size(); ++i) {
        if (chats.at(i)->id == *current) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return chats.first()->id;
    return chats.at(std::clamp(index + step, 0, int(chats.size()) - 1))->id;
}

void HomeShell::step(int direction)
{
    if (!m_wide)
        return;
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    if (!store)
        return;
    // The store's chats of the current tab's kind, in the list's order; the
    // chosen folder plays no part.
    QList<Chat> chats;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const Chat &chat = m_model->chatAt(row);
        if (ChatRowTexts::isListed(chat, m_tabs->currentKind()))
            chats.append(chat);
    }
    if (const std::optional<QString> next = adjacentChatId(chats, m_openChatId, direction))
        show(*next);
}

void HomeShell::search()
{
    if (m_wide) {
        // The change signal runs layOut, which puts the search into the list pane.
        HomeSignals::instance().setPaneSearch(true);
        return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new SearchScreen());
}

void HomeShell::keyPressEvent(QKeyEvent *event)
{
    // Only a fresh press counts: a held Escape that has just closed something else must not go on
    // to close the chat as well.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && m_wide && m_openChatId) {
        show(std::nullopt);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeShell::refreshScrim()
{
    // The stored close function doubles as the sign that a menu is open, so an empty one hides the
    // layer.
    const bool open = m_wide && static_cast<bool>(HomeSignals::instance().openHomeMenu());
    m_scrim->setGeometry(m_conversationPane->rect());
    m_scrim->setVisible(open);
    if (open)
        m_scrim->raise();
}

void HomeShell::refreshStories()
{
    AppScope *scope = AppScope::of(this);
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    // Without a service or a feed nothing is loaded, and the next tick of the timer tries again.
    if (ApiService *api = scope ? scope->api() : nullptr; api && feed)
        runDetached(feed->load(*api), QStringLiteral("stories"), QStringLiteral("refresh failed"));
}

void HomeShell::refreshUpdatesDot()
{
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    m_tabs->setUpdatesDot(feed && feed->hasUnseen(store ? store->myId() : std::nullopt));
}

void HomeShell::takeShare()
{
    // Tested before anything is taken, so a locked app leaves the content in the intake, where the
    // unlock handler finds it.
    if (AppLock::instance().locked())
        return;
    // Content with only skipped files still reaches the share, which says so.
    const std::optional<SharedContent> content = ShareIntake::instance().take();
    if (!content)
        return;
    runDetached(ShareTarget::openShare(this, *content), QStringLiteral("share"),
                QStringLiteral("share failed"));
}

void HomeShell::takeLink()
{
    LinkIntake &intake = LinkIntake::instance();
    // The link is only looked at here and taken further down, so that it stays in the intake while
    // the app is locked.
    if (intake.currentLink().isEmpty() || AppLock::instance().locked())
        return;
    // A link from a browser or a later start is opened like one tapped in a
    // message: app links inside the app, only the allowed schemes outside.
    // An app link that does not parse is dropped without a word: a browser
    // handed it over, nobody in the app tapped it.
    const QUrl url(intake.takeLink());
    // Only links of the app's own scheme are dropped, in upper or lower case. A web address that
    // is no app link fails to parse as one too, but goes on to openLink.
    if (!parseDeepLink(url) && url.scheme().compare(QLatin1String("kestrano"), Qt::CaseInsensitive) == 0) {
        logLine(QStringLiteral("links"), QStringLiteral("dropped app link"),
                QStringLiteral("does not parse"));
        return;
    }
    // From the list pane when it shows, so a chat the link leads to opens in
    // the conversation pane.
    QWidget *context = m_wide && m_listPane ? m_listPane : this;
    // The coroutine gets what it needs as parameters by value, which live in its own frame.
    // Captures would belong to the lambda, which is gone when this method returns while the
    // coroutine may still be waiting.
    auto open = [](QPointer<QWidget> context, QUrl url) -> QCoro::Task<> {
        co_await openLink(context.data(), std::move(url));
    };
    runDetached(open(context, url), QStringLiteral("links"), QStringLiteral("open failed"));
}
