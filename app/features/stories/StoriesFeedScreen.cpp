#include "features/stories/StoriesFeedScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/home/ChatListView.h"
#include "features/stories/NewStoryScreen.h"
#include "features/stories/StoryTrayDelegate.h"
#include "features/stories/StoryViewScreen.h"
#include "features/stories/UpdatesRowDelegate.h"
#include "models/StoryTrayModel.h"
#include "models/UpdatesModel.h"
#include "services/chats/ChatsStore.h"
#include "services/session/ServerFailure.h"
#include "services/stories/StoryFeed.h"
#include "services/stories/StoryUploads.h"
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

const QString kFeedGeneralFailure = QStringLiteral("Something went wrong. Check your connection and try again.");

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

StoryTrayModel::Own ownOf(const ChatsStore *store)
{
    if (!store || !store->me())
        return {};
    const QJsonObject &me = *store->me();
    return {me.value(QStringLiteral("id")).toString(), textOf(me, QStringLiteral("display_name")),
            textOf(me, QStringLiteral("username")), textOf(me, QStringLiteral("avatar_url"))};
}

} // namespace

StoriesFeedScreen::StoriesFeedScreen(bool active, QWidget *parent)
    : HomePage(QStringLiteral("Updates"), parent), m_active(active)
{
    setObjectName(QStringLiteral("updates-screen"));
    setAccessibleName(QStringLiteral("Updates"));
    QToolButton *refresh = iconButton(QStringLiteral("rotate"), QStringLiteral("Refresh"),
                                      QStringLiteral("updates-refresh"), this);
    QToolButton *text = iconButton(QStringLiteral("pencil"), QStringLiteral("Text update"),
                                   QStringLiteral("updates-compose-text"), this);
    QToolButton *media = iconButton(QStringLiteral("photo"), QStringLiteral("Photo or video update"),
                                    QStringLiteral("updates-compose-media"), this);
    for (QToolButton *button : {refresh, text, media})
        addAction(button);
    connect(refresh, &QToolButton::clicked, this, [this] {
        AppScope *scope = AppScope::of(this);
        const bool shown = scope && scope->storyFeed() && !scope->storyFeed()->stories().isEmpty();
        runDetached(load(shown), QStringLiteral("stories"), QStringLiteral("load failed"));
    });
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
    connect(m_trayView, &QListView::clicked, this, &StoriesFeedScreen::openTrayItem);
    connect(m_trayView, &QListView::activated, this, &StoriesFeedScreen::openTrayItem);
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
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &ChatListView::rowOpened, this, &StoriesFeedScreen::openRow);
    layout->addWidget(m_list, 1);

    m_stack = new StateStack(this);
    m_stack->addWidget(m_content);
    setBody(m_stack);

    AppScope *scope = AppScope::of(this);
    StoryFeed *feed = scope ? scope->storyFeed() : nullptr;
    StoryUploads *uploads = scope ? scope->storyUploads() : nullptr;
    if (feed) {
        // A feed that loaded, whoever asked for it, ends a failure shown before.
        connect(feed, &StoryFeed::changed, this, [this] {
            m_error.reset();
            rebuild();
        });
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
    runDetached(load(feed && !feed->stories().isEmpty()), QStringLiteral("stories"),
                QStringLiteral("load failed"));
}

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

QCoro::Task<> StoriesFeedScreen::load(bool quiet)
{
    if (!quiet) {
        m_loading = true;
        m_error.reset();
        showBody();
    }
    AppScope *scope = AppScope::of(this);
    QPointer<StoryFeed> feed = scope ? scope->storyFeed() : nullptr;
    ApiService *api = scope ? scope->api() : nullptr;
    std::exception_ptr failure;
    if (feed && api) {
        Settled<void> settled = co_await settleWhileAlive(this, feed->load(*api));
        failure = settled.error;
    }
    if (!failure) {
        // A load that worked shows the feed, whatever failed before it.
        m_error.reset();
    } else if (!quiet) {
        m_error = ServerFailure::messageOf(failure);
        if (!m_error) {
            logFailure(failure);
            m_error = kFeedGeneralFailure;
        }
    }
    m_loading = false;
    showBody();
}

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

void StoriesFeedScreen::showBody()
{
    AppScope *scope = AppScope::of(this);
    const bool empty = !scope || !scope->storyFeed() || scope->storyFeed()->stories().isEmpty();
    if (m_loading && empty) {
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
            const StoryUploads::Item story = m_rows->rowAt(index.row()).pending;
            if (hit == UpdatesRowDelegate::Hit::Retry && scope->api())
                uploads->retry(*scope->api(), story);
            else
                uploads->discard(story);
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

void StoriesFeedScreen::compose(bool media)
{
    auto *composer = new NewStoryScreen(std::nullopt, std::nullopt, media);
    // The composer may be a page or a popup; either way its end reloads.
    connect(composer, &QObject::destroyed, this, &StoriesFeedScreen::quietLoad);
    PopupRouting::openScreen(this, composer);
}

void StoriesFeedScreen::watch(int viewIndex)
{
    const QList<StoryGroup> &groups = m_rows->viewingList();
    if (viewIndex < 0 || viewIndex >= groups.size())
        return;
    QWidget *viewer = openStoryViewer(this, groups, viewIndex);
    if (viewer)
        connect(viewer, &QObject::destroyed, this, &StoriesFeedScreen::quietLoad);
}
