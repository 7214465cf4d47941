/*
 * Shows a post above its comments, with a line to write a new one and a way to report a row.
 * load() and send() follow one pattern: set a flag, clear the error, call showState(), wait for
 * the channel service, then store the result or the error and call showState() again. showState()
 * alone turns m_loading, m_error and the model's row count into what is seen. The post's height is
 * handled apart from this, by an event filter that fits it to its text at each resize.
 */
#include "features/channels/PostCommentsScreen.h"

#include "core/Async.h"
#include "features/actions/ReportScreen.h"
#include "features/channels/ChannelServiceOf.h"
#include "features/channels/CommentRowDelegate.h"
#include "features/groups/AdminScreen.h"
#include "features/home/ChatListView.h"
#include "models/CommentsModel.h"
#include "services/channels/ChannelService.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace PostCommentsParts {
// The fallback text handed to failureText() for a failed load and a failed send alike.
const QString kCommentsGeneral = QStringLiteral("Something went wrong. Check your connection and try again.");

} // namespace PostCommentsParts

using namespace PostCommentsParts;

PostCommentsScreen::PostCommentsScreen(QString chatId, Message post, bool commentsEnabled, QWidget *parent)
    : HomePage(QStringLiteral("Comments"), parent), m_chatId(std::move(chatId)), m_post(std::move(post)),
      m_commentsEnabled(commentsEnabled)
{
    setObjectName(QStringLiteral("post-comments-screen"));
    const AppColors &c = colors();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A post without a body is shown by its type instead, so the area isn't blank.
    m_postText = new QLabel(m_post->body.value_or(m_post->type));
    m_postText->setObjectName(QStringLiteral("comments-post"));
    // Plain text makes any markup in the post appear as typed instead of being rendered; the error
    // line below does the same.
    m_postText->setTextFormat(Qt::PlainText);
    m_postText->setWordWrap(true);
    m_postText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_postText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_postText->setFont(AppTheme::font(15));
    m_postText->setContentsMargins(16, 12, 16, 12);
    m_postText->setAutoFillBackground(true);
    m_postText->setStyleSheet(
        QStringLiteral("background: %1; color: %2;").arg(c.surface.name(), c.text.name()));
    // A long post keeps room for the comments and scrolls to its end.
    m_postArea = new QScrollArea(body);
    m_postArea->setObjectName(QStringLiteral("comments-post-area"));
    m_postArea->setAccessibleName(QStringLiteral("Post"));
    m_postArea->setFrameShape(QFrame::NoFrame);
    m_postArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the label take the width of the viewport, so the text wraps there and needs no
    // horizontal scroll bar.
    m_postArea->setWidgetResizable(true);
    m_postArea->setWidget(m_postText);
    // The height that fits depends on the width the text wraps in, which isn't known until the
    // layout gives one and changes with the window. fitPost() therefore runs from the area's
    // resize events and not from here.
    m_postArea->installEventFilter(this);
    column->addWidget(m_postArea);
    auto *divider = new QWidget(body);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name(QColor::HexArgb)));
    column->addWidget(divider);

    m_stack = new StateStack(body);
    m_view = new ChatListView(m_stack);
    // Rows may differ in height, so the view must ask for the size of each; Adjust lays them out
    // again when the width changes.
    m_view->setUniformItemSizes(false);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setObjectName(QStringLiteral("comments-list"));
    m_view->setAccessibleName(QStringLiteral("Comments"));
    AppScope *scope = AppScope::of(this);
    // Without a scope the model is given a null store.
    m_model = new CommentsModel(scope ? scope->store() : nullptr, m_chatId, this);
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CommentRowDelegate(m_view));
    // A long press and a request for the row's menu lead to the same report form.
    connect(m_view, &ChatListView::rowLongPressed, this,
            [this](const QModelIndex &index) { reportRow(index.row()); });
    connect(m_view, &ChatListView::rowMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &) { reportRow(index.row()); });
    m_stack->addWidget(m_view);
    column->addWidget(m_stack, 1);

    m_errorLine = new QLabel(body);
    m_errorLine->setObjectName(QStringLiteral("comments-error"));
    m_errorLine->setTextFormat(Qt::PlainText);
    m_errorLine->setWordWrap(true);
    m_errorLine->setContentsMargins(16, 6, 16, 6);
    m_errorLine->setStyleSheet(QStringLiteral("color: %1;").arg(c.danger.name()));
    m_errorLine->hide();
    column->addWidget(m_errorLine);
    column->addWidget(composer());
    setBody(body);
    showState();
    // Loading waits for the event loop, so it starts after the constructor has returned and the
    // creator has had the chance to put the screen in its place. With this as the context, the
    // call is dropped if the screen is destroyed first.
    QTimer::singleShot(
        0, this, [this] { runDetached(load(), QStringLiteral("comments"), QStringLiteral("load failed")); });
}

// Builds the bottom bar. With comments switched off it returns a notice early and m_field and
// m_sendButton stay null, which is why send() and showState() test them before use.
QWidget *PostCommentsScreen::composer()
{
    const AppColors &c = colors();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("comments-composer"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 8, 8);
    if (!m_commentsEnabled) {
        auto *off = new QLabel(QStringLiteral("This channel has comments switched off."), bar);
        off->setObjectName(QStringLiteral("comments-off"));
        off->setAlignment(Qt::AlignCenter);
        off->setStyleSheet(QStringLiteral("color: %1;").arg(c.textMuted.name()));
        row->addWidget(off, 1);
        return bar;
    }
    m_field = new QLineEdit(bar);
    m_field->setObjectName(QStringLiteral("comment-field"));
    m_field->setPlaceholderText(QStringLiteral("Write a comment…"));
    m_field->setAccessibleName(QStringLiteral("Write a comment"));
    m_field->setFont(AppTheme::font(15));
    m_field->setFrame(false);
    // Return reaches send() without going through the button, so disabling the button isn't enough
    // to stop a second send; the m_sending check in send() does that.
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { runDetached(send(), QStringLiteral("comments"), QStringLiteral("send failed")); });
    row->addWidget(m_field, 1);
    m_sendButton = HomePage::iconButton(QStringLiteral("send"), QStringLiteral("Send"),
                                        QStringLiteral("comment-send"), bar);
    m_sendButton->setToolTip(QStringLiteral("Send"));
    connect(m_sendButton, &QToolButton::clicked, this,
            [this] { runDetached(send(), QStringLiteral("comments"), QStringLiteral("send failed")); });
    row->addWidget(m_sendButton);
    return bar;
}

// Picks one body, in order: loading first, then an error with no rows, then the empty note, then
// the list. With three comments loaded and a failed send, the list stays and the error appears in
// the line under it; with no rows the same error fills the body. Call it after any change to
// m_loading, m_sending, m_error or the rows.
void PostCommentsScreen::showState()
{
    const bool any = m_model->rowCount() > 0;
    QWidget *state = nullptr;
    if (m_loading) {
        m_body = Body::Loading;
        state = new LoadingState(QStringLiteral("Loading comments…"));
    } else if (m_error && !any) {
        m_body = Body::Error;
        state = new ErrorStateView(*m_error, [this] {
            runDetached(load(), QStringLiteral("comments"), QStringLiteral("load failed"));
        });
    } else if (!any) {
        m_body = Body::Empty;
        state = new EmptyStateView(QStringLiteral("No comments yet. Say the first thing."));
        state->setObjectName(QStringLiteral("comments-empty"));
    } else {
        // state stays null here, leaving m_view as the widget to show.
        m_body = Body::List;
    }
    m_stack->showState(state, m_view);
    m_errorLine->setText(m_error.value_or(QString()));
    // Hidden when there are no rows, because the error view above already carries the text.
    m_errorLine->setVisible(m_error && any);
    if (m_sendButton)
        m_sendButton->setEnabled(!m_sending);
}

// It only watches the resize and passes the event on, so the scroll area still handles it itself.
bool PostCommentsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_postArea && event->type() == QEvent::Resize)
        fitPost();
    return HomePage::eventFilter(watched, event);
}

void PostCommentsScreen::fitPost()
{
    // As tall as the text at the width it wraps in, up to the cap; the
    // scroll bar takes its share of the width only when the text is taller.
    const int full = m_postText->heightForWidth(m_postArea->width());
    const int barWidth = m_postArea->verticalScrollBar()->sizeHint().width();
    // With the cap at 180, a text 120 high gets 120 and no scrolling. One that is 400 high is
    // measured again at the width left beside the scroll bar, where wrapping makes it no shorter,
    // and the cap gives 180.
    const int height =
        full <= kPostMaxHeight
            ? full
            : std::min(kPostMaxHeight, m_postText->heightForWidth(m_postArea->width() - barWidth));
    // Setting the height causes another resize and so another call; the comparison ends that loop
    // once the height fits.
    if (m_postArea->height() != height)
        m_postArea->setFixedHeight(height);
}

// Fetches the comments for the first showing and for a retry from the error view. A success
// replaces the rows, while a failure leaves them untouched.
QCoro::Task<> PostCommentsScreen::load()
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!channels)
        co_return;
    m_loading = true;
    m_error.reset();
    showState();
    Settled<QList<Message>> loaded =
        co_await settleWhileAlive(this, channels->comments(m_chatId, m_post->id));
    // Cleared before showState(), where loading would otherwise win over the result.
    m_loading = false;
    if (loaded.ok())
        m_model->setComments(std::move(*loaded.value));
    else
        m_error = AdminScreen::failureText(loaded.error, kCommentsGeneral, QStringLiteral("comments"));
    showState();
}

// Posts the text of the field and adds the returned comment to the list without loading the others
// again.
QCoro::Task<> PostCommentsScreen::send()
{
    if (!m_field || m_sending)
        co_return;
    // Trimmed, so a comment of spaces only is not sent and outer blanks are left out.
    const QString text = m_field->text().trimmed();
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (text.isEmpty() || !channels)
        co_return;
    // Set before the wait, so that another Return or click meanwhile ends at the guard above.
    m_sending = true;
    m_error.reset();
    showState();
    Settled<Message> sent =
        co_await settleWhileAlive(this, channels->postComment(m_chatId, m_post->id, text));
    m_sending = false;
    // The field is cleared on success only; after a failure the text is still there to send again.
    if (sent.ok()) {
        m_model->append(*sent.value);
        m_field->clear();
        m_view->scrollToBottom();
    } else {
        m_error = AdminScreen::failureText(sent.error, kCommentsGeneral, QStringLiteral("send comment"));
    }
    showState();
}

// Both list gestures pass their row here. The row is checked against the current count, and the
// model decides through reportable() whether the comment may be reported.
void PostCommentsScreen::reportRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Message comment = m_model->commentAt(row);
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!m_model->reportable(comment) || !channels)
        return;
    // The ids are copied and the service is held by QPointer, so the functions below don't touch
    // the screen or the model when they run later.
    const QString chatId = m_chatId;
    const QString commentId = comment->id;
    ReportSend report = [channels, chatId, commentId](QString reason,
                                                      std::optional<QString> details) -> QCoro::Task<> {
        // Tested when the report is sent, since the service may have gone while the form was open.
        if (!channels)
            co_return;
        co_await channels->reportComment(chatId, commentId, reason, details.value_or(QString()));
    };
    QList<ReportFollowUp> followUps;
    // An anonymous comment gets no offer to block its sender.
    if (!comment->anonymous) {
        const QString userId = comment->senderId;
        // The report is what the user came for: the block after it is
        // offered on the side and its failure says nothing.
        followUps.append({QStringLiteral("Block user"), [channels, userId]() -> QCoro::Task<> {
                              try {
                                  if (channels)
                                      co_await channels->blockUser(userId);
                              } catch (...) {
                                  co_return;
                              }
                          }});
    }
    runDetached(showReportScreen(this, std::move(report), QStringLiteral("Report comment"), followUps),
                QStringLiteral("comments"), QStringLiteral("report failed"));
}
