/*
 * Lists a forum's topics and lets those with the rights create, pin, close or delete them. load()
 * fetches the chat and then the topics, and showState() draws the outcome from m_error, m_chat and
 * whether the model is following. Creating and managing share one path: ask in a dialog, mark the
 * screen busy, send the request, then run load() again on success or show the error. Dialogs and
 * requests are waits during which things can change, so the service is looked up again after them.
 */
#include "features/channels/TopicsScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "features/channels/ChannelServiceOf.h"
#include "features/channels/CommunityNameDialog.h"
#include "features/channels/TopicRowDelegate.h"
#include "features/groups/ConfirmModeration.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "features/thread/ChatThreadScreen.h"
#include "models/TopicsModel.h"
#include "services/channels/ChannelService.h"
#include "services/session/ServerFailure.h"
#include "widgets/frame/Navigator.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace TopicsScreenParts {
const QString kTopicsArea = QStringLiteral("topics");
constexpr int kNewTopicSize = 56;

// The list keeps room below its last row, so that row scrolls clear of the
// "+" button floating over the list's corner.
class TopicsListView : public ChatListView {
public:
    explicit TopicsListView(QWidget *parent) : ChatListView(parent)
    {
        // The button covers 56 + 20 = 76 from the bottom of the screen; this margin of 84 leaves 8
        // more.
        setViewportMargins(0, 0, 0, kNewTopicSize + 28);
    }
};
} // namespace TopicsScreenParts

using namespace TopicsScreenParts;

TopicsScreen::TopicsScreen(QString chatId, QWidget *parent)
    : HomePage(QStringLiteral("Topics"), parent), m_chatId(std::move(chatId))
{
    setObjectName(QStringLiteral("topics-screen"));
    const AppColors &c = colors();
    addAction(RefreshAction::install(this, this, QStringLiteral("topics-refresh"), [this] { reload(); }));

    m_stack = new StateStack(this);
    m_content = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_errorLine = new QLabel(m_content);
    m_errorLine->setObjectName(QStringLiteral("topics-error"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextFormat(Qt::PlainText);
    m_errorLine->setFont(AppTheme::font(14));
    m_errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    m_errorLine->setContentsMargins(16, 10, 16, 10);
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    m_empty = new QLabel(QStringLiteral("No topics yet. Start the first one."), m_content);
    m_empty->setObjectName(QStringLiteral("topics-empty"));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(AppTheme::font(15));
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
    m_empty->setContentsMargins(24, 24, 24, 24);
    m_empty->hide();
    column->addWidget(m_empty, 1);
    m_view = new TopicsListView(m_content);
    m_view->setObjectName(QStringLiteral("topics-list"));
    m_view->setAccessibleName(QStringLiteral("Topics"));
    AppScope *scope = AppScope::of(this);
    m_model = new TopicsModel(scope ? scope->store() : nullptr, m_chatId, this);
    m_view->setModel(m_model);
    m_delegate = new TopicRowDelegate(m_view);
    m_view->setItemDelegate(m_delegate);
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) { open(index.row()); });
    // One handler for a long press and for the row's menu request; manage() itself checks the
    // rights.
    const auto manageRow = [this](const QModelIndex &index) {
        runDetached(manage(index.row()), kTopicsArea, QStringLiteral("manage failed"));
    };
    connect(m_view, &ChatListView::rowLongPressed, this, manageRow);
    connect(m_view, &ChatListView::rowMenuRequested, this, manageRow);
    column->addWidget(m_view, 1);
    m_stack->addWidget(m_content);
    setBody(m_stack);

    // A child of the screen and not of the content, so no layout places it and it can float over
    // the list. placeNewTopic() does the placing.
    m_newTopic = new QToolButton(this);
    m_newTopic->setObjectName(QStringLiteral("new-topic"));
    m_newTopic->setAccessibleName(QStringLiteral("New topic"));
    m_newTopic->setToolTip(QStringLiteral("New topic"));
    m_newTopic->setIcon(Icons::icon(QStringLiteral("plus"), Qt::white, 26));
    m_newTopic->setIconSize(QSize(26, 26));
    m_newTopic->setFixedSize(kNewTopicSize, kNewTopicSize);
    m_newTopic->setFocusPolicy(Qt::StrongFocus);
    m_newTopic->setCursor(Qt::PointingHandCursor);
    QColor idle = c.accent;
    idle.setAlphaF(0.45f);
    // Half of 56 as the radius makes the square button round. The disabled colour is the accent at
    // reduced opacity, written with its alpha through HexArgb.
    m_newTopic->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border: none; border-radius: %4px; }"
                       "QToolButton:hover, QToolButton:focus { background: %2; }"
                       "QToolButton:disabled { background: %3; }")
            .arg(c.accent.name(), c.accentDeep.name(), idle.name(QColor::HexArgb))
            .arg(kNewTopicSize / 2));
    m_newTopic->hide();
    connect(m_newTopic, &QToolButton::clicked, this,
            [this] { runDetached(newTopic(), kTopicsArea, QStringLiteral("new topic failed")); });

    // Shows the loading state at once; the request itself waits for the event loop, when the
    // constructor has returned and the screen can have been put in its place.
    showState();
    QTimer::singleShot(0, this, &TopicsScreen::reload);
}

// Without a chat, as before the first successful load, the answer is no; mayManage() works the
// same way.
bool TopicsScreen::mayCreate() const
{
    return m_chat && m_chat->can(QStringLiteral("create_topics"));
}

bool TopicsScreen::mayManage() const
{
    return m_chat && m_chat->hasRight(QStringLiteral("manage_topics"));
}

// Prefers the message the server gave. Otherwise the details go to the log under the name in what,
// and the user gets a general text. The error must not be null, because rethrow_exception()
// requires a real exception.
QString TopicsScreen::failureText(const std::exception_ptr &error, const QString &what)
{
    if (const std::optional<QString> told = ServerFailure::messageOf(error))
        return *told;
    try {
        // An exception_ptr can't be read directly; throwing it again makes it the current
        // exception, which currentExceptionText() reads in the handler.
        std::rethrow_exception(error);
    } catch (...) {
        logLine(kTopicsArea, what, currentExceptionText());
    }
    return QStringLiteral("Something went wrong. Try again.");
}

void TopicsScreen::reload()
{
    runDetached(load(), kTopicsArea, QStringLiteral("load failed"));
}

// Until the model follows the topics, the body is a loading or an error view. After that the list
// stays, and a later error, such as a failed pin, appears in the line above it. Call it after any
// change to m_error, m_chat or the rows.
void TopicsScreen::showState()
{
    const bool loaded = m_model->following();
    QWidget *state = nullptr;
    if (!loaded && !m_error) {
        m_body = Body::Loading;
        state = new LoadingState(QStringLiteral("Loading…"));
    } else if (!loaded) {
        m_body = Body::Error;
        state = new ErrorStateView(*m_error, [this] { reload(); });
    } else {
        m_body = Body::List;
        m_errorLine->setVisible(m_error.has_value());
        m_errorLine->setText(m_error.value_or(QString()));
        const bool none = m_model->rowCount() == 0;
        // The note and the list trade places, so one of them takes the free space of the column.
        m_empty->setVisible(none);
        m_view->setVisible(!none);
    }
    m_stack->showState(state, m_content);
    if (m_chat)
        setTitle(m_chat->title());
    // The right to create is known from m_chat, so the button stays hidden until a load has
    // succeeded, and it follows a change of rights after the next one.
    m_newTopic->setVisible(mayCreate());
    m_newTopic->setEnabled(!m_busy);
    placeNewTopic();
}

// Updates the button directly, so the flag can change without rebuilding the body. showState()
// reads the same flag, which keeps the button disabled when load() redraws in the middle of an
// operation.
void TopicsScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_newTopic->setEnabled(!busy);
}

void TopicsScreen::placeNewTopic()
{
    // Keeps 20 free at the right and bottom: a screen of 400 by 700 puts the button at 324, 624.
    m_newTopic->move(width() - kNewTopicSize - 20, height() - kNewTopicSize - 20);
    m_newTopic->raise();
}

// Nothing else moves the button when the window changes size, since it is in no layout.
void TopicsScreen::resizeEvent(QResizeEvent *event)
{
    HomePage::resizeEvent(event);
    placeNewTopic();
}

// Fetches the chat first and asks for the topics only if that worked. It reports its own failure
// through m_error, so callers needn't check a result.
QCoro::Task<> TopicsScreen::load()
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!channels)
        co_return;
    Settled<Chat> chat = co_await settleWhileAlive(this, channels->forumChat(m_chatId));
    Settled<void> topics;
    if (chat.ok()) {
        // Looked up again because the first wait may have outlived the service found before it.
        channels = channelServiceOf(this);
        if (!channels)
            co_return;
        topics = co_await settleWhileAlive(this, channels->loadTopics(m_chatId));
    }
    // Takes the error of the step that failed. If both worked, topics.error is null, which tests
    // as false and leads to the other branch.
    if (const std::exception_ptr failed = chat.ok() ? topics.error : chat.error) {
        m_error = failureText(failed, QStringLiteral("load"));
    } else {
        // Reached only when both steps worked, so a failed refresh leaves the earlier chat, rights
        // and title in place.
        m_chat = std::move(*chat.value);
        m_error.reset();
        // Must come before showState(), which asks the model whether it is following to choose
        // between the list and the other views.
        m_model->follow();
    }
    showState();
}

// Opens the topic as a thread within the same chat. The row is checked first, and without a
// navigator nothing is created.
void TopicsScreen::open(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Topic &topic = m_model->topicAt(row);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    navigator->push(new ChatThreadScreen(m_chatId, topic.id, topic.label()));
}

// Asks for a name, creates the topic and loads the list again. The rights and m_busy are checked
// here too, not just through the button's state.
QCoro::Task<> TopicsScreen::newTopic()
{
    if (!mayCreate() || m_busy)
        co_return;
    CommunityNameDialog::Options ask{QStringLiteral("New topic"), QString(), QStringLiteral("topic-title"),
                                     QStringLiteral("topic-create"), QStringLiteral("Create")};
    ask.dialogKey = QStringLiteral("new-topic-dialog");
    ask.label = QStringLiteral("Name");
    ask.hint = QString();
    ask.fieldName = QStringLiteral("Name");
    const std::optional<QString> typed = co_await whileAlive(this, CommunityNameDialog::ask(this, ask));
    // A closed dialog gives no value and becomes an empty title, so it ends the same way as a name
    // of spaces.
    const QString title = typed.value_or(QString()).trimmed();
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (title.isEmpty() || !channels)
        co_return;
    setBusy(true);
    Settled<Topic> made = co_await settleWhileAlive(this, channels->createTopic(m_chatId, title));
    // The new row comes from a full load. The busy flag is held until that ends, so another topic
    // can't be started before the list is up to date.
    if (made.ok())
        co_await whileAlive(this, load());
    else {
        m_error = failureText(made.error, QStringLiteral("create"));
        showState();
    }
    setBusy(false);
}

// Offers the actions for one topic in a sheet, carries out the chosen one and loads the list
// again.
QCoro::Task<> TopicsScreen::manage(int row)
{
    if (!mayManage() || row < 0 || row >= m_model->rowCount())
        co_return;
    // A copy, because the model's rows may change while the sheet is open; the later steps must
    // act on the topic the user picked, not on whatever is in that row by then.
    const Topic topic = m_model->topicAt(row);
    QList<SheetDialog::Row> rows;
    // The first string is the key that the sheet gives back and the branches below compare with,
    // so the two must stay the same.
    rows.append({QStringLiteral("pin"), topic.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                 topic.pinned ? QStringLiteral("pin") : QStringLiteral("pin-outline"),
                 QStringLiteral("topic-pin")});
    // The general topic can be pinned or unpinned, but is not offered closing or deletion.
    if (!topic.isGeneral) {
        // Both labels share the key "closed", as the request sends the opposite of the copied
        // state: a closed topic shows "Reopen" and sends false.
        if (topic.closed)
            rows.append({QStringLiteral("closed"), QStringLiteral("Reopen"), QStringLiteral("lock-open"),
                         QStringLiteral("topic-closed"), QStringLiteral("Members can post here again.")});
        else
            rows.append({QStringLiteral("closed"), QStringLiteral("Close"), QStringLiteral("lock"),
                         QStringLiteral("topic-closed"),
                         QStringLiteral("Readable, but only admins can post.")});
        rows.append({QStringLiteral("delete"), QStringLiteral("Delete topic"), QStringLiteral("delete"),
                     QStringLiteral("topic-delete"), QStringLiteral("Its messages go with it."), true});
    }
    const std::optional<QString> chosen =
        co_await whileAlive(this, SheetDialog::ask(this, topic.label(), rows, QStringLiteral("topic-sheet")));
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!chosen || !channels)
        co_return;
    setBusy(true);
    // Gathers the outcome of the three branches for the common ending. A deletion the user
    // declines sets no error here.
    Settled<void> done;
    if (*chosen == QLatin1String("pin")) {
        Settled<Topic> changed =
            co_await settleWhileAlive(this, channels->setTopicPinned(m_chatId, topic.id, !topic.pinned));
        // Only the error is carried over; the changed topic itself arrives with the load below.
        done.error = changed.error;
    } else if (*chosen == QLatin1String("closed")) {
        Settled<Topic> changed =
            co_await settleWhileAlive(this, channels->setTopicClosed(m_chatId, topic.id, !topic.closed));
        done.error = changed.error;
    } else if (*chosen == QLatin1String("delete")) {
        // Deletion can't be undone, so it needs a second answer, and the service is looked up
        // again after that wait.
        const bool sure = co_await whileAlive(
            this, confirmModeration(
                      this, QStringLiteral("Delete ") + topic.title + QStringLiteral("?"),
                      QStringLiteral("The topic and everything said in it go. This cannot be undone."),
                      QStringLiteral("Delete")));
        channels = channelServiceOf(this);
        if (sure && channels)
            done = co_await settleWhileAlive(this, channels->deleteTopic(m_chatId, topic.id));
    }
    if (done.ok()) {
        co_await whileAlive(this, load());
    } else {
        // The key doubles as the name of the action in the log.
        m_error = failureText(done.error, *chosen);
        showState();
    }
    // Reached after success and failure alike, so the button is enabled again either way.
    setBusy(false);
}
