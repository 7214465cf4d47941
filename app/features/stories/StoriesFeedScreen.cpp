/*
 * Shows the feed as a strip of people over a list of rows, both filled by rebuild() from one
 * grouping of StoryFeed's stories and from the StoryUploads queue. Loads do not return stories:
 * fetchFeed() makes the feed load, the feed's changed signal rebuilds the rows, and finishLoad()
 * only settles the loading and error state. showBody() then chooses between loading, error and
 * content. A quiet load does not report its failure; it is used, for example, after the composer
 * or the viewer closes.
 */
#include "features/stories/StoriesFeedScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "features/stories/NewStoryScreen.h"
#include "features/stories/StoryTrayDelegate.h"
#include "features/stories/StoryViewScreen.h"
#include "features/stories/UpdatesRowDelegate.h"
#include "models/StoryTrayModel.h"
#include "models/UpdatesModel.h"
#include "services/chats/ChatsStore.h"
#include "services/media/CachedImage.h"
#include "services/session/ServerFailure.h"
#include "services/stories/StoryFeed.h"
#include "services/stories/StoryUploads.h"
#include "widgets/access/ItemChoice.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString kFeedGeneralFailure =
    QStringLiteral("Something went wrong. Check your connection and try again.");

// Keeps a missing or non-string value apart from an empty string: the former gives nullopt, the
// latter an empty text.
std::optional<QString> textOf(const QJsonObject &json, const QString &key)
{
    const QJsonValue value = json.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A failure that is not the server's refusal is logged: the screen only
// says that something went wrong.
void logFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (...) {
        logLine(QStringLiteral("stories"), QStringLiteral("feed not loaded"), currentExceptionText());
    }
}

// The text a failed load that was not quiet shows.
QString feedFailureText(const std::exception_ptr &failure)
{
    std::optional<QString> text = ServerFailure::messageOf(failure);
    if (!text) {
        logFailure(failure);
        text = kFeedGeneralFailure;
    }
    return *text;
}

// Loads the feed of the owner's account; its error says how it failed, if
// it did. Raises OwnerGone once the owner is gone.
QCoro::Task<Settled<void>> fetchFeed(QWidget *owner)
{
    AppScope *scope = AppScope::of(owner);
    QPointer<StoryFeed> feed = scope ? scope->storyFeed() : nullptr;
    ApiService *api = scope ? scope->api() : nullptr;
    // Without a feed or an API there is nothing to load, which counts as a load without error, so
    // callers still leave the loading state.
    if (!feed || !api)
        co_return Settled<void>();
    co_return co_await settleWhileAlive(owner, feed->load(*api));
}

// An empty result stands for a missing store or user record.
StoryTrayModel::Own ownOf(const ChatsStore *store)
{
    if (!store || !store->me())
        return {};
    const QJsonObject &me = *store->me();
    return {me.value(QStringLiteral("id")).toString(), textOf(me, QStringLiteral("display_name")),
            textOf(me, QStringLiteral("username")), textOf(me, QStringLiteral("avatar_url"))};
}

} // namespace

// The load passed as first may have been started by startFirstLoad() before this screen existed.
// The order matters: models and m_stack come first, then the signals, then rebuild(), and only
// then the load's outcome, as finishLoad() goes through showBody() to the stack.
StoriesFeedScreen::StoriesFeedScreen(bool active, QWidget *parent,
                                     std::shared_ptr<StoriesFeedScreenLoad> first)
    : HomePage(QStringLiteral("Updates"), parent), m_active(active)
{
    setObjectName(QStringLiteral("updates-screen"));
    setAccessibleName(QStringLiteral("Updates"));
    // The bar's Refresh (and F5) stands in for pulling the list down: quiet
    // while the feed shows stories, so they are never replaced meanwhile.
    QToolButton *refresh = RefreshAction::install(this, this, QStringLiteral("updates-refresh"), [this] {
        AppScope *scope = AppScope::of(this);
        const bool shown = scope && scope->storyFeed() && !scope->storyFeed()->stories().isEmpty();
        runDetached(load(shown), QStringLiteral("stories"), QStringLiteral("load failed"));
    });
    QToolButton *text = iconButton(QStringLiteral("pencil"), QStringLiteral("Text update"),
                                   QStringLiteral("updates-compose-text"), this);
    QToolButton *media = iconButton(QStringLiteral("photo"), QStringLiteral("Photo or video update"),
                                    QStringLiteral("updates-compose-media"), this);
    for (QToolButton *button : {refresh, text, media})
        addAction(button);
    connect(text, &QToolButton::clicked, this, [this] { compose(false); });
    connect(media, &QToolButton::clicked, this, [this] { compose(true); });

    m_content = new QWidget(this);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tray = new StoryTrayModel(this);
    m_trayView = new QListView(m_content);
    m_trayView->setObjectName(QStringLiteral("updates-tray"));
    m_trayView->setAccessibleName(QStringLiteral("Updates by person"));
    m_trayView->setFlow(QListView::LeftToRight);
    m_trayView->setWrapping(false);
    m_trayView->setUniformItemSizes(true);
    // 8 pixels around a strip of 88-pixel items: 104 in all.
    m_trayView->setFixedHeight(StoryTrayDelegate::kHeight);
    m_trayView->setFrameShape(QFrame::NoFrame);
    m_trayView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_trayView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_trayView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_trayView->setMouseTracking(true);
    m_trayView->setModel(m_tray);
    m_trayView->setItemDelegate(new StoryTrayDelegate(m_trayView));
    PaintedRows::attach(m_trayView);
    onItemChosen(m_trayView, this, [this](const QModelIndex &index) { openTrayItem(index); });
    auto *trayBox = new QHBoxLayout();
    trayBox->setContentsMargins(8, 8, 8, 8);
    trayBox->addWidget(m_trayView);
    layout->addLayout(trayBox);
    auto *divider = new QWidget(m_content);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(colors().divider.name(QColor::HexArgb)));
    layout->addWidget(divider);

    m_rows = new UpdatesModel(this);
    m_list = new ChatListView(m_content);
    m_list->setObjectName(QStringLiteral("updates-list"));
    m_list->setAccessibleName(QStringLiteral("Updates"));
    m_delegate = new UpdatesRowDelegate(m_list);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setContentsMargins(0, 0, 0, 24);
    // Two filters, because Qt sends mouse events to the viewport and key events to the list
    // itself; eventFilter() tells them apart by the watched object.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &ChatListView::rowOpened, this, &StoriesFeedScreen::openRow);
    layout->addWidget(m_list, 1);
    // The avatars are read from the image cache as they are painted: a
    // picture that arrives later is drawn once it is there.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_trayView), static_cast<QAbstractItemView *>(m_list)})
        connect(&CachedImage::instance(), &CachedImage::loaded, view->viewport(),
                qOverload<>(&QWidget::update));

    m_stack = new StateStack(this);
    m_stack->addWidget(m_content);
    setBody(m_stack);

    AppScope *scope = AppScope::of(this);
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    if (feed) {
        // A feed loaded by someone else rebuilds the rows; a failure shown
        // stays until its retry.
        connect(feed, &StoryFeed::changed, this, &StoriesFeedScreen::rebuild);
    }
    if (uploads) {
        connect(uploads, &StoryUploads::changed, this, &StoriesFeedScreen::queueChanged);
        connect(uploads, &StoryUploads::postedChanged, this, &StoriesFeedScreen::quietLoad);
    }
    if (ChatsStore *store = scope ? scope->store() : nullptr) {
        // The store changes often; the own item follows only the user's record.
        connect(store, &ChatsStore::changed, this, [this, store] {
            if (!(ownOf(store) == m_tray->own()))
                rebuild();
        });
    }
    rebuild();
    // Loading shows until the first load ends (its failure too, unless quiet).
    if (!first)
        first = startFirstLoad(this);
    // The load may have ended before the screen could register, for instance when fetchFeed() had
    // nothing to load and never suspended. Then its outcome is taken here; otherwise
    // runFirstLoad() delivers it through the screen pointer.
    if (first->done)
        finishLoad(first->failed, first->error);
    else
        first->screen = this;
}

// Starts a load that can run ahead of the screen: the shared record holds the outcome until a
// screen picks it up. Whether it is quiet is settled now, before the load fills the feed; with
// stories already there, a failure goes unshown.
std::shared_ptr<StoriesFeedScreenLoad> StoriesFeedScreen::startFirstLoad(QWidget *owner)
{
    auto first = std::make_shared<StoriesFeedScreenLoad>();
    AppScope *scope = AppScope::of(owner);
    first->quiet = scope && scope->storyFeed() && !scope->storyFeed()->stories().isEmpty();
    runDetached(runFirstLoad(owner, first), QStringLiteral("stories"), QStringLiteral("load failed"));
    return first;
}

// The outcome is written before the screen is told, and nothing suspends in between, so a screen
// gets it once: here if it has registered by then, or in its constructor when it comes later and
// finds done set.
QCoro::Task<> StoriesFeedScreen::runFirstLoad(QWidget *owner, std::shared_ptr<StoriesFeedScreenLoad> load)
{
    const std::exception_ptr failure = (co_await fetchFeed(owner)).error;
    load->done = true;
    load->failed = static_cast<bool>(failure);
    if (failure && !load->quiet)
        load->error = feedFailureText(failure);
    if (load->screen)
        load->screen->finishLoad(load->failed, load->error);
}

// Loads the feed without a screen and drops the outcome; screens follow through the feed's changed
// signal. The owner is a parameter and not a capture because the temporary lambda dies when this
// call returns, while parameters live on in the coroutine's frame.
void StoriesFeedScreen::reloadQuietly(QWidget *owner)
{
    runDetached([](QWidget *from) -> QCoro::Task<> { co_await fetchFeed(from); }(owner),
                QStringLiteral("stories"), QStringLiteral("load failed"));
}

// Only the step from inactive to active loads; calling it again with true does nothing more.
void StoriesFeedScreen::setActive(bool active)
{
    const bool selected = active && !m_active;
    m_active = active;
    if (selected)
        quietLoad();
}

void StoriesFeedScreen::quietLoad()
{
    runDetached(load(true), QStringLiteral("stories"), QStringLiteral("load failed"));
}

// Unless quiet, the state is reset first, so an old error vanishes and Loading shows while the
// feed is empty. If the screen goes during the fetch, OwnerGone leaves through the co_await, and
// the lines after it, which use this, do not run.
QCoro::Task<> StoriesFeedScreen::load(bool quiet)
{
    if (!quiet) {
        m_loading = true;
        m_error.reset();
        showBody();
    }
    const std::exception_ptr failure = (co_await fetchFeed(this)).error;
    // feedFailureText() is called only for a failure that will be shown, so a quiet one is not
    // logged here either.
    finishLoad(static_cast<bool>(failure),
               failure && !quiet ? std::optional<QString>(feedFailureText(failure)) : std::nullopt);
}

void StoriesFeedScreen::finishLoad(bool failed, const std::optional<QString> &error)
{
    // Only a load that is not quiet clears a failure shown (as it starts) or
    // shows one; a quiet load leaves the error state as it was, whatever its
    // outcome.
    if (failed && error)
        m_error = error;
    // Cleared before showBody(), which would otherwise keep the loading state while the feed is
    // empty.
    m_loading = false;
    showBody();
}

// Groups the stories once and gives both models the same result, so a viewIndex held by the tray
// also fits the viewing list of the rows that watch() reads. The tray takes its content first,
// since the second call moves grouped away.
void StoriesFeedScreen::rebuild()
{
    AppScope *scope = AppScope::of(this);
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    ChatsStore *store = scope ? scope->store() : nullptr;
    const QList<Story> stories = feed ? feed->stories() : QList<Story>();
    const QList<StoryUploads::Item> queue = uploads ? uploads->items() : QList<StoryUploads::Item>();
    GroupedStories grouped = groupStories(stories, store ? store->myId() : std::nullopt);
    m_tray->setContent(ownOf(store), grouped, queue);
    m_rows->setContent(std::move(grouped), queue);
    showBody();
}

// Compares the queue with the one the rows were built from. Rebuilding just for a progress step
// would group the whole feed again.
void StoriesFeedScreen::queueChanged()
{
    AppScope *scope = AppScope::of(this);
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    if (uploads && uploads->items() == m_rows->queue()) {
        // Only progress or a failure: repaint the rows that show it.
        m_rows->queueProgressed();
        m_tray->queueProgressed();
        return;
    }
    rebuild();
}

// Loading shows only while there are no stories, so a reload does not cover them. Otherwise an
// error takes the place of the content, even with stories in the feed, until a load that is not
// quiet clears it.
void StoriesFeedScreen::showBody()
{
    AppScope *scope = AppScope::of(this);
    const bool empty = !scope || !scope->storyFeed() || scope->storyFeed()->stories().isEmpty();
    if (m_loading && empty) {
        // A loading view already on show is kept, so that repeated calls do not replace it.
        if (!qobject_cast<LoadingState *>(m_stack->state()))
            m_stack->showState(new LoadingState(QStringLiteral("Loading updates…")));
    } else if (m_error) {
        m_stack->showState(new ErrorStateView(*m_error, [this] {
            runDetached(load(false), QStringLiteral("stories"), QStringLiteral("load failed"));
        }));
    } else {
        m_stack->showState(nullptr, m_content);
    }
}

void StoriesFeedScreen::openRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const UpdatesModel::Row &row = m_rows->rowAt(index.row());
    if (row.kind == UpdatesModel::Kind::Group) {
        watch(row.viewIndex);
    } else if (row.kind == UpdatesModel::Kind::Pending && row.pending->error) {
        // Return on a failed story retries it, as its button does.
        AppScope *scope = AppScope::of(this);
        if (scope && scope->storyUploads() && scope->api())
            scope->storyUploads()->retry(*scope->api(), row.pending);
    }
}

// An item without a viewIndex has nothing to watch, so choosing it starts a text story.
void StoriesFeedScreen::openTrayItem(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const std::optional<int> viewIndex = m_tray->itemAt(index.row()).viewIndex;
    if (viewIndex)
        watch(*viewIndex);
    else
        compose(false);
}

// Takes over clicks on the Retry and Discard areas found by the delegate, and the Delete key on
// failed rows. Other events go on to HomePage; true is returned here only for what was handled.
bool StoriesFeedScreen::eventFilter(QObject *watched, QEvent *event)
{
    AppScope *scope = AppScope::of(this);
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease && uploads) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(pos);
        const UpdatesRowDelegate::Hit hit = index.isValid()
                                                ? m_delegate->hitAt(m_list->visualRect(index), index, pos)
                                                : UpdatesRowDelegate::Hit::None;
        if (hit == UpdatesRowDelegate::Hit::Retry || hit == UpdatesRowDelegate::Hit::Discard) {
            // A copy rather than a reference into the model, so it stays valid if the rows are
            // rebuilt while the upload queue handles it.
            const StoryUploads::Item story = m_rows->rowAt(index.row()).pending;
            if (hit == UpdatesRowDelegate::Hit::Retry && scope->api())
                uploads->retry(*scope->api(), story);
            else
                uploads->discard(story);
            // Swallowing the release keeps the list from also treating the click as one on the
            // row.
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress && uploads) {
        // Delete on a failed story discards it, as its button does.
        const QModelIndex current = m_list->currentIndex();
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && current.isValid()) {
            const UpdatesModel::Row &row = m_rows->rowAt(current.row());
            if (row.kind == UpdatesModel::Kind::Pending && row.pending->error) {
                uploads->discard(row.pending);
                return true;
            }
        }
    }
    return HomePage::eventFilter(watched, event);
}

// The two missing values mean no channel, so the composer offers the choice of audience. The
// reload on destruction also runs when the user closes it without posting.
void StoriesFeedScreen::compose(bool media)
{
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, media);
    // The composer may be a page or a popup; either way its end reloads.
    connect(composer, &QObject::destroyed, this, &StoriesFeedScreen::quietLoad);
    PopupRouting::openScreen(this, composer);
}

// The index counts in the viewing list, not in the rows. The list is copied into shared storage,
// so the viewer's groups stay the same when a reload rebuilds the models. An index outside it
// opens nothing, for instance 3 with three groups.
void StoriesFeedScreen::watch(int viewIndex)
{
    auto groups = std::make_shared<QList<StoryGroup>>(m_rows->viewingList());
    if (viewIndex < 0 || viewIndex >= groups->size())
        return;
    QWidget *viewer = openStoryViewer(this, groups, viewIndex);
    if (viewer)
        connect(viewer, &QObject::destroyed, this, &StoriesFeedScreen::quietLoad);
}
