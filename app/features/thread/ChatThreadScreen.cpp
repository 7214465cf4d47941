/*
 * Runs the page of one chat, or of one topic in it: loads its messages, opens the list at the
 * first unread one and keeps header, banners, composer and read marks in step with the store. The
 * constructor builds the widgets and starts load(), which ends in openAtUnread(); that sets
 * m_positioned, and until then scrolling, view counts and read marks are ignored. State changes go
 * into members such as m_chat, m_error, m_offline and m_switching and are then shown by
 * refreshChrome(), which calls the smaller refresh methods. Coroutines wait through whileAlive()
 * or settleWhileAlive(), as the page may close meanwhile.
 */
#include "features/thread/ChatThreadScreen.h"

#include "AppScope.h"
#include "core/AppLifecycle.h"
#include "core/Async.h"
#include "features/actions/ChatWallpaper.h"
#include "features/actions/ForwardDrafts.h"
#include "features/actions/MessageActions.h"
#include "features/actions/MessageRequestBar.h"
#include "features/actions/SelectionBar.h"
#include "features/actions/SelectionOverlay.h"
#include "features/actions/ThreadActions.h"
#include "features/attach/AttachSender.h"
#include "features/attach/PastedFiles.h"
#include "features/channels/ChannelInboxScreen.h"
#include "features/composer/ComposerPanel.h"
#include "features/composer/ConversationComposer.h"
#include "features/composer/MentionSuggestions.h"
#include "features/groups/ChannelDetailScreen.h"
#include "features/groups/GroupDetailScreen.h"
#include "features/profile/SharedMediaScreen.h"
#include "features/profile/UserProfileScreen.h"
#include "features/recorder/VoiceRecording.h"
#include "features/stickers/StickerPackSheet.h"
#include "features/stories/StoryViewScreen.h"
#include "features/thread/ChatHeader.h"
#include "features/thread/ClickTask.h"
#include "features/thread/DropOverlay.h"
#include "features/thread/InChatSearch.h"
#include "features/thread/InChatSearchBar.h"
#include "features/thread/LiveCallBar.h"
#include "features/thread/LiveLocationStrip.h"
#include "features/thread/MessageTaps.h"
#include "features/thread/ScrollToBottomButton.h"
#include "features/thread/ServiceLines.h"
#include "features/thread/ThreadBanners.h"
#include "features/thread/ThreadChromeWatch.h"
#include "features/thread/ThreadReading.h"
#include "features/thread/TimelineView.h"
#include "features/thread/bubble/AlbumSpans.h"
#include "features/thread/bubble/MessageBubbleDelegate.h"
#include "features/thread/bubble/PinnedBanner.h"
#include "features/thread/bubble/QuotePreview.h"
#include "features/thread/bubble/ThreadLooks.h"
#include "features/thread/bubble/contents/ContentKind.h"
#include "features/viewers/ViewerOpening.h"
#include "models/ChatRowTexts.h"
#include "models/ThreadDays.h"
#include "models/TimelineModel.h"
#include "services/calls/CallEntry.h"
#include "services/calls/IncomingCalls.h"
#include "services/chats/ChatsStore.h"
#include "services/chats/PostViews.h"
#include "services/groups/GroupAdmin.h"
#include "services/location/LiveLocationSharer.h"
#include "services/media/BubbleMedia.h"
#include "services/media/DragOutRegion.h"
#include "services/people/PeopleService.h"
#include "services/search/SearchService.h"
#include "services/session/ServerFailure.h"
#include "services/session/SessionService.h"
#include "services/settings/ScreenConfig.h"
#include "services/settings/ViewerSupport.h"
#include "services/stories/StoryQuotes.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/media/AudioMiniPlayer.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {
// Upper bound on the older pages openAtUnread() loads in search of the first unread message, so a
// chat with thousands of unread messages still opens after a few requests.
constexpr int kMaxOpeningPages = 5;
// Distance in pixels from either end of the list at which onScrolled() asks for the next page.
constexpr int kPageNear = 600;
constexpr int kDividerMargin = 64;
constexpr int kHighlightMs = 1600;
// From this page width on, the composer's panel is a column beside the thread.
constexpr int kWidePage = 800;
constexpr int kSidePanelWidth = 340;
const QString kArea = QStringLiteral("thread");
} // namespace

namespace ChatThreadScreenLocal {
// The sharer stops first, so a failing server call leaves no updater running.
QCoro::Task<> stopLiveLocation(QPointer<ChatsStore> store, Message message)
{
    LiveLocationSharer::instance().stop(message->id);
    if (store)
        co_await store->stopLiveLocation(message->chatId, message->id);
}
} // namespace ChatThreadScreenLocal

// The order of the steps matters. The model exists before buildChrome(), which hands it to the
// view and connects to its signals; refreshChrome() needs the widgets built there; and load()
// comes after both, because it starts at once and calls refreshChrome() itself. Without a store
// the page stays in its loading state, since load() then returns straight away.
ChatThreadScreen::ChatThreadScreen(const QString &chatId, const std::optional<QString> &topicId,
                                   const std::optional<QString> &topicTitle,
                                   const std::optional<QString> &messageId, QWidget *parent)
    : HomePage(QString(), parent), m_chatId(chatId), m_topicId(topicId), m_topicTitle(topicTitle),
      m_messageId(messageId), m_key(chatId, topicId)
{
    setObjectName(QStringLiteral("chat-thread-") + chatId);
    AppScope *scope = AppScope::of(this);
    m_store = scope ? scope->store() : nullptr;
    // Every open chat is reported as viewed, an unaccepted request included.
    setViewing(true);
    m_model = new TimelineModel(m_store, m_key, this);
    m_readCheckTimer = new QTimer(this);
    m_readCheckTimer->setSingleShot(true);
    m_readCheckTimer->setInterval(300);
    connect(m_readCheckTimer, &QTimer::timeout, this, &ChatThreadScreen::markSeenRead);
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    m_highlightTimer->setInterval(kHighlightMs);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] { m_model->setHighlightId({}); });
    buildChrome();
    // Drops whatever connections from the back arrow to this page exist already, so a click runs
    // goBack() alone, which may first leave a selection or close a panel instead of the page.
    disconnect(backButton(), nullptr, this, nullptr);
    connect(backButton(), &QToolButton::clicked, this, [this] { goBack(); });
    // markSeenRead() does nothing while the application is in the background, so messages that
    // came in meanwhile are looked at when it resumes.
    connect(&AppLifecycle::instance(), &AppLifecycle::changed, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::Resumed)
            scheduleReadCheck();
    });
    if (m_store)
        connect(m_store, &ChatsStore::socketOpened, this, [this] {
            if (auto *composer = qobject_cast<ConversationComposer *>(m_composer))
                composer->socketReopened();
            // A full reload follows a failed load only: m_offline is set when load() fails and
            // cleared when it succeeds.
            if (m_offline)
                runDetached(load(), kArea, QStringLiteral("reload failed"));
            // Pins changed while the socket was away are listed again, even
            // when the reload stops short of its own listing.
            runDetached(loadPins(), kArea, QStringLiteral("pins failed"));
        });
    connect(&AppTheme::instance(), &AppTheme::changed, this, &ChatThreadScreen::refreshChrome);
    if (m_store) {
        connect(m_store, &ChatsStore::chatEvents, this, &ChatThreadScreen::onChatEvent);
        // Worked out when called, because neither the chat nor the fetched peer is known yet while
        // the constructor runs. The fetched record comes first, then the one inside the chat.
        auto peerId = [this]() -> std::optional<QString> {
            const std::optional<PublicUser> &peer =
                m_peer ? m_peer : (m_chat ? std::optional<PublicUser>((*m_chat)->peer) : std::nullopt);
            return peer ? std::optional<QString>(peer->id) : std::nullopt;
        };
        auto *watch = new ThreadChromeWatch(m_store, m_key, peerId, this);
        connect(watch, &ThreadChromeWatch::changed, this, &ChatThreadScreen::refreshChrome);
    }
    refreshChrome();
    runDetached(load(), kArea, QStringLiteral("load failed"));
    // A group call running in the chat shows as a bar over the thread.
    if (m_store)
        runDetached(m_store->calls().refreshLiveGroupCall(m_chatId), kArea,
                    QStringLiteral("live call refresh failed"));
}

ChatThreadScreen::~ChatThreadScreen()
{
    // The window, cursors and pending sends stay in the store for next time.
    setViewing(false);
    if (m_store)
        m_store->stopTyping(m_chatId);
}

// A person of the thread: from the directory, or the signed-in user's own
// record, which the directory need not hold (their own reactions, say).
std::optional<PublicUser> ChatThreadScreen::userRecord(const QString &userId) const
{
    if (!m_store)
        return std::nullopt;
    if (std::optional<PublicUser> user = m_store->users()->get(userId))
        return user;
    if (!m_store->me() || m_store->myId() != userId)
        return std::nullopt;
    // A record that can't be read counts as an unknown person. The callers are the callbacks that
    // supply names and avatars to the bubbles, where an exception would interrupt the drawing.
    try {
        return PublicUser::fromJson(JsonValue::fromQt(*m_store->me()));
    } catch (...) {
        return std::nullopt;
    }
}

QString ChatThreadScreen::myId() const
{
    return m_store ? m_store->myId().value_or(QString()) : QString();
}

// The messages of the window without those marked as cleared. A position in this list is not a row
// of the model, so callers translate through the message's id and rowOf(); album spans and unread
// counts are computed over this list. refreshLiveLocations() reads the store directly because it
// wants the cleared ones too.
QList<Message> ChatThreadScreen::shown() const
{
    QList<Message> messages;
    if (!m_store)
        return messages;
    for (const Message &message : m_store->messagesOf(m_key)) {
        if (!message->cleared)
            messages.append(message);
    }
    return messages;
}

// Compares with m_viewing so that threadOpened() and threadClosed() are called in pairs, even if
// the same state is set twice.
void ChatThreadScreen::setViewing(bool viewing)
{
    if (!m_store || viewing == m_viewing)
        return;
    m_viewing = viewing;
    if (viewing)
        m_store->threadOpened(m_chatId);
    else
        m_store->threadClosed(m_chatId);
}

// True also guarantees that m_chat and its peer are set, which is why callers dereference
// (*m_chat)->peer right after it. Saved messages have no other side, so they are left out even
// when their type is direct.
bool ChatThreadScreen::hasPeer() const
{
    return m_chat && (*m_chat)->type == QLatin1String("direct") && (*m_chat)->peer &&
           !(*m_chat)->isSavedMessages;
}

// ---- chrome -----------------------------------------------------------------

void ChatThreadScreen::buildChrome()
{
    // A stack whose first page, index 0, is the avatar with the title. The selection bar and the
    // search bar are added behind it later, and closeSearch() and refreshSelection() go back to
    // index 0, so nothing may be inserted before it.
    m_titleHolder = new QWidget(this);
    m_titleStack = new QStackedLayout(m_titleHolder);
    auto *who = new QWidget(m_titleHolder);
    auto *whoRow = new QHBoxLayout(who);
    whoRow->setContentsMargins(0, 0, 0, 0);
    whoRow->setSpacing(8);
    auto *avatar = new ChatAvatar(AvatarSpec{}, 16, who);
    avatar->setObjectName(QStringLiteral("chat-header-avatar"));
    whoRow->addWidget(avatar);
    m_title = new ChatTitleWithStatus(who);
    connect(m_title, &ChatTitleWithStatus::tapped, this, &ChatThreadScreen::openInfo);
    whoRow->addWidget(m_title, 1);
    m_titleStack->addWidget(who);
    setTitleWidget(m_titleHolder);
    buildHeaderActions();

    auto *page = new QWidget(this);
    m_pages = new QStackedLayout(page);
    m_statePage = new LoadingState(QStringLiteral("Loading conversation…"), page);
    m_statePage->setProperty("kind", QStringLiteral("loading"));
    m_pages->addWidget(m_statePage);
    m_conversation = new QWidget(page);
    m_column = new QVBoxLayout(m_conversation);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    auto *listArea = new QWidget(m_conversation);
    m_listStack = new QStackedLayout(listArea);
    m_view = new TimelineView(listArea);
    m_view->setTimelineModel(m_model);
    m_view->setAnimated([this] {
        const AppScope *scope = AppScope::of(this);
        return !ScreenConfig::reduceMotion(scope ? scope->settings() : nullptr);
    });
    m_delegate = new MessageBubbleDelegate(m_view);
    m_view->setItemDelegate(m_delegate);
    ChatWallpaper::showThrough(m_view);
    connectDelegate();
    m_listStack->addWidget(m_view);
    m_column->addWidget(listArea, 1);
    m_typingLine = new QLabel(QStringLiteral("Typing…"), m_conversation);
    m_typingLine->setObjectName(QStringLiteral("typing-line"));
    m_typingLine->setContentsMargins(16, 2, 16, 2);
    m_typingLine->setFont(AppTheme::font(12));
    m_typingLine->hide();
    m_column->addWidget(m_typingLine);
    m_pinned = new PinnedBanner(m_conversation);
    // A tap jumps to the pin shown and moves the banner on to the next one, wrapping at the end:
    // with three pins, index 2 is followed by (2 + 1) % 3 = 0. The test for an empty list keeps
    // the remainder from dividing by zero.
    connect(m_pinned, &PinnedBanner::pinActivated, this, [this](const Message &pin) {
        const QList<Message> pins = m_pinned->pins();
        m_pinIndex = pins.isEmpty() ? 0 : int((m_pinIndex + 1) % pins.size());
        m_pinned->setPins(pins, m_pinIndex);
        jumpToMessage(pin->id);
    });
    // Both inserts go to index 0, so the audio strip, added second, ends up above the pinned
    // banner. refreshBanners() counts on this when it uses index 1 for the channel banner, while
    // refreshCallBar() looks up the pinned banner's place instead of assuming it.
    m_column->insertWidget(0, m_pinned);
    if (m_store)
        m_column->insertWidget(0, new AudioMiniPlayer(&m_store->audio(), m_conversation));
    m_errorLine = new QLabel(m_conversation);
    m_errorLine->setObjectName(QStringLiteral("thread-error"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(16, 4, 16, 4);
    m_errorLine->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 12px;").arg(colors().danger.name())));
    m_errorLine->hide();
    m_column->addWidget(m_errorLine);
    // Holds what stands at the foot of the page: the composer, the request bar, the unblock button
    // or a notice, with the strip of live locations put in before them.
    m_bottom = new QVBoxLayout;
    m_bottom->setSpacing(0);
    m_column->addLayout(m_bottom);
    // A switch or a translation runs for an unknown time: a sweeping line
    // along the page's bottom edge, under the composer.
    m_progress = new ProgressIndicator(m_conversation);
    m_progress->setObjectName(QStringLiteral("thread-switching"));
    m_progress->setFixedHeight(2);
    m_progress->hide();
    m_column->addWidget(m_progress);
    m_pages->addWidget(m_conversation);
    // Behind the whole column: the list or what stands for an empty one,
    // the strips above it and the lines under it.
    m_wallpaper = new ChatWallpaper(m_conversation, m_store);
    m_dropOverlay = new DropOverlay(m_conversation);
    auto *row = new QWidget(this);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    rowLayout->addWidget(page, 1);
    m_sideColumn = new QWidget(row);
    m_sideColumn->setObjectName(QStringLiteral("emoji-side-column"));
    auto *sideLayout = new QHBoxLayout(m_sideColumn);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(0);
    auto *divider = new QWidget(m_sideColumn);
    divider->setObjectName(QStringLiteral("emoji-side-divider"));
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    sideLayout->addWidget(divider);
    m_sideColumn->setFixedWidth(kSidePanelWidth + 1);
    m_sideColumn->hide();
    rowLayout->addWidget(m_sideColumn);
    setBody(row);

    AppScope *scope = AppScope::of(this);
    auto *composer = new ConversationComposer(m_store, scope ? scope->api() : nullptr,
                                              scope ? scope->settings() : nullptr, m_chatId, m_topicId);
    connect(composer, &ConversationComposer::sent, this, [this] {
        // After the cleared composer has been laid out.
        QTimer::singleShot(0, this, [this] { m_view->scrollToBottomNow(); });
    });
    connect(this, &ChatThreadScreen::opened, composer, &ConversationComposer::threadLoaded);
    composer->setEscapeHandler([this] { return escape(); });
    // The wish is stored even on a narrow page, so the panel can move to the side column when the
    // page grows wide enough.
    connect(composer->composer(), &ChatComposer::sidePanelRequested, this, [this](bool open) {
        m_emojiPanelOpen = open;
        refreshSidePanel();
    });
    // Must come before buildActions(), which gives a waiting forward draft to m_composer.
    setComposer(composer);
    buildActions();
    setAcceptDrops(true);

    // While messages are selected the key copies them; otherwise the words
    // selected in the rows.
    connect(m_view, &TimelineView::copyRequested, this, [this] {
        if (m_threadActions && m_threadActions->selecting())
            m_threadActions->copySelected();
        else if (m_delegate)
            m_delegate->copySelection();
    });
    connect(m_view, &TimelineView::selectAllRequested, this, [this] {
        if (m_delegate)
            m_delegate->selectAll(m_view);
    });
    connect(m_view, &TimelineView::scrolled, this, &ChatThreadScreen::onScrolled);
    // A photo, video or location opens large, tapped in its bubble or chosen
    // by keyboard.
    connect(m_view, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openMedia(m_model->messageAt(index.row()));
    });
    connect(m_view, &TimelineView::jumpPressed, this, &ChatThreadScreen::scrollToBottom);
    connect(m_view, &TimelineView::followedNewest, this, [this] { refreshJumpDown(); });
    connect(m_view, &TimelineView::rowsPainted, this, &ChatThreadScreen::notePostsSeen);
    // Every change of the window counts the unread messages below the read
    // line again: an arrival, a removal, or a message deleted in place.
    const auto windowChanged = [this] {
        // The revision is part of the key under which unreadBelow() keeps its count, so it is
        // raised before refreshJumpDown() reads that count; the other way round the button would
        // show the old number.
        ++m_windowRevision;
        refreshJumpDown();
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this, windowChanged] {
        refreshChrome();
        fetchQuotes();
        windowChanged();
        scheduleReadCheck();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this, windowChanged] {
        refreshChrome();
        fetchQuotes();
        windowChanged();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this, windowChanged] {
        refreshChrome();
        windowChanged();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, windowChanged);
}

// The order of the add() calls is the index order of m_actions: refreshChrome() picks the buttons
// by MessageChannel, ChannelInbox, Manage, VoiceCall and More. A button added or moved here needs
// the same change in those constants.
void ChatThreadScreen::buildHeaderActions()
{
    auto add = [this](const QString &icon, const QString &label, const QString &name) {
        QToolButton *button = iconButton(icon, label, name, this);
        addAction(button);
        m_actions.append(button);
        return button;
    };
    connect(
        add(QStringLiteral("mail"), QStringLiteral("Message the channel"), QStringLiteral("message-channel")),
        &QToolButton::clicked, this, [this] {
            runFromClick(this, messageChannel(), kArea, QStringLiteral("message the channel failed"));
        });
    connect(add(QStringLiteral("inbox"), QStringLiteral("Direct messages"), QStringLiteral("channel-inbox")),
            &QToolButton::clicked, this, [this] {
                auto *inbox =
                    new ChannelInboxScreen(m_chatId, m_chat ? m_chat->title() : QStringLiteral("Channel"));
                // The new page has no parent until it is pushed, so without a navigator it has to
                // be deleted here or it would leak.
                if (Navigator *navigator = Navigator::of(this))
                    navigator->push(inbox);
                else
                    delete inbox;
            });
    connect(add(QStringLiteral("settings"), QStringLiteral("Manage group"), QStringLiteral("manage-chat")),
            &QToolButton::clicked, this, &ChatThreadScreen::openInfo);
    connect(add(QStringLiteral("phone"), QStringLiteral("Voice call"), QStringLiteral("voice-call")),
            &QToolButton::clicked, this, [this] { startCall(QStringLiteral("audio")); });
    QToolButton *more = add(QStringLiteral("more"), QStringLiteral("More"), QStringLiteral("chat-overflow"));
    connect(more, &QToolButton::clicked, this, [this, more] {
        if (!m_chat)
            return;
        ChatHeader::MenuInputs inputs;
        const std::optional<Chat> row = m_store ? m_store->chatById(m_chatId) : std::nullopt;
        inputs.muted = row ? (*row)->isMuted : (*m_chat)->isMuted;
        inputs.peerBlocked = m_peerBlocked;
        inputs.translateOffered = m_threadActions->translateOffered();
        inputs.anyTranslated = !m_threadActions->translations().isEmpty();
        KeyedMenu menu(this, QStringLiteral("chat-overflow-menu"));
        // The chat's own actions get the roomier rows of a screen menu.
        menu.setRowHeight(48);
        menu.setIconLook(22, 16);
        for (const ChatHeader::MenuEntry &entry : ChatHeader::overflowEntries(*m_chat, inputs))
            menu.add(entry.key, entry.label, entry.icon, entry.danger);
        // The lambda captures nothing and gets what it needs as parameters: these are kept in the
        // coroutine's frame, while captures would die with the lambda as soon as this handler
        // returns. The page is held by a guarded pointer, because it can close while the menu is
        // open.
        auto choose = [](QPointer<ChatThreadScreen> self, KeyedMenu menu, QPoint at) -> QCoro::Task<> {
            const std::optional<QString> key = co_await menu.choose(at);
            if (self && key)
                self->onMenu(*key);
        };
        runFromClick(this, choose(this, std::move(menu), more->mapToGlobal(QPoint(0, more->height()))), kArea,
                     QStringLiteral("menu failed"));
    });
}

// The keys are those of ChatHeader::overflowEntries(); one without a branch here does nothing. The
// key "report" is shared by people and chats, and hasPeer() picks which of the two is reported.
void ChatThreadScreen::onMenu(const QString &key)
{
    if (key == QLatin1String("search")) {
        openSearch();
        return;
    }
    if (key == QLatin1String("report")) {
        if (hasPeer())
            m_threadActions->reportPeer((*m_chat)->peer->id);
        else
            m_threadActions->reportChat();
        return;
    }
    if (key == QLatin1String("block")) {
        m_threadActions->toggleBlock();
        return;
    }
    if (key == QLatin1String("translate-chat")) {
        m_threadActions->toggleChatTranslation();
        return;
    }
    if (key == QLatin1String("wallpaper")) {
        m_threadActions->chooseWallpaper();
        return;
    }
    if (key == QLatin1String("auto-delete")) {
        m_threadActions->chooseAutoDelete();
        return;
    }
    if (key == QLatin1String("clear")) {
        m_threadActions->clearHistory();
        return;
    }
    if (key == QLatin1String("video-call")) {
        startCall(QStringLiteral("video"));
        return;
    }
    if (key == QLatin1String("mute")) {
        const std::optional<Chat> row = m_store ? m_store->chatById(m_chatId) : std::nullopt;
        m_threadActions->toggleMute(row ? (*row)->isMuted : (*m_chat)->isMuted);
        return;
    }
    if (key == QLatin1String("shared"))
        PopupRouting::openScreen(this, new SharedMediaScreen(m_chatId, m_chat ? m_chat->title() : QString()));
}

// Used by the header button, the menu, the call bar and the bubbles. CallEntry::placeCall()
// answers a text when there is something to tell the user, which shows for four seconds; otherwise
// nothing is said here. The page is passed as a guarded pointer, and whileAlive() ends the wait if
// it closes.
void ChatThreadScreen::startCall(const QString &type)
{
    auto place = [](QPointer<ChatThreadScreen> self, QString chatId, QString type) -> QCoro::Task<> {
        AppScope *scope = AppScope::of(self);
        if (!scope)
            co_return;
        const std::optional<QString> told =
            co_await whileAlive(self, CallEntry::placeCall(scope->callLinks(), chatId, type));
        if (told)
            showSnackBar(self, *told, 4000);
    };
    runFromClick(this, place(this, m_chatId, type), kArea, QStringLiteral("call failed"));
}

void ChatThreadScreen::openInfo()
{
    if (!m_chat)
        return;
    const QString type = (*m_chat)->type;
    // The info pages open 480 wide: a popup in the wide layout, else a page.
    PopupRouting::ScreenOptions options;
    options.width = 480;
    // Stays null for chats with no info page, such as saved messages and a channel's direct
    // messages; a tap then does nothing.
    QWidget *page = nullptr;
    if (hasPeer() && (*m_chat)->peer)
        page = new UserProfileScreen((*m_chat)->peer->id, m_chatId, false);
    else if (type == QLatin1String("group"))
        page = new GroupDetailScreen(m_chatId);
    else if (type == QLatin1String("channel"))
        page = new ChannelDetailScreen(m_chatId);
    if (!page)
        return;
    // What was changed there shows here as soon as the page closes.
    connect(page, &QObject::destroyed, this, &ChatThreadScreen::refreshChrome);
    PopupRouting::openScreen(this, page, options);
}

// Brings the whole page in line with the members and may be called as often as wanted, since the
// parts it calls compare or reuse what is there. It first decides between the state page and the
// conversation. The refresh methods at the end run only for a known chat: refreshBanners(),
// refreshBottom() and refreshTyping() dereference m_chat without a test of their own.
void ChatThreadScreen::refreshChrome()
{
    if (m_store && m_chat) {
        // The store's copy carries the live rights, mute state and counts.
        if (const std::optional<Chat> row = m_store->chatById(m_chatId))
            m_chat = row;
    }
    if (auto *composer = qobject_cast<ConversationComposer *>(m_composer); composer && m_chat)
        composer->setChat(*m_chat);
    if (m_chat)
        m_wallpaper->setChat(*m_chat);
    refreshMentionJump();
    // An error takes over the page only when there is no chat to show; with a chat it becomes the
    // line under the list. Loading likewise covers the case of no chat and no error.
    const bool failed = m_error && !m_chat;
    const bool loading = !failed && (m_loading || !m_chat);
    if (failed || loading) {
        const QString kind = failed ? QStringLiteral("error:") + *m_error : QStringLiteral("loading");
        // The error text is part of the kind, so a different message builds a new page while a
        // repeated refresh keeps the old one.
        if (m_statePage->property("kind").toString() != kind) {
            QWidget *state =
                failed
                    ? static_cast<QWidget *>(new ErrorStateView(
                          *m_error, [this] { runDetached(load(), kArea, QStringLiteral("reload failed")); }))
                    : new LoadingState(QStringLiteral("Loading conversation…"));
            state->setProperty("kind", kind);
            m_pages->replaceWidget(m_statePage, state);
            delete m_statePage;
            m_statePage = state;
        }
        m_pages->setCurrentWidget(m_statePage);
        // No title, avatar or marks until the chat is known.
        m_titleHolder->setVisible(!failed && m_chat);
        for (QToolButton *action : m_actions)
            action->hide();
        refreshSidePanel();
        return;
    }
    m_titleHolder->show();
    m_pages->setCurrentWidget(m_conversation);
    const Chat &chat = *m_chat;
    const QString type = chat->type;
    const bool group = type == QLatin1String("group");
    const bool channel = type == QLatin1String("channel");
    if (auto *avatar = m_titleHolder->findChild<ChatAvatar *>(QStringLiteral("chat-header-avatar")))
        avatar->setSpec(ChatRowTexts::avatarForChat(chat));
    // Later assignments replace earlier ones: offline or presence first, then a topic page names
    // its chat under the topic's title, then a channel's direct messages put their own line. The
    // last two therefore stand even while offline.
    std::optional<ChatHeader::Status> status;
    if (m_offline) {
        status = ChatHeader::Status{false, QStringLiteral("Waiting for network…")};
    } else {
        std::optional<ChatHeader::Presence> presence;
        const std::optional<PublicUser> &peer = m_peer ? m_peer : std::optional<PublicUser>(chat->peer);
        if (peer && m_store && m_store->hasPresence(peer->id))
            presence = ChatHeader::Presence{m_store->lastSeenOf(peer->id), m_store->isOnline(peer->id)};
        const bool typing = m_store && !m_store->typingIn(m_chatId).isEmpty() && !m_topicTitle;
        status = ChatHeader::chatHeaderStatus(chat, m_peer, presence, typing);
    }
    const QString title = m_topicTitle.value_or(chat.title());
    if (m_topicTitle)
        status = ChatHeader::Status{false, chat.title()};
    // A channel's direct messages name the channel (to its admins) under the title.
    const bool channelDm = type == QLatin1String("channel_dm");
    if (channelDm) {
        QString line = QStringLiteral("Direct messages");
        // A plain member reads "Direct messages"; anyone else also gets the channel, as in "Direct
        // messages · News", or "Channel" when it has no name.
        if (chat->myRole != QLatin1String("member"))
            line += QStringLiteral(" · ") +
                    (chat->more().directMessagesOf ? chat->more().directMessagesOf->name : std::nullopt)
                        .value_or(QStringLiteral("Channel"));
        status = ChatHeader::Status{false, line};
    }
    const bool tappable = !m_topicTitle && !channelDm && (hasPeer() || group || channel);
    m_title->set(title, status, chat->isMuted, chat->isService, tappable);
    m_title->setStatusKey(channelDm ? QStringLiteral("dm-subtitle") : QStringLiteral("chat-status"));
    setTitle(title);
    setAccessibleName(title);
    const bool inSearch = m_search != nullptr;
    // The two channel buttons serve different people: this one a member of a channel that takes
    // messages, the next one whoever holds the right to post. While the search bar fills the title
    // none of the five buttons is shown.
    m_actions.at(MessageChannel)
        ->setVisible(!inSearch && channel && chat->directMessages.value_or(false) &&
                     chat->myRole == QLatin1String("member"));
    m_actions.at(ChannelInbox)
        ->setVisible(!inSearch && channel && chat.hasRight(QStringLiteral("post_messages")));
    m_actions.at(Manage)->setVisible(!inSearch && (group || channel));
    m_actions.at(Manage)->setToolTip(channel ? QStringLiteral("Manage channel")
                                             : QStringLiteral("Manage group"));
    m_actions.at(Manage)->setAccessibleName(m_actions.at(Manage)->toolTip());
    m_actions.at(VoiceCall)->setVisible(!inSearch && ((hasPeer() && !chat->isService) || group));
    m_actions.at(More)->setVisible(!inSearch);
    // Has to follow the lines above, which have just set the buttons' visibility for a page
    // without a selection.
    if (m_threadActions && m_threadActions->selecting()) {
        for (QToolButton *action : m_actions)
            action->hide();
        m_selectionBar->set(m_threadActions->selection().size(), chat.contentLocked(),
                            m_threadActions->selectionReportable());
    }
    m_errorLine->setVisible(m_error.has_value());
    m_errorLine->setText(m_error.value_or(QString()));
    m_progress->setVisible(m_switching || m_threadActions->translatingChat());
    refreshRows();
    refreshBanners();
    refreshTyping();
    refreshBottom();
    refreshSidePanel();
}

void ChatThreadScreen::connectDelegate()
{
    connect(m_delegate, &MessageBubbleDelegate::quoteActivated, this,
            [this](const QString &, const QString &quoted) { jumpToMessage(quoted); });
    // Before the list stands at its opening position a request for older messages is dropped;
    // openAtUnread() loads those it needs by itself.
    connect(m_delegate, &MessageBubbleDelegate::loadOlderRequested, this, [this] {
        if (m_model && m_positioned)
            m_model->loadOlderNow();
    });
    connect(m_delegate, &MessageBubbleDelegate::retryRequested, this, [this](const QString &clientMessageId) {
        auto retry = [](QPointer<ChatsStore> store, QString id) -> QCoro::Task<> {
            if (const std::optional<OutgoingText> text = store ? store->outgoingTextById(id) : std::nullopt)
                co_await store->retryText(*text);
        };
        // A new failure shows as the bubble's mark again; nothing more is said.
        runDetached(retry(m_store, clientMessageId), kArea, QStringLiteral("retry failed"));
    });
    connect(m_delegate, &MessageBubbleDelegate::deleteRequested, this,
            [this](const QString &clientMessageId) {
                if (const std::optional<OutgoingText> text =
                        m_store ? m_store->outgoingTextById(clientMessageId) : std::nullopt)
                    m_store->deleteText(*text);
            });
    // These callbacks read m_chat and m_threadActions at the time of the call. The test for a null
    // m_threadActions is there because buildChrome() connects the delegate before buildActions()
    // creates them.
    MessageTaps::Host taps;
    taps.chat = [this] { return m_chat; };
    taps.selecting = [this] { return m_threadActions && m_threadActions->selecting(); };
    taps.openMedia = [this](const Message &message) { openMedia(message); };
    taps.startCall = [this](const QString &type) { startCall(type); };
    taps.recordView = [this](const QString &messageId) { recordView(messageId); };
    taps.reloadNewest = [this] {
        if (m_store)
            runFromClick(this, m_store->loadMessages(m_chatId, m_topicId), kArea, QStringLiteral("reload"));
    };
    taps.vote = [this](const Message &message, const QStringList &optionIds) {
        if (m_store)
            runFromClick(this, m_store->votePoll(m_chatId, message->poll->id, optionIds), kArea,
                         QStringLiteral("vote failed"));
    };
    taps.openStickerPack = [this](const QString &packId) {
        // Its stickers can be sent from the sheet when the chat takes them.
        QPointer<ConversationComposer> conversation = qobject_cast<ConversationComposer *>(m_composer);
        StickerActions::SendSticker send;
        if (conversation && conversation->maySendStickers())
            send = [conversation](const Sticker &sticker) {
                if (conversation)
                    runDetached(conversation->sendSticker(sticker), kArea,
                                QStringLiteral("sticker not sent"));
            };
        StickerPackSheet::present(this, packId, std::nullopt, std::move(send));
    };
    m_taps = new MessageTaps(m_delegate, this, m_store, std::move(taps));
    BubbleLooks looks;
    if (m_store) {
        AppScope *scope = AppScope::of(this);
        looks.media = new BubbleMedia(&m_store->mediaIndex(), &m_store->audio(),
                                      scope ? scope->settings() : nullptr, this);
        looks.media->setDownloads(scope ? scope->downloads() : nullptr);
        // A file dragged from its bubble leaves the window as a file.
        m_dragOut = new DragOutRegion(
            m_view->viewport(),
            [this](QPoint at) -> std::optional<Media> {
                const QModelIndex index = m_view->indexAt(at);
                if (!index.isValid())
                    return std::nullopt;
                const QRect row = m_view->visualRect(index);
                // The delegate measures in coordinates of the row, so the pointer's place in the
                // viewport is taken relative to the row's corner: a point at y 250 in a row
                // starting at 200 becomes y 50.
                return m_delegate->mediaAt(index, row.width(), QPointF(at - row.topLeft()));
            },
            &m_store->mediaIndex(), scope ? scope->downloads() : nullptr);
    }
    // The delegate asks these functions for what a bubble shows. They look things up when called,
    // so badges, receipts and names that arrive later are found without setting the looks again;
    // where the size of a row depends on them, invalidate() is called besides.
    looks.dayLabel = &ThreadDays::dateSeparatorLabel;
    looks.receipt = [this](const Message &message) {
        return m_store && m_chat ? m_store->receiptFor(m_chatId, message->sequence, *m_chat) : Receipt::Sent;
    };
    looks.memberBadge = [this](const QString &userId) { return m_memberBadges.value(userId); };
    looks.nameColorKey = [this](const Message &message) {
        return ThreadLooks::nameColorKey(m_store, message);
    };
    looks.forwardedLabel = [this](const Message &message) {
        return ThreadLooks::forwardedLabel(m_store, message);
    };
    looks.thumbnail = [this, media = looks.media](const Message &message, int pixelWidth,
                                                  const QPainter *painter, const QRectF &box) {
        return ThreadLooks::replyThumbnail(m_store, media, message, pixelWidth, painter, box);
    };
    looks.authorName = [this](const Message &message) { return m_model->authorName(message); };
    looks.userName = [this](const QString &userId) {
        const std::optional<PublicUser> user = userRecord(userId);
        return user ? user->displayName.value_or(user->username.value_or(QString())) : QString();
    };
    looks.userAvatar = [this](const QString &userId) -> std::optional<AvatarSpec> {
        const std::optional<PublicUser> user = userRecord(userId);
        return user ? std::optional(ChatRowTexts::avatarForUser(*user)) : std::nullopt;
    };
    looks.serviceLine = [this](const Message &message) {
        return ServiceLines::sentence(message, m_chat, m_store, myId());
    };
    if (m_store) {
        // Service lines, quotes and forwarded headers name people besides
        // the sender: their records arriving later change the row.
        connect(m_store->users(), &UserDirectory::userChanged, this, [this](const QString &userId) {
            // One affected row is enough: invalidate() and the repaint serve the whole list, so
            // the search ends at the first match. A change of someone who does not occur in the
            // loaded rows costs no new layout.
            for (int row = 0; row < m_model->storedCount(); ++row) {
                const Message &message = m_model->messageAt(row);
                const std::shared_ptr<const ServiceInfo> &event = message->service;
                const QVariant quoted = m_model->index(row).data(TimelineRoles::ReplyQuoteRole);
                if ((event && (event->actorId == userId || event->targetIds.contains(userId))) ||
                    message.extra().forwardedFromUserId == userId ||
                    (quoted.isValid() && quoted.value<Message>()->senderId == userId)) {
                    m_delegate->invalidate();
                    m_view->viewport()->update();
                    return;
                }
            }
        });
    }
    // Adds the story quote to the same looks, so it must run before setLooks() passes them on.
    connectStoryQuotes(looks);
    m_delegate->setLooks(looks);
}

// Needs the story service and the server connection; if either is missing, looks.storyQuote stays
// unset. The callbacks hold the service by a guarded pointer, and the quote answers Gone when the
// service no longer exists.
void ChatThreadScreen::connectStoryQuotes(BubbleLooks &looks)
{
    AppScope *scope = AppScope::of(this);
    QPointer<StoryQuotes> quotes = scope ? scope->storyQuotes() : nullptr;
    ApiService *api = scope ? scope->api() : nullptr;
    if (!quotes || !api)
        return;
    // Opening the thread builds its bubbles anew: failed fetches go again.
    quotes->armRetries();
    looks.storyQuote = [quotes, api](const QString &storyId) {
        return quotes ? quotes->quote(*api, storyId, true) : StoryQuotes::Quote{StoryQuotes::State::Gone, {}};
    };
    connect(quotes, &StoryQuotes::changed, this, [this] {
        m_delegate->invalidate();
        m_view->viewport()->update();
    });
    connect(m_delegate, &MessageBubbleDelegate::storyQuoteActivated, this,
            [this, quotes, api](const QString &id) {
                if (!quotes)
                    return;
                const StoryQuotes::Quote quote = quotes->quote(*api, id);
                if (quote.story) {
                    // The viewer plays groups, so the quoted story is wrapped in a group of one
                    // inside a shared list. The viewer alters that list in place; on
                    // storyChanged() the story is looked up in it again, and revise() receives the
                    // new version, or none if it was deleted.
                    auto groups = std::make_shared<QList<StoryGroup>>(QList{StoryGroup{{*quote.story}}});
                    if (auto *viewer = qobject_cast<StoryViewScreen *>(openStoryViewer(this, groups, 0)))
                        connect(viewer, &StoryViewScreen::storyChanged, quotes, [quotes, groups, id] {
                            quotes->revise(id, StoryViewScreen::find(*groups, id));
                        });
                } else if (quote.state == StoryQuotes::State::Gone)
                    showSnackBar(this, QStringLiteral("This status is no longer available."), 4000);
            });
}

// Connects ThreadActions, which carries out what is done to messages and to the chat, with the
// page. Through the host it reads the page's present state and writes back errors, a new chat or a
// block; those writing callbacks end in refreshChrome() so that the change shows. Expects the
// delegate, the model, the view and the composer to exist.
void ChatThreadScreen::buildActions()
{
    ThreadActions::Host host;
    host.chat = [this] { return m_chat; };
    host.thread = [this] { return shown(); };
    host.setError = [this](const std::optional<QString> &text) {
        m_error = text;
        refreshChrome();
    };
    host.composer = [this] { return qobject_cast<ConversationComposer *>(m_composer); };
    host.peer = [this]() -> std::optional<PublicUser> {
        if (!hasPeer())
            return std::nullopt;
        return m_peer ? m_peer : std::optional<PublicUser>((*m_chat)->peer);
    };
    host.peerBlocked = [this] { return m_peerBlocked; };
    host.setPeerBlocked = [this](bool blocked) {
        m_peerBlocked = blocked;
        refreshChrome();
    };
    host.selectedText = [this] { return m_delegate ? m_delegate->selectedText() : QString(); };
    host.replaceChat = [this](const Chat &chat) {
        m_chat = chat;
        refreshChrome();
        scheduleReadCheck();
    };
    host.close = [this] { PopupRouting::closeScreen(this); };
    host.closeToFirst = [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popUntil([navigator](QWidget *) { return navigator->depth() <= 1; });
    };
    host.pinsChanged = [this] { runDetached(loadPins(), kArea, QStringLiteral("pins failed")); };
    m_threadActions = new ThreadActions(m_store, m_chatId, m_topicId, this, std::move(host));
    connect(m_delegate, &MessageBubbleDelegate::actionsRequested, this,
            [this](const QString &messageId, QPoint at) {
                // While selecting, a right click or a row's menu button does
                // nothing: only taps and long presses change the selection.
                if (m_threadActions->selecting())
                    return;
                m_threadActions->showMenu(messageId, at);
            });
    connect(m_delegate, &MessageBubbleDelegate::reactionToggled, this,
            [this](const QString &messageId, const QString &emoji) {
                if (const std::optional<Message> message =
                        m_store ? m_store->messageById(m_chatId, messageId) : std::nullopt)
                    m_threadActions->react(*message, emoji);
            });
    m_selectionOverlay = new SelectionOverlay(m_view, m_model);
    connect(m_selectionOverlay, &SelectionOverlay::toggled, this, [this](const QString &messageId) {
        const std::optional<Message> message =
            m_store ? m_store->messageById(m_chatId, messageId) : std::nullopt;
        // The placeholder of a deleted or moderated message takes no taps.
        if (message && MessageActions::isLive(*message))
            m_threadActions->toggleSelected(*message);
    });
    m_selectionOverlay->setMemberAt([this](QPoint at) {
        const QModelIndex index = m_view->indexAt(at);
        if (!index.isValid())
            return QString();
        const QRect row = m_view->visualRect(index);
        return m_delegate->memberAt(index, row.width(), at - row.topLeft());
    });
    connect(m_selectionOverlay, &SelectionOverlay::longPressed, this,
            [this](const QString &messageId) { m_threadActions->showMenu(messageId, std::nullopt); });
    connect(m_selectionOverlay, &SelectionOverlay::dragSelected, this, [this](const QStringList &ids) {
        m_delegate->clearSelection();
        m_threadActions->dragSelect(ids);
    });
    m_selectionBar = new SelectionBar(m_titleHolder);
    m_titleStack->addWidget(m_selectionBar);
    connect(m_selectionBar, &SelectionBar::cancelled, m_threadActions, &ThreadActions::clearSelection);
    connect(m_selectionBar, &SelectionBar::copyPressed, m_threadActions, &ThreadActions::copySelected);
    connect(m_selectionBar, &SelectionBar::forwardPressed, m_threadActions, &ThreadActions::forwardSelected);
    connect(m_selectionBar, &SelectionBar::reportPressed, m_threadActions, &ThreadActions::reportSelected);
    connect(m_selectionBar, &SelectionBar::deletePressed, m_threadActions, &ThreadActions::deleteSelected);
    connect(m_threadActions, &ThreadActions::selectionChanged, this, &ChatThreadScreen::refreshSelection);
    connect(m_threadActions, &ThreadActions::translationsChanged, this, [this] {
        m_delegate->setTranslations(m_threadActions->translations());
        m_progress->setVisible(m_switching || m_threadActions->translatingChat());
    });
    connect(m_threadActions, &ThreadActions::requestBusyChanged, this, [this] {
        if (m_requestBar)
            m_requestBar->setBusy(m_threadActions->requestBusy());
    });
    // A forward left for this chat by another thread shows above the composer.
    if (m_store) {
        if (const std::optional<ForwardDraft> draft = ForwardDrafts::of(m_store).take(m_chatId))
            if (auto *composer = qobject_cast<ConversationComposer *>(m_composer))
                composer->setForwardDraft(*draft);
    }
}

// Runs when the selected messages change and switches the page between its two modes. While
// something is selected the title stack shows the selection bar and the header buttons are hidden;
// when the last message is let go, refreshChrome() brings the buttons back by the normal rules.
void ChatThreadScreen::refreshSelection()
{
    const QStringList &selected = m_threadActions->selection();
    m_selectionOverlay->setSelection(selected);
    // Entering or leaving the selection lays the rows out again around their marks.
    refreshRows();
    const QSet<QString> changed = m_delegate->setSelectedMessages(selected);
    if (PaintedRows *rows = PaintedRows::of(m_view))
        for (const QString &id : changed)
            rows->checkChanged(m_model->index(m_model->rowOf(id)));
    m_model->setCallBackOffered(selected.isEmpty());
    if (selected.isEmpty()) {
        // A search left open under the selection gets its bar back; otherwise the plain title
        // returns. The test for the current page keeps a title that is already showing from being
        // switched.
        if (m_titleStack->currentWidget() == m_selectionBar)
            m_titleStack->setCurrentIndex(m_searchBar ? m_titleStack->indexOf(m_searchBar) : 0);
        refreshChrome();
        return;
    }
    m_selectionBar->set(selected.size(), m_chat && m_chat->contentLocked(),
                        m_threadActions->selectionReportable());
    m_titleStack->setCurrentWidget(m_selectionBar);
    for (QToolButton *action : m_actions)
        action->hide();
}

// Passes the delegate what it needs to know of the chat and gives the banner its pins. It does not
// touch the rows' data, so it can be called after a change of rights, of the search text or of the
// selection.
void ChatThreadScreen::refreshRows()
{
    // Pins can be listed before the chat itself is known (a reconnect
    // during the first load); they are shown once it is.
    if (!m_chat)
        return;
    const Chat &chat = *m_chat;
    BubbleContext context;
    context.myUserId = m_store ? m_store->myId() : std::nullopt;
    context.showSenderNames = chat->type != QLatin1String("direct");
    context.showAvatars = chat->type == QLatin1String("group");
    // Channel posts carry their views and the line that opens their comments.
    context.showComments = chat->type == QLatin1String("channel");
    context.searchQuery = m_search ? m_search->query() : QString();
    context.selectable = !chat.contentLocked();
    if (m_selectionOverlay)
        m_selectionOverlay->setDragSelectable(context.selectable && !chat->isService);
    context.request = chat->isRequest;
    context.selecting = m_threadActions && !m_threadActions->selection().isEmpty();
    context.anonymousAvatar = ChatRowTexts::avatarForChat(chat);
    // In a channel's direct messages the subscriber goes unnamed, and the
    // channel stands behind anonymous posts.
    if (const std::optional<DirectMessagesOf> &of = chat->more().directMessagesOf;
        of && chat.kind() == ChatKind::ChannelDm) {
        context.unnamedSenderId = of->user.id;
        const std::optional<QString> photo =
            of->avatarUrl && !of->avatarUrl->isEmpty()
                ? std::optional(ViewerSupport::absoluteMediaUrl(*of->avatarUrl))
                : std::nullopt;
        context.anonymousAvatar =
            AvatarSpec{photo, of->name.value_or(QStringLiteral("Channel")), of->id, {}, false};
    }
    if (m_delegate && !(context == m_delegate->context()))
        m_delegate->setContext(context);
    // Pins of the loaded messages; the banner starts again when their number changes.
    const QList<Message> pins = mergePins(m_serverPins, shown());
    if (pins.size() != m_pinCount) {
        m_pinCount = int(pins.size());
        m_pinIndex = 0;
    }
    m_pinned->setPins(pins, m_pinIndex);
}

void ChatThreadScreen::refreshBanners()
{
    const std::optional<PublicUser> &peer =
        m_peer ? m_peer : (m_chat ? std::optional<PublicUser>((*m_chat)->peer) : std::nullopt);
    const bool wanted = hasPeer() && peer && peer->personalChannel;
    auto *current = qobject_cast<PersonalChannelBanner *>(m_banner);
    if (!wanted) {
        delete m_banner;
        m_banner = nullptr;
    } else if (!current) {
        auto *banner = new PersonalChannelBanner(*peer->personalChannel, m_store, m_conversation);
        // The channel goes over this chat, in the pane as on the page
        // stack, so that Back comes back here.
        connect(banner, &PersonalChannelBanner::openChat, this, [this](const QString &id) {
            if (Navigator *navigator = Navigator::of(this))
                navigator->push(new ChatThreadScreen(id));
        });
        // Under the audio strip, which always comes first.
        m_column->insertWidget(m_store ? 1 : 0, banner);
        m_banner = banner;
    } else {
        current->setChannel(*peer->personalChannel);
    }
    refreshCallBar();
    // The list, or what stands in for an empty thread.
    if (m_model->rowCount() > 0) {
        m_listStack->setCurrentWidget(m_view);
        return;
    }
    const QString key = (*m_chat)->more().welcomeMessage ? QStringLiteral("welcome")
                        : m_offline                      ? QStringLiteral("offline")
                                                         : QStringLiteral("empty");
    if (!m_emptyPage || m_emptyPage->property("kind").toString() != key) {
        QWidget *page = nullptr;
        if ((*m_chat)->more().welcomeMessage)
            page = new WelcomeBanner(*(*m_chat)->more().welcomeMessage);
        else if (m_offline)
            page = new LoadingState(QStringLiteral("Waiting for network…"));
        else
            page = new EmptyStateView((*m_chat)->type == QLatin1String("channel")
                                          ? QStringLiteral("No posts yet.")
                                          : QStringLiteral("No messages yet — say hello."));
        page->setProperty("kind", key);
        delete m_emptyPage;
        m_emptyPage = page;
        m_listStack->addWidget(page);
    }
    m_listStack->setCurrentWidget(m_emptyPage);
}

// Decides what stands at the foot of the page. A message request shows its bar and hides the
// composer; elsewhere the composer is shown unless refreshNotice() says that something replaces
// it. The composer is hidden and not deleted, so its contents are still there when the request is
// accepted or the notice goes.
void ChatThreadScreen::refreshBottom()
{
    const Chat &chat = *m_chat;
    if (chat->isRequest) {
        if (m_composer)
            m_composer->hide();
        if (!m_requestBar) {
            m_requestBar = new MessageRequestBar(chat->type == QLatin1String("direct"), hasPeer(),
                                                 chat.title(), m_conversation);
            connect(m_requestBar, &MessageRequestBar::acceptPressed, m_threadActions,
                    &ThreadActions::acceptRequest);
            connect(m_requestBar, &MessageRequestBar::deletePressed, m_threadActions,
                    &ThreadActions::deleteRequest);
            connect(m_requestBar, &MessageRequestBar::blockPressed, m_threadActions,
                    &ThreadActions::blockRequest);
            connect(m_requestBar, &MessageRequestBar::reportPressed, this, [this] {
                if (hasPeer())
                    m_threadActions->reportPeer((*m_chat)->peer->id);
                else
                    m_threadActions->reportChat();
            });
            m_bottom->addWidget(m_requestBar);
        }
        m_requestBar->setBusy(m_threadActions->requestBusy());
        // For a request refreshNotice() finds nothing to say, and so removes a notice or an
        // unblock button left from before.
        refreshNotice(chat);
        refreshLiveLocations();
        return;
    }
    delete m_requestBar;
    m_requestBar = nullptr;
    const bool replaced = refreshNotice(chat);
    if (m_composer)
        m_composer->setVisible(!replaced);
    // Comes last, because it asks whether the composer is visible.
    refreshLiveLocations();
}

// Returns true when the composer has to give way: to the request bar, to the unblock button or to
// a notice. The widgets are made when first needed and deleted when their reason ends. A single
// label serves for the different notices, so its object name and text are set again whenever one
// is shown.
bool ChatThreadScreen::refreshNotice(const Chat &chat)
{
    // A blocked peer: the composer's place holds the unblock button.
    const bool unblock = !chat->isRequest && m_peerBlocked && hasPeer();
    if (unblock && !m_unblock) {
        m_unblock = new QPushButton(m_conversation);
        m_unblock->setObjectName(QStringLiteral("unblock-peer"));
        m_unblock->setProperty("kind", QStringLiteral("text"));
        m_unblock->setCursor(Qt::PointingHandCursor);
        connect(m_unblock, &QPushButton::clicked, m_threadActions, &ThreadActions::toggleBlock);
        m_bottom->addWidget(m_unblock);
    } else if (!unblock) {
        delete m_unblock;
        m_unblock = nullptr;
    }
    if (m_unblock)
        m_unblock->setText(unblockLabel());
    QString notice;
    QString key = QStringLiteral("restricted-notice");
    const QString type = chat->type;
    if (chat->isRequest || unblock) {
        // The request bar or the unblock button stands there.
    } else if (type == QLatin1String("channel_dm")) {
        const std::optional<Chat> row = m_store ? m_store->chatById(m_chatId) : std::nullopt;
        const std::optional<DirectMessagesOf> &of = (row ? *row : chat)->more().directMessagesOf;
        if (of && of->directMessages == false) {
            notice = QStringLiteral("This channel isn't taking messages right now.");
            key = QStringLiteral("dm-closed");
        }
    } else if (type == QLatin1String("channel") && !chat.hasRight(QStringLiteral("post_messages"))) {
        notice = chat->myRole == QLatin1String("member")
                     ? QStringLiteral("Only admins and moderators can post in this channel.")
                     : QStringLiteral("You don't have the right to post in this channel.");
    } else if (type == QLatin1String("group") && !chat.canSendAnything()) {
        notice = ThreadBanners::restrictedNotice(chat);
    }
    if (notice.isEmpty()) {
        delete m_notice;
        m_notice = nullptr;
        return chat->isRequest || unblock;
    }
    if (!m_notice) {
        auto *label = new QLabel(m_conversation);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(16, 14, 16, 14);
        m_bottom->addWidget(label);
        m_notice = label;
    }
    m_notice->setObjectName(key);
    if (const QString look = QStringLiteral("color: %1;").arg(colors().textMuted.name());
        m_notice->styleSheet() != look)
        m_notice->setStyleSheet(look);
    static_cast<QLabel *>(m_notice)->setText(notice);
    return true;
}

// Prefers the fetched record to the one in the chat, and the display name to the user name; when
// that comes out empty the button reads "Unblock Unnamed account".
QString ChatThreadScreen::unblockLabel() const
{
    const std::optional<PublicUser> &peer = m_peer ? m_peer : std::optional<PublicUser>((*m_chat)->peer);
    QString name = peer ? peer->displayName.value_or(peer->username.value_or(QString())) : QString();
    if (name.isEmpty())
        name = QStringLiteral("Unnamed account");
    return QStringLiteral("Unblock ") + name;
}

// The bar exists for as long as the chat is a group, and a refresh keeps the one already there. It
// is inserted at the pinned banner's current index: with the audio strip at 0 and the banner at 1,
// the bar takes 1 and the banner moves to 2.
void ChatThreadScreen::refreshCallBar()
{
    const bool group = m_chat && (*m_chat)->type == QLatin1String("group");
    if (!group) {
        delete m_callBar;
        m_callBar = nullptr;
        return;
    }
    if (m_callBar)
        return;
    m_callBar = new LiveCallBar(m_store, m_chatId, m_conversation);
    connect(m_callBar, &LiveCallBar::joinRequested, this, &ChatThreadScreen::startCall);
    m_column->insertWidget(m_column->indexOf(m_pinned), m_callBar);
}

void ChatThreadScreen::refreshTyping()
{
    // In a forum topic or a channel's direct messages typing shows under the
    // list; elsewhere the header's status line says it.
    const bool here = m_topicTitle || (*m_chat)->type == QLatin1String("channel_dm");
    const bool typing = here && m_store && !m_store->typingIn(m_chatId).isEmpty();
    const QString look = QStringLiteral("color: %1;").arg(colors().textMuted.name());
    if (m_typingLine->styleSheet() != look)
        m_typingLine->setStyleSheet(look);
    m_typingLine->setVisible(typing);
}

void ChatThreadScreen::refreshLiveLocations()
{
    // The user's own live locations of the thread (cleared ones too), above
    // the composer while it is shown.
    QList<Message> mine;
    QStringList keys;
    // isVisibleTo() asks whether the composer would be visible if the conversation were, so the
    // strip is right even while the page itself is not on screen; isVisible() would be false then.
    const bool composing = m_composer && m_composer->isVisibleTo(m_conversation) && !(*m_chat)->isRequest;
    if (composing && m_store) {
        const QString me = myId();
        for (const Message &message : m_store->messagesOf(m_key)) {
            if (message->senderId != me)
                continue;
            if (const std::optional<QDateTime> until = LiveLocationSharer::liveUntilOf(message)) {
                mine.append(message);
                // The key joins id and end time, so a location that is extended changes the list
                // even though the message stays the same one. While the keys are equal the strip
                // is left as it is.
                keys.append(message->id + u'@' + until->toString(Qt::ISODate));
            }
        }
    }
    if (mine.isEmpty()) {
        delete m_liveStrip;
        m_liveStrip = nullptr;
        m_liveKeys.clear();
        return;
    }
    if (!m_liveStrip) {
        auto announce = [store = m_store](const Message &message) {
            if (store)
                LiveLocationSharer::instance().start(store, message);
        };
        auto stop = [store = m_store](Message message) {
            return ChatThreadScreenLocal::stopLiveLocation(store, std::move(message));
        };
        m_liveStrip = new LiveLocationStrip(announce, stop, m_conversation);
        m_bottom->insertWidget(0, m_liveStrip);
        // A new strip is empty, so the remembered keys are forgotten and the comparison below
        // fills it.
        m_liveKeys.clear();
    }
    if (keys != m_liveKeys) {
        m_liveKeys = keys;
        m_liveStrip->setMessages(mine);
    }
}

// Shows the emoji panel beside the thread when the page is at least 800 wide and the panel is
// asked for; otherwise the side panel is deleted. The composer is told before the early return, so
// it learns in both cases whether the side column is there for the panel.
void ChatThreadScreen::refreshSidePanel()
{
    auto *conversation = qobject_cast<ConversationComposer *>(m_composer);
    const bool wide = width() >= kWidePage;
    if (conversation)
        conversation->composer()->setSidePanel(wide, m_emojiPanelOpen);
    const bool shown = wide && m_emojiPanelOpen && conversation && m_chat && !m_loading &&
                       m_pages->currentWidget() == m_conversation;
    if (!shown) {
        delete m_sidePanel;
        m_sidePanel = nullptr;
        m_sideColumn->hide();
        return;
    }
    const ComposerInputs &inputs = conversation->composer()->inputs();
    if (!m_sidePanel) {
        m_sidePanel = new ComposerPanel(conversation->controller(), inputs.canSendText, inputs.stickers,
                                        inputs.gifs, m_sideColumn);
        m_sidePanel->setObjectName(QStringLiteral("emoji-side-panel"));
        conversation->followPanel(m_sidePanel);
        m_sideColumn->layout()->addWidget(m_sidePanel);
    } else {
        // A change of the chat's rights keeps the tab shown while it is still offered.
        m_sidePanel->setOffered(inputs.canSendText, inputs.stickers, inputs.gifs);
    }
    const QString line = QStringLiteral("background: %1;").arg(colors().divider.name());
    if (auto *divider = m_sideColumn->findChild<QWidget *>(QStringLiteral("emoji-side-divider"));
        divider && divider->styleSheet() != line)
        divider->setStyleSheet(line);
    m_sideColumn->show();
}

void ChatThreadScreen::refreshMentionJump()
{
    const qint64 count = m_chat ? (*m_chat)->unreadMentionsCount : 0;
    if (count <= 0) {
        if (m_mentionJump)
            m_view->setMentionButton(nullptr);
        return;
    }
    if (!m_mentionJump && m_store) {
        QPointer<ChatsStore> store = m_store;
        const QString chatId = m_chatId;
        auto load = [store, chatId]() -> QCoro::Task<QList<std::pair<QString, qint64>>> {
            QList<std::pair<QString, qint64>> pairs;
            if (!store)
                co_return pairs;
            for (const UnreadMention &mention : co_await store->unreadMentions(chatId))
                pairs.append({mention.messageId, mention.sequence});
            co_return pairs;
        };
        m_mentionJump = new MentionJumpButton(load);
        connect(m_mentionJump, &MentionJumpButton::jump, this,
                [this](const QString &messageId) { jumpToMessage(messageId); });
        m_view->setMentionButton(m_mentionJump);
    }
    if (m_mentionJump)
        m_mentionJump->setCount(count);
}

// Takes ownership: the former composer is deleted. The new one goes to the top of the foot area,
// before the request bar or a notice; a live location strip is put above it afterwards.
void ChatThreadScreen::setComposer(QWidget *composer)
{
    if (m_composer == composer)
        return;
    delete m_composer;
    m_composer = composer;
    if (composer)
        m_bottom->insertWidget(0, composer);
}

// ---- loading ----------------------------------------------------------------

QCoro::Task<> ChatThreadScreen::load()
{
    if (!m_store)
        co_return;
    // Messages from an earlier visit are still in the store. With the chat known too they are
    // shown at once, so neither the loading page nor the cached copy is needed.
    const bool had = !m_store->messagesOf(m_key).isEmpty();
    if (!m_chat)
        m_chat = m_store->chatById(m_chatId);
    // A retry after a failure does not go back to the loading page either, as long as the chat is
    // known: the page keeps saying that it waits for the network.
    m_loading = had ? false : !m_offline;
    m_error.reset();
    refreshChrome();
    try {
        if (!had) {
            co_await whileAlive(this, m_store->loadCachedMessages(m_chatId, m_topicId));
            if (!m_store->messagesOf(m_key).isEmpty()) {
                m_loading = false;
                refreshChrome();
            }
        }
        std::optional<Chat> chat = m_store->chatById(m_chatId);
        if (!chat)
            chat = co_await whileAlive(this, m_store->fetchChat(m_chatId));
        co_await whileAlive(this, m_store->loadMessages(m_chatId, m_topicId));
        // Assigned after the messages have come: a failure before this leaves m_chat as it was,
        // and the handler below decides by it whether an error page is shown.
        m_chat = chat;
        m_loading = false;
        m_offline = false;
        refreshChrome();
        if (hasPeer()) {
            const QString peerId = (*m_chat)->peer->id;
            runDetached(refreshPeer(peerId), kArea, QStringLiteral("peer refresh failed"));
            // load() can run again after a reconnect, and the test keeps that from starting a
            // second timer. The peer is fetched now and then every 60000 ms, once a minute.
            if (!m_peerTimer) {
                m_peerTimer = new QTimer(this);
                m_peerTimer->setInterval(60000);
                connect(m_peerTimer, &QTimer::timeout, this, [this, peerId] {
                    runDetached(refreshPeer(peerId), kArea, QStringLiteral("peer refresh failed"));
                });
                m_peerTimer->start();
            }
            runDetached(loadBlocked(peerId), kArea, QStringLiteral("block list failed"));
        }
        if ((*m_chat)->type == QLatin1String("group"))
            runDetached(loadMemberBadges(), kArea, QStringLiteral("member badges failed"));
        // Detached, so opening the thread does not wait for the pins, and a failure there doesn't
        // count as a failed load. The same holds for the peer, the block list and the badges
        // above.
        runDetached(loadPins(), kArea, QStringLiteral("pins failed"));
        co_await openAtUnread(*m_chat);
        // The jump to a requested message waits for the opening position, which would otherwise
        // scroll away from it. m_jumpedToInitial keeps a later reload from taking the reader back
        // there.
        if (m_messageId && !m_jumpedToInitial) {
            m_jumpedToInitial = true;
            jumpToMessage(*m_messageId);
        }
    } catch (const OwnerGone &) {
        // The page no longer exists in this case, so none of its members may be touched.
        throw;
    } catch (...) {
        const std::optional<ServerRefusal> refusal = ServerRefusal::of(std::current_exception());
        // Someone banned sees the server's message in place of the chat, even when the chat and
        // its cached messages are known; without the reset the thread would stay on screen with a
        // waiting status.
        if (refusal && refusal->code == QLatin1String("chat_banned"))
            m_chat.reset();
        if (!m_chat)
            m_error = refusal ? refusal->message
                              : QStringLiteral("Something went wrong. Check your connection and try again.");
        // Set for any failure that gets here, not just a lost connection: it is what makes the
        // next socketOpened run load() again. The exception is passed on after the page has been
        // updated, for runDetached() to deal with.
        m_offline = true;
        m_loading = false;
        refreshChrome();
        throw;
    }
}

QCoro::Task<> ChatThreadScreen::loadPins()
{
    // The chat's pins as the server lists them (those of the topic shown);
    // a failed read keeps the banner as it was.
    if (!m_store)
        co_return;
    const Settled<QList<Message>> pins = co_await settleWhileAlive(this, m_store->listPinned(m_chatId));
    if (!pins.ok())
        co_return;
    QList<Message> kept;
    for (const Message &pin : *pins.value) {
        if (m_topicId && pin->topicId != m_topicId)
            continue;
        m_model->addKnownMessage(pin);
        kept.append(pin);
    }
    m_serverPins = std::move(kept);
    refreshRows();
}

// The fetched record goes to m_peer, which the rest of the page prefers to the copy inside the
// chat. A failure leaves the last one in place, and the timer tries again.
QCoro::Task<> ChatThreadScreen::refreshPeer(QString userId)
{
    PeopleService *people = AppScope::serviceOf(this, &AppScope::people);
    if (!people)
        co_return;
    const PublicUser peer = co_await whileAlive(this, people->fetchUser(userId));
    m_peer = peer;
    refreshChrome();
}

QCoro::Task<> ChatThreadScreen::loadBlocked(QString peerId)
{
    PeopleService *people = AppScope::serviceOf(this, &AppScope::people);
    if (!people)
        co_return;
    m_peerBlocked = co_await whileAlive(this, people->isUserBlocked(peerId));
    // The unblock button takes the composer's place at once.
    refreshChrome();
}

QCoro::Task<> ChatThreadScreen::loadMemberBadges()
{
    AppScope *scope = AppScope::of(this);
    GroupAdmin *admin = scope ? scope->groupAdmin() : nullptr;
    if (!admin)
        co_return;
    QHash<QString, QString> badges = co_await whileAlive(this, admin->memberBadges(m_chatId));
    // An unchanged answer ends here, because what follows throws away the measured rows.
    if (badges == m_memberBadges)
        co_return;
    m_memberBadges = std::move(badges);
    // The senders' names are measured with their badges.
    m_delegate->invalidate();
}

QCoro::Task<> ChatThreadScreen::messageChannel()
{
    // A server refusal reaches the click's snack bar.
    if (!m_store)
        co_return;
    const Chat direct = co_await whileAlive(this, m_store->openChannelMessages(m_chatId));
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new ChatThreadScreen(direct->id));
}

// Finds the place the thread opens at, loads as far back as needed and sets the read line. With
// unread messages the first of them goes near the top under a divider; else the list starts at its
// end. Takes the chat by value, since the coroutine goes on after waits during which m_chat may be
// replaced.
QCoro::Task<> ChatThreadScreen::openAtUnread(Chat chat)
{
    qint64 unread = 0;
    // A topic not in the store's list has no known unread count. This is kept apart from a count
    // of 0, because the read line below must not assume that everything was read.
    bool unknownTopic = false;
    if (m_topicId) {
        const QList<Topic> topics = m_store->topicsOf(m_chatId);
        const auto it = std::find_if(topics.cbegin(), topics.cend(),
                                     [&](const Topic &topic) { return topic.id == *m_topicId; });
        unknownTopic = it == topics.cend();
        unread = unknownTopic ? 0 : it->unreadCount;
    } else {
        const std::optional<Chat> row = m_store->chatById(m_chatId);
        unread = (row ? *row : chat)->unreadCount;
    }
    const QString me = myId();
    // Loads older pages until as many unread messages are loaded as the count says. With 120
    // unread and 50 of them in the window, a page bringing 50 more gives 100 and one further page
    // follows; the loop also ends after five pages, after a failure or when there is nothing
    // older.
    for (int pages = 0;
         pages < kMaxOpeningPages && unread > 0 && ThreadReading::unreadAfter(shown(), -1, me) < unread;
         ++pages) {
        if (!m_store->hasOlder(m_key))
            break;
        const Settled<void> page =
            co_await settleWhileAlive(this, m_store->loadMoreMessages(m_chatId, m_topicId));
        if (!page.ok())
            break; // the view opens with what is loaded
    }
    const QList<Message> messages = shown();
    const std::optional<int> first =
        ThreadReading::firstUnreadIndex(messages, unread, me, albumSpans(messages));
    if (first) {
        // With a first unread sequence of 41 the divider stands at 41 and the read line at 40, so
        // that message still counts as unread.
        const qint64 seq = messages.at(*first)->sequence;
        m_model->setDividerSequence(seq);
        m_readUpTo = seq - 1;
    } else {
        m_model->setDividerSequence(std::nullopt);
        // No first unread message was found. If nothing is unread, the line goes to the newest
        // message loaded; if the count says otherwise or is unknown, it goes to 0, so
        // markSeenRead() works from what is really seen.
        m_readUpTo = (unread > 0 || unknownTopic || messages.isEmpty()) ? 0 : messages.last()->sequence;
    }
    // A reload can put the read line lower than before, but what was reported to the server
    // already is not reported again.
    m_markedUpTo = std::max(m_markedUpTo, m_readUpTo);
    // From here on scrolling counts. Set before the list is moved, because onScrolled() has to
    // react to that movement.
    m_positioned = true;
    if (first && m_model->revealMessage(messages.at(*first)->id))
        m_view->scrollRowToTop(m_model->rowOf(messages.at(*first)->id), kDividerMargin);
    else
        m_view->scrollToBottomNow();
    refreshJumpDown();
    scheduleReadCheck();
    // The rows at the opening position count as drawn even when the list
    // did not have to move to reach it.
    m_view->viewport()->update();
    emit opened();
}

// ---- list -------------------------------------------------------------------

void ChatThreadScreen::onScrolled()
{
    // The list also moves while it is being filled; pages requested then would work against
    // openAtUnread().
    if (!m_positioned)
        return;
    const QScrollBar *bar = m_view->verticalScrollBar();
    const bool nearTop = bar->value() <= bar->minimum() + kPageNear;
    // Older messages are wanted within 600 pixels of the top. setOlderWanted() is told on leaving
    // that zone as well, and canFetchMore() stops a request when the model has nothing to fetch.
    m_model->setOlderWanted(nearTop);
    if (nearTop && m_model->canFetchMore({}))
        m_model->fetchMore({});
    // hasNewer() is true when the window does not reach the newest message, for example after a
    // jump to an old one. This line can run on many scroll steps in a row, and loadNewer() turns
    // down those that come while a page is under way.
    if (m_view->distanceFromBottom() <= kPageNear && m_store && m_store->hasNewer(m_key))
        runDetached(loadNewer(), kArea, QStringLiteral("newer page failed"));
    refreshJumpDown();
    scheduleReadCheck();
}

// Turned away while a page is loading, or while m_switching says the window is being replaced and
// its end would soon be out of date. The result is settled first and a failure thrown again at the
// end, so that m_loadingNewer and the view's mark are cleared in both cases; otherwise one failure
// would stop this paging for good.
QCoro::Task<> ChatThreadScreen::loadNewer()
{
    if (m_switching || m_loadingNewer)
        co_return;
    m_loadingNewer = true;
    m_view->setNewerPageLoading(true);
    const Settled<void> done = co_await settleWhileAlive(this, m_store->loadNewer(m_chatId, m_topicId));
    m_loadingNewer = false;
    m_view->setNewerPageLoading(false);
    if (!done.ok())
        std::rethrow_exception(done.error);
}

// The button shows when the window ends before the newest message, or when the list is more than
// half a viewport above its end: 300 pixels in a view 600 high. An empty list shows none.
void ChatThreadScreen::refreshJumpDown()
{
    const bool detached = m_store && m_store->hasNewer(m_key);
    const bool show = detached || m_view->distanceFromBottom() > m_view->viewport()->height() / 2;
    m_view->setJumpVisible(show && m_model->rowCount() > 0);
    m_view->jumpButton()->setUnread(unreadBelow());
}

int ChatThreadScreen::unreadBelow()
{
    // Counted again only when the window or the read line changed.
    const UnreadMemo key{m_windowRevision, m_readUpTo, myId()};
    if (!(key == m_unreadMemo)) {
        m_unreadMemo = key;
        m_unreadBelow = ThreadReading::unreadAfter(shown(), m_readUpTo, myId());
    }
    return m_unreadBelow;
}

// The end of the loaded rows is not the end of the chat while newer messages are missing from the
// window. In that case the newest window is loaded first, by backToLive(), which scrolls
// afterwards.
void ChatThreadScreen::scrollToBottom()
{
    if (m_store && m_store->hasNewer(m_key)) {
        runFromClick(this, backToLive(), kArea, QStringLiteral("back to the newest messages failed"));
        return;
    }
    m_view->scrollToBottomNow();
    refreshJumpDown();
    scheduleReadCheck();
}

// m_switching turns away a second press and pages from loadNewer() until the window has been
// replaced, and makes refreshChrome() show the progress line. It is cleared before the result is
// looked at, so a failure leaves the page usable where it was.
QCoro::Task<> ChatThreadScreen::backToLive()
{
    if (m_switching)
        co_return;
    m_switching = true;
    refreshChrome();
    const Settled<void> done = co_await settleWhileAlive(this, m_store->loadMessages(m_chatId, m_topicId));
    m_switching = false;
    refreshChrome();
    if (!done.ok()) {
        showSnackBar(this, QStringLiteral("Waiting for network…"), 4000);
        co_return;
    }
    m_view->scrollToBottomNow();
    refreshJumpDown();
    scheduleReadCheck();
}

void ChatThreadScreen::jumpToMessage(const QString &messageId)
{
    runFromClick(this, jumpTo(messageId), kArea, QStringLiteral("jump failed"));
}

// Shows a message wherever it is: first by revealing it among the loaded ones, else by loading a
// window around it. Afterwards the row is looked up again, since it may still be missing; then, or
// after a failed load, a snack bar tells the user.
QCoro::Task<> ChatThreadScreen::jumpTo(QString messageId)
{
    std::optional<QString> failure;
    m_model->revealMessage(messageId);
    const bool load = m_model->rowOf(messageId) < 0 || m_model->isPendingRow(m_model->rowOf(messageId));
    if (load) {
        m_switching = true;
        refreshChrome();
        const Settled<void> done =
            co_await settleWhileAlive(this, m_store->loadAround(m_chatId, messageId, m_topicId));
        m_switching = false;
        refreshChrome();
        if (!done.ok()) {
            // Three outcomes: a 404 leaves an empty text, which becomes "That message isn't
            // available." below; another refusal with a status shows the server's own words; a
            // refusal with status 0, or another error, counts as no connection.
            const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
            if (refusal && refusal->status == 404)
                failure = QString();
            else if (refusal && refusal->status != 0)
                failure = refusal->message;
            else
                failure = QStringLiteral("Waiting for network…");
        }
    }
    const int row = m_model->rowOf(messageId);
    if (failure || row < 0) {
        showSnackBar(
            this, failure && !failure->isEmpty() ? *failure : QStringLiteral("That message isn't available."),
            4000);
        co_return;
    }
    // An album is shown from its first member, which may not be revealed yet.
    const QString start = albumStartOf(messageId);
    m_model->revealMessage(start);
    const int target = m_model->rowOf(start) >= 0 ? m_model->rowOf(start) : m_model->rowOf(messageId);
    // Centring may reveal older rows above the target: its id is read first.
    const QString targetId = m_model->messageAt(target)->id;
    // A window loaded around the target opens with the target just below the
    // visible list, so the glide brings it up from there.
    if (load)
        m_view->scrollRowToTop(target, m_view->viewport()->height());
    m_view->centreRow(target);
    highlight(targetId);
    refreshJumpDown();
    scheduleReadCheck();
}

// For a member inside an album this gives the id of the first one: if an album covers positions 4
// to 6 of shown(), the message at 5 gives the id at 4. The id of a message that is not loaded is
// given back unchanged.
QString ChatThreadScreen::albumStartOf(const QString &messageId) const
{
    const QList<Message> messages = shown();
    const auto at = std::find_if(messages.cbegin(), messages.cend(),
                                 [&](const Message &message) { return message->id == messageId; });
    if (at == messages.cend())
        return messageId;
    return messages.at(ThreadReading::albumStart(albumSpans(messages), int(at - messages.cbegin())))->id;
}

// start() also restarts a running timer, so a second jump soon after the first gets the full 1600
// ms and isn't cut short by it.
void ChatThreadScreen::highlight(const QString &messageId)
{
    m_model->setHighlightId(messageId);
    m_highlightTimer->start();
}

// Looks for replies whose quoted message is in neither the model nor the store and fetches it. The
// id is noted before the request goes out, so one id is asked for once in the life of the page,
// however many replies quote it and even if the request fails.
void ChatThreadScreen::fetchQuotes()
{
    if (!m_store)
        return;
    for (int row = 0; row < m_model->storedCount(); ++row) {
        const std::optional<QString> &quoted = m_model->messageAt(row)->replyToMessageId;
        if (!quoted || m_requestedQuotes.contains(*quoted) || m_model->knownMessage(*quoted) ||
            m_store->messageById(m_chatId, *quoted))
            continue;
        m_requestedQuotes.insert(*quoted);
        runDetached(fetchQuote(*quoted), kArea, QStringLiteral("quote fetch failed"));
    }
}

void ChatThreadScreen::recordView(const QString &messageId)
{
    AppScope *scope = AppScope::of(this);
    if (scope && scope->api())
        runDetached(PostViews::record(scope->api(), m_chatId, messageId), kArea, QStringLiteral("post view"));
}

void ChatThreadScreen::notePostsSeen(int first, int last)
{
    // A post counts as seen by the user once per screen, when its row is
    // first drawn; posts only loaded into the window were not seen. The
    // user's own posts and removed ones never count. Rows drawn while the
    // window loads, before the list stands at its opening position, were
    // never in front of the user.
    if (!m_store || !m_positioned)
        return;
    const QString me = myId();
    for (int row = std::max(first, 0); row <= last && row < m_model->storedCount(); ++row) {
        const Message &message = m_model->messageAt(row);
        // Rows without a comment count are passed over. The id is noted before the view is sent,
        // so a report is not repeated when the row is drawn again.
        if (!message.extra().commentCount || message.extra().deletedAt || message.extra().moderation ||
            message->senderId == me || m_viewedPosts.contains(message->id))
            continue;
        m_viewedPosts.insert(message->id);
        recordView(message->id);
    }
}

QCoro::Task<> ChatThreadScreen::fetchQuote(QString messageId)
{
    const Message message = co_await whileAlive(this, m_store->fetchMessage(m_chatId, messageId));
    m_model->addKnownMessage(message);
}

// ---- read marks -------------------------------------------------------------

void ChatThreadScreen::scheduleReadCheck()
{
    // A running timer is left alone, not restarted: while the list keeps scrolling, a check still
    // happens about every 300 ms, where restarting would put it off until the movement stops.
    if (!m_readCheckTimer->isActive())
        m_readCheckTimer->start();
}

// Moves the read line to the newest message in view and reports it to the server. Two marks are
// kept: m_readUpTo, the line the page itself counts from, and m_markedUpTo, what the server has
// been told. It works only with the list positioned and visible and the application resumed, so
// messages arriving in the background stay unread.
void ChatThreadScreen::markSeenRead()
{
    if (!m_positioned || !m_store || AppLifecycle::instance().state() != AppLifecycle::State::Resumed ||
        !m_view->isVisible())
        return;
    const QList<Message> messages = shown();
    const QList<int> spans = albumSpans(messages);
    qint64 candidate = m_readUpTo;
    const int height = m_view->viewport()->height();
    // Goes from the newest message upwards and stops at the first one seen, or at the read line,
    // so the line can only move forward. Messages further up are then taken as read without a test
    // of their own.
    for (int i = int(messages.size()) - 1; i >= 0; --i) {
        // An album counts as a whole: with members 50 to 53, seeing the row of 51 gives the
        // sequence 53. Otherwise the members further down would stay unread.
        const int last = ThreadReading::albumEnd(spans, ThreadReading::albumStart(spans, i));
        const qint64 seq = messages.at(last)->sequence;
        if (seq <= m_readUpTo)
            break;
        const int row = m_model->rowOf(messages.at(i)->id);
        if (row >= 0 && ThreadReading::rowSeen(m_view->rowRect(row), height)) {
            candidate = seq;
            break;
        }
    }
    if (candidate > m_readUpTo) {
        m_readUpTo = candidate;
        refreshJumpDown();
    }
    // What others wrote between the server's mark and the read line: sent
    // once; a failed mark puts the server's line back so the next read check
    // sends that range again.
    const QString me = myId();
    const qint64 from = m_markedUpTo;
    // If the range holds nothing but the user's own messages, no mark is sent and m_markedUpTo
    // stays. With 40 reported and own messages up to 45, a reply numbered 46 later makes the range
    // 41 to 46.
    const bool others = std::any_of(messages.cbegin(), messages.cend(), [&](const Message &message) {
        return message->sequence > from && message->sequence <= m_readUpTo && message->senderId != me;
    });
    if (!others)
        return;
    // Raised before the request is sent, so checks that run during the wait do not send the same
    // range again.
    m_markedUpTo = m_readUpTo;
    // Not bound to the page's life: the store is passed separately, so a mark under way survives
    // the closing of the page, and self is tested before a member is touched.
    auto send = [](QPointer<ChatThreadScreen> self, QPointer<ChatsStore> store, QString chatId, qint64 upTo,
                   qint64 previous, std::optional<QString> topicId) -> QCoro::Task<> {
        try {
            co_await store->markRead(chatId, upTo, topicId);
        } catch (...) {
            // Put back only if no later mark has been set meanwhile: if 45 fails after 50 has been
            // sent, m_markedUpTo is 50 and stays there, since the newer mark covers the older
            // range.
            if (self && self->m_markedUpTo == upTo)
                self->m_markedUpTo = previous;
            throw;
        }
    };
    runDetached(send(this, m_store, m_chatId, m_readUpTo, from, m_topicId), kArea,
                QStringLiteral("read mark failed"));
}

// ---- search -----------------------------------------------------------------

void ChatThreadScreen::openSearch()
{
    if (m_search || !m_store)
        return;
    QPointer<SearchService> search = AppScope::serviceOf(this, &AppScope::search);
    const QString chatId = m_chatId;
    const std::optional<QString> topicId = m_topicId;
    // The service is asked for hits in the whole chat; on a topic page the second function keeps
    // those of that topic. The first one holds the service by a guarded pointer and reports a
    // missing one like an unreachable server.
    m_search = new InChatSearch(
        [search, chatId](QString query) -> QCoro::Task<QList<Message>> {
            if (!search)
                ServerFailure::raiseUnreachable();
            co_return co_await search->searchInChat(chatId, query);
        },
        [topicId](const Message &hit) { return !topicId || hit->topicId == topicId; }, this);
    connect(m_search, &InChatSearch::changed, this, &ChatThreadScreen::onSearchChanged);
    connect(m_search, &InChatSearch::changed, this, &ChatThreadScreen::refreshChrome);
    m_searchBar = new InChatSearchBar(m_search, m_titleHolder);
    connect(m_searchBar, &InChatSearchBar::closeRequested, this, &ChatThreadScreen::closeSearch);
    m_titleStack->addWidget(m_searchBar);
    m_titleStack->setCurrentWidget(m_searchBar);
    // isHidden() reads the arrow's own state, independent of whether the page is on screen. It is
    // kept so that closeSearch() can restore it and goBack() can tell whether the page may be left
    // while the arrow is gone.
    m_backWasVisible = !backButton()->isHidden();
    setBackVisible(false);
    refreshChrome();
    m_searchBar->field()->setFocus();
}

void ChatThreadScreen::closeSearch()
{
    if (!m_search)
        return;
    // The bar uses the search object, so it goes first. m_search is null again before
    // refreshChrome() runs, which takes it as the sign that the header buttons may come back.
    delete m_searchBar;
    m_searchBar = nullptr;
    // Back to the title (or to the selection bar while selecting).
    const bool selecting = m_threadActions && m_threadActions->selecting();
    m_titleStack->setCurrentWidget(selecting ? static_cast<QWidget *>(m_selectionBar)
                                             : m_titleStack->widget(0));
    delete m_search;
    m_search = nullptr;
    m_searchShownId.reset();
    m_model->setHighlightId({});
    setBackVisible(m_backWasVisible);
    refreshChrome();
}

void ChatThreadScreen::onSearchChanged()
{
    for (const Message &hit : m_search->results())
        m_model->addKnownMessage(hit);
    const std::optional<Message> current = m_search->current();
    // The id of the hit last shown is kept, so a change that leaves the current hit as it was does
    // not scroll the list again.
    if (current && (*current)->id != m_searchShownId) {
        m_searchShownId = (*current)->id;
        jumpToMessage((*current)->id);
    }
}

// ---- sending, events, keys ----------------------------------------------------

void ChatThreadScreen::onChatEvent(const WsEvent &event)
{
    if (event.event() != QLatin1String("chat.removed") ||
        event.data().value(QStringLiteral("chat_id")).toString() != m_chatId)
        return;
    const QString reason = event.data().value(QStringLiteral("reason")).toString();
    const QString text = reason == QLatin1String("left") ? QStringLiteral("You left this chat.")
                         : reason == QLatin1String("banned")
                             ? QStringLiteral("You were banned from this chat.")
                             : QStringLiteral("You were removed from this chat.");
    // Fetched before the page closes, because the snack bar needs a widget that outlasts it.
    QWidget *host = window();
    PopupRouting::closeScreen(this);
    showSnackBar(host, text, 4000);
}

void ChatThreadScreen::keyPressEvent(QKeyEvent *event)
{
    // A held key acts once: a held Escape must not unwind one layer after another.
    if (event->isAutoRepeat()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const bool primary = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // If escape() has nothing to leave, the key goes to the base class and from there to the
        // parent widget.
        if (escape())
            event->accept();
        else
            QWidget::keyPressEvent(event);
        return;
    }
    if (m_threadActions && m_threadActions->selecting()) {
        if (event->key() == Qt::Key_C && primary) {
            m_threadActions->copySelected();
            event->accept();
            return;
        }
    }
    // The service chat has no search: its Ctrl+F is left to the page above.
    if (event->key() == Qt::Key_F && primary && (!m_chat || !(*m_chat)->isService)) {
        openSearch();
        event->accept();
        return;
    }
    HomePage::keyPressEvent(event);
}

// Leaves one layer per call, in this order: a recording, the selection, a reply or edit, and then
// whatever goBack() finds. True means something was done, so the key is used up; the composer
// calls this as well through its escape handler.
bool ChatThreadScreen::escape()
{
    auto *composer = qobject_cast<ConversationComposer *>(m_composer);
    // A voice note being recorded is thrown away before anything else.
    if (composer && composer->voice()->recording()) {
        composer->voice()->cancel();
        return true;
    }
    if (m_threadActions && m_threadActions->selecting()) {
        m_threadActions->clearSelection();
        return true;
    }
    if (composer && composer->cancelReplyOrEdit())
        return true;
    return goBack();
}

// Shared by the back arrow and Escape. Answers false if the page can't be left, for example one
// without a back arrow, so that the caller may pass the key on.
bool ChatThreadScreen::goBack()
{
    // A selection is left before the page is.
    if (m_threadActions && m_threadActions->selecting()) {
        m_threadActions->clearSelection();
        return true;
    }
    if (auto *composer = qobject_cast<ConversationComposer *>(m_composer);
        composer && composer->composer()->closePanelOnLeave())
        return true;
    // The search hides the back arrow for its own; the page stays one that
    // can be left.
    const bool leavable = m_search ? m_backWasVisible : !backButton()->isHidden();
    return leavable && PopupRouting::closeScreen(this);
}

void ChatThreadScreen::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt sends the drop only to a widget that accepted the drag, so content without local files,
    // or a page without a composer, is turned away here and no overlay is shown.
    if (!PastedFiles::localFiles(event->mimeData()).isEmpty() &&
        qobject_cast<ConversationComposer *>(m_composer)) {
        event->acceptProposedAction();
        setDropHover(true);
    }
}

void ChatThreadScreen::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropHover(false);
    HomePage::dragLeaveEvent(event);
}

void ChatThreadScreen::dropEvent(QDropEvent *event)
{
    setDropHover(false);
    // Files dropped anywhere on the conversation go through the composer's file sending.
    if (auto *composer = qobject_cast<ConversationComposer *>(m_composer)) {
        composer->attach()->sendDropped(PastedFiles::localFiles(event->mimeData()));
        event->acceptProposedAction();
    }
}

// The overlay is raised whenever it is shown, since widgets created after it, such as banners or
// bars, would otherwise lie over it.
void ChatThreadScreen::setDropHover(bool hover)
{
    if (m_dropHover == hover)
        return;
    m_dropHover = hover;
    m_dropOverlay->setVisible(hover);
    if (hover)
        m_dropOverlay->raise();
}

void ChatThreadScreen::resizeEvent(QResizeEvent *event)
{
    HomePage::resizeEvent(event);
    // The emoji panel moves between the side column and the composer as
    // the page crosses the wide width.
    const bool wide = width() >= kWidePage;
    // Acts on the crossing alone: from 790 to 810 the panel is moved, from 810 to 900 nothing
    // happens. The property is unset at first and reads as false.
    if (wide != m_sideColumn->property("wide").toBool()) {
        m_sideColumn->setProperty("wide", wide);
        refreshSidePanel();
    }
}

// Reached from a tap in a bubble and from the keyboard through the list's activated signal, so
// both behave alike. A round video is toggled in place; the rest goes to the viewer along with the
// actions it offers.
void ChatThreadScreen::openMedia(const Message &message)
{
    // A round video plays in its bubble (Enter on its row too).
    if (BubbleMedia *media = m_delegate->looks().media;
        media && message->media && MessageContents::contentKindOf(message) == ContentKind::RoundVideo) {
        media->toggleRound(*message->media);
        return;
    }
    ViewerOpening::openMessageMedia(this, message, m_threadActions->viewerActions());
}
