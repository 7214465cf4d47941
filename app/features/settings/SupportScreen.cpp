/*
 * Shows the support conversation above a question field and moves messages between the server and
 * the list. The constructor builds the widgets and starts load; until m_loaded is set, received
 * and send both turn away. After that, messages from the store's signal and the replies to send go
 * into the same model by merge. Methods change the flags and error strings first, then call
 * showConversation to pick what the stack shows and refreshControls to bring the field, button and
 * error label in line.
 */
#include "features/settings/SupportScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/Log.h"
#include "features/settings/SettingsPageKit.h"
#include "features/settings/SupportBubbleDelegate.h"
#include "features/settings/SupportTextSelection.h"
#include "models/SupportMessagesModel.h"
#include "records/JsonValue.h"
#include "services/chats/ChatsStore.h"
#include "services/session/SessionService.h"
#include "services/settings/SettingsService.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/ProgressIndicator.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

const QString kSupportArea = QStringLiteral("support");
const QString kUnreachable = QStringLiteral("Could not reach the server.");

// The server's words speak for themselves (an unreadable answer included);
// any other failure reads as the network's.
QString loadFailureText(std::exception_ptr failure, const QString &otherwise)
{
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(failure);
    return refusal ? refusal->message : otherwise;
}

} // namespace

// Steps over one user-perceived character at a time and cuts at the end of the one numbered
// `limit`, so an emoji of several code units is kept or dropped whole. With a limit of 2, "abc"
// stops at position 2 and gives "ab"; text that runs out first, or is empty, comes back unchanged.
// The limit must be at least 1, as the count is compared from 1 up.
QString SupportScreen::capped(const QString &text, int limit)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == limit)
            return text.left(graphemes.position());
    }
    return text;
}

SupportScreen::SupportScreen(QWidget *parent) : HomePage(QStringLiteral("Ask a question"), parent)
{
    setObjectName(QStringLiteral("support-screen"));
    const AppColors &c = colors();
    auto *body = new QWidget();
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_model = new SupportMessagesModel(this);
    m_stack = new StateStack();
    m_list = new QListView();
    m_list->setObjectName(QStringLiteral("support-list"));
    m_list->setAccessibleName(QStringLiteral("Conversation with Kestrano Support"));
    m_list->setModel(m_model);
    // The view does not take ownership of a delegate set on it, so the list is made its parent.
    auto *bubbles = new SupportBubbleDelegate(m_list);
    m_list->setItemDelegate(bubbles);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Whole rows are not selectable; parts of a message are selected through m_selection instead.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContentsMargins(0, 12, 0, 12);
    m_selection = new SupportTextSelection(m_list, bubbles);
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    m_sendErrorLabel = new QLabel();
    m_sendErrorLabel->setObjectName(QStringLiteral("support-send-error"));
    m_sendErrorLabel->setWordWrap(true);
    // The text may come from the server, so it is shown as it stands and not read as markup.
    m_sendErrorLabel->setTextFormat(Qt::PlainText);
    m_sendErrorLabel->setContentsMargins(12, 4, 12, 0);
    m_sendErrorLabel->setStyleSheet(
        AppTheme::scaled(QStringLiteral("color: %1; font-size: 13px;").arg(c.danger.name())));
    m_sendErrorLabel->hide();
    layout->addWidget(m_sendErrorLabel);

    auto *inputRow = new QWidget();
    auto *row = new QHBoxLayout(inputRow);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    m_input = new QPlainTextEdit();
    m_input->setObjectName(QStringLiteral("support-input"));
    m_input->setPlaceholderText(QStringLiteral("Your question"));
    m_input->setAccessibleName(QStringLiteral("Your question"));
    m_input->setTabChangesFocus(true);
    m_input->installEventFilter(this);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_input->toPlainText();
        const QString kept = capped(text, kMaxQuestion);
        // The result is a prefix, so equal sizes mean nothing was cut and the cursor stays put. A
        // longer text, such as a paste, is replaced with the field's signals blocked, or this
        // handler would run again; setPlainText puts the cursor at the start, hence the move to
        // the end.
        if (kept.size() != text.size()) {
            const QSignalBlocker quiet(m_input);
            m_input->setPlainText(kept);
            m_input->moveCursor(QTextCursor::End);
        }
        fitInput();
    });
    row->addWidget(m_input, 1);
    m_send = new QToolButton();
    m_send->setObjectName(QStringLiteral("support-send"));
    m_send->setToolTip(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setIcon(Icons::icon(QStringLiteral("send"), c.accent));
    m_send->setIconSize(QSize(24, 24));
    m_send->setAutoRaise(true);
    connect(m_send, &QToolButton::clicked, this,
            [this] { runDetached(send(), kSupportArea, QStringLiteral("send failed")); });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    auto *spinner = new ProgressIndicator();
    spinner->setObjectName(QStringLiteral("support-sending"));
    spinner->setState({.kind = ProgressIndicator::State::Kind::Spinner});
    spinner->setFixedSize(20, 20);
    m_spinner = spinner;
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    layout->addWidget(inputRow);
    setBody(body);
    fitInput();

    if (AppScope *scope = AppScope::of(this))
        m_store = scope->store();
    if (m_store) {
        m_store->setSupportOpen(true);
        // Runs once control is back in the event loop, after the constructor. The store is both
        // the timer's context and a guarded pointer, so nothing happens if it is gone by then.
        QTimer::singleShot(0, m_store.data(), [store = m_store] {
            if (store)
                store->markSupportSeen();
        });
        connect(m_store, &ChatsStore::supportMessages, this, &SupportScreen::received);
    }
    showConversation();
    refreshControls();
    // A QCoro task starts at once, so load runs up to its first wait inside this constructor; the
    // widgets it touches must exist by now.
    runDetached(load(), kSupportArea, QStringLiteral("load failed"));
}

SupportScreen::~SupportScreen()
{
    if (m_store)
        m_store->setSupportOpen(false);
}

void SupportScreen::received(const QJsonObject &json)
{
    // Before the first load a message is not kept: the load brings it.
    if (!m_loaded)
        return;
    try {
        m_model->merge(SupportMessage::fromJson(JsonValue::fromQt(json)));
        showConversation();
        scrollToEnd();
    } catch (const std::exception &error) {
        logLine(kSupportArea, QStringLiteral("unreadable support message"), QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> SupportScreen::load()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    if (m_loading || !settings)
        co_return;
    m_loading = true;
    // Cleared before showConversation, which would otherwise go on showing the old error during a
    // retry.
    m_loadError.clear();
    showConversation();
    const auto done = co_await settleWhileAlive(this, settings->supportMessages());
    m_loading = false;
    if (done.ok()) {
        // What arrived meanwhile (a send's answer) stays.
        QList<SupportMessage> merged = *done.value;
        for (const SupportMessage &held : m_model->messages())
            merged = SettingsService::mergeSupportMessage(merged, held);
        // On a first load the model is still empty, as received and send wait for m_loaded; on a
        // later one the held messages are folded into the fetched list before it replaces the
        // model's.
        m_model->setMessages(merged);
        m_loaded = true;
        scrollToEnd();
    } else {
        // If an earlier load succeeded, this error stays out of sight and the conversation
        // remains: showConversation heeds it while m_loaded is false.
        m_loadError = loadFailureText(done.error, kUnreachable);
    }
    showConversation();
    refreshControls();
}

QCoro::Task<> SupportScreen::send()
{
    QPointer<SettingsService> settings = SettingsPageKit::service(this);
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty() || m_sending || !m_loaded || !settings)
        co_return;
    // Set before the wait, so a second Ctrl+Enter or click during the request turns away at the
    // check above.
    m_sending = true;
    m_sendError.clear();
    refreshControls();
    const auto done = co_await settleWhileAlive(this, settings->sendSupportMessage(text));
    if (done.ok()) {
        m_input->clear();
        m_model->merge(*done.value);
        showConversation();
        scrollToEnd();
    } else {
        m_sendError = loadFailureText(done.error, QStringLiteral("Could not send. Check your connection."));
    }
    m_sending = false;
    refreshControls();
}

// Picks one of four views in a fixed order: a failed first load with its retry, the wait for that
// load, the empty hint, the list. Call it after a change to m_loaded, m_loadError or the model's
// rows.
void SupportScreen::showConversation()
{
    if (!m_loaded && !m_loadError.isEmpty()) {
        m_stack->showState(new ErrorStateView(
            m_loadError, [this] { runDetached(load(), kSupportArea, QStringLiteral("retry failed")); }));
        return;
    }
    if (!m_loaded) {
        m_stack->showState(new LoadingState(QStringLiteral("Loading your conversation…")));
        return;
    }
    if (m_model->rowCount() == 0) {
        auto *empty = new EmptyStateView(QStringLiteral(
            "Ask anything about Kestrano. A person on the team reads every message and answers "
            "here — it can take a while, and you will get a notification when they do."));
        empty->setObjectName(QStringLiteral("support-empty"));
        m_stack->showState(empty);
        return;
    }
    m_stack->showState(nullptr, m_list);
}

void SupportScreen::refreshControls()
{
    // The field waits for the first load but stays open during a send, while the button gives way
    // to the spinner.
    m_input->setEnabled(m_loaded);
    m_send->setEnabled(m_loaded && !m_sending);
    m_send->setVisible(!m_sending);
    m_spinner->setVisible(m_sending);
    m_sendErrorLabel->setText(m_sendError);
    m_sendErrorLabel->setVisible(!m_sendError.isEmpty());
}

void SupportScreen::fitInput()
{
    // One to five lines, growing with the text.
    const QFontMetrics metrics(m_input->font());
    // A plain text document gives its height in lines, not pixels, wrapped lines included. At 16
    // px a line and a margin of 4, three lines come to 3 * 16 + 2 * 4 + 4 = 60; eight are held at
    // five, which gives 92.
    const int lines = std::clamp(int(m_input->document()->size().height()), 1, 5);
    m_input->setFixedHeight(lines * metrics.lineSpacing() + 2 * int(m_input->document()->documentMargin()) +
                            4);
}

void SupportScreen::scrollToEnd()
{
    // Deferred so that the list can lay out new rows first; read now, the maximum could still be
    // the old one. A list hidden behind another state is left alone.
    QTimer::singleShot(0, m_list, [list = QPointer<QListView>(m_list)] {
        if (list && list->isVisible())
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    });
}

// Returning true keeps the key press from the field, so Ctrl+Enter adds no line break; plain Enter
// goes on to the field. Key_Enter is the keypad's key.
bool SupportScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Enter sends from the field.
        if (watched == m_input && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            runDetached(send(), kSupportArea, QStringLiteral("send failed"));
            return true;
        }
    }
    return HomePage::eventFilter(watched, event);
}
