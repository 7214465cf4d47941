/*
 * Decides where screens and chats open and runs the popups that hold them. openScreen() looks for
 * panes above the context and either builds a DesktopPopup over the window or pushes a page;
 * chatOpener() captures the panes, popup and navigator at once and picks among them when it is
 * called. A popup joins a shared list when it is built and leaves it on close, which is what
 * closeDesktopPopups() and openPopupCount() work from. The pane opener and the default chat page
 * are process-wide slots, to be filled before chats can open through them.
 */
#include "widgets/popup/PopupRouting.h"

#include "widgets/frame/Navigator.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace PopupRoutingState {

// In opening order. A popup destroyed along with its window reads as null here until it is
// removed.
QList<QPointer<DesktopPopup>> &openPopups()
{
    static QList<QPointer<DesktopPopup>> popups;
    return popups;
}

struct PaneOpenerSlot {
    PopupRouting::PaneOpener opener;
    // Only compared, never dereferenced, so it may point at an object already being destroyed.
    const void *owner = nullptr;
};

PaneOpenerSlot &paneOpenerSlot()
{
    static PaneOpenerSlot slot;
    return slot;
}

PopupRouting::PageBuilder &defaultChatPage()
{
    static PopupRouting::PageBuilder builder;
    return builder;
}

constexpr int kInset = 24;
constexpr int kMaxHeight = 760;

} // namespace PopupRoutingState

DesktopPopup::DesktopPopup(QWidget *window, QWidget *screen, int width, PopupScope scope)
    : QWidget(window), m_scope(std::move(scope)), m_width(width)
{
    setObjectName(QStringLiteral("desktop-popup"));
    setFocusPolicy(Qt::StrongFocus);
    // Replaces whatever close the caller passed. Chat openers copy this function and may outlive
    // the popup, hence the guarded pointer.
    m_scope.close = [self = QPointer<DesktopPopup>(this)] {
        if (self)
            self->close();
    };
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("desktop-popup-panel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    // The panel's colour is a style sheet, which a theme change does not reach by itself.
    const auto restyle = [panel = m_panel] {
        panel->setStyleSheet(QStringLiteral("#desktop-popup-panel { background: %1; border-radius: 12px; }")
                                 .arg(colors().background.name()));
    };
    restyle();
    connect(&AppTheme::instance(), &AppTheme::changed, m_panel, restyle);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 6, 0, 6);
    m_navigator = new Navigator(m_panel);
    m_navigator->setObjectName(QStringLiteral("popup-navigator"));
    layout->addWidget(m_navigator);
    // An empty first page: going back past the screen lands on it, and that
    // closes the popup.
    m_placeholder = new QWidget(m_navigator);
    m_navigator->push(m_placeholder);
    m_navigator->push(screen);
    // Connected after both pushes: during the first one the placeholder is the top page, which is
    // the very state that closes the popup.
    connect(m_navigator, &Navigator::pagesChanged, this, [this] {
        if (m_navigator->top() == m_placeholder)
            close();
    });
    PopupRoutingState::openPopups().append(this);
    window->installEventFilter(this);
    place();
    show();
    raise();
    screen->setFocus();
}

DesktopPopup::~DesktopPopup()
{
    // Covers a popup destroyed with its window, without close() having run.
    PopupRoutingState::openPopups().removeAll(this);
    PopupRoutingState::openPopups().removeAll(nullptr);
}

// Several paths lead here (going back, the barrier, a chat opener) and only the first has an
// effect. The popup leaves the list at once, so it is no longer counted while its deletion is
// pending; the deletion is deferred because the call may come from one of its own event handlers
// or its navigator's signal.
void DesktopPopup::close()
{
    if (m_closing)
        return;
    m_closing = true;
    PopupRoutingState::openPopups().removeAll(this);
    hide();
    deleteLater();
}

void DesktopPopup::place()
{
    QWidget *window = parentWidget();
    setGeometry(window->rect());
    // In a 1000 x 800 window a 420 px popup gets min(720, 760) = 720 px of height, under the inset
    // limit of 752, and sits at (290, 40). The inset limit takes over in windows less than 480 px
    // high: at 200 it gives 152 rather than 180.
    const int height = std::min(int(0.9 * window->height()), PopupRoutingState::kMaxHeight);
    const int maxWidth = std::max(0, window->width() - 2 * PopupRoutingState::kInset);
    const int maxHeight = std::max(0, window->height() - 2 * PopupRoutingState::kInset);
    const QSize size(std::min(m_width, maxWidth), std::min(height, maxHeight));
    m_panel->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (this->height() - size.height()) / 2), size));
}

bool DesktopPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void DesktopPopup::mousePressEvent(QMouseEvent *event)
{
    // A press on the barrier asks the page shown to close, and closes the
    // popup when it agrees (a form being edited may keep itself open); one on
    // the panel's own background does nothing.
    if (!m_panel->geometry().contains(event->position().toPoint())) {
        // A QCloseEvent starts out accepted, so with no page to ask the popup closes. Sending the
        // event by hand only asks; it doesn't hide the page.
        QCloseEvent ask;
        if (QWidget *page = m_navigator->top())
            QCoreApplication::sendEvent(page, &ask);
        if (ask.isAccepted())
            close();
    }
    // An ignored press would travel on to the window under the barrier.
    event->accept();
}

void DesktopPopup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes back one page only. From the first screen that uncovers the placeholder, and the
        // pagesChanged handler closes the popup.
        m_navigator->pop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

namespace PopupRouting {

QWidget *openScreen(QWidget *context, QWidget *screen, ScreenOptions options)
{
    ChatPane *chatPane = ChatPane::maybeOf(context);
    ConversationPane *conversationPane = ConversationPane::maybeOf(context);
    QWidget *window = context->window();
    // For a context inside a popup both lookups end at that popup's root, so without `anywhere`
    // the screen becomes a page. With the default width `anywhere` needs a window of at least 540
    // px.
    const bool popup =
        chatPane || conversationPane || (options.anywhere && window->width() >= options.width + 120);
    if (popup)
        return new DesktopPopup(window, screen, options.width, PopupScope{chatPane, conversationPane, {}});
    if (Navigator *navigator = Navigator::of(context))
        navigator->push(screen);
    else
        screen->deleteLater();
    return nullptr;
}

bool closeScreen(QWidget *screen)
{
    Navigator *navigator = Navigator::of(screen);
    // pop() takes the top page, so a screen covered by another is left alone rather than closing
    // the wrong one.
    if (!navigator || navigator->top() != screen)
        return false;
    return navigator->pop();
}

ChatOpener chatOpener(QWidget *context, bool replace, PageBuilder screen)
{
    // Inside a popup the panes come from its scope, as found when it was opened, because a walk up
    // from the context ends at the popup's root.
    const PopupScope *scope = PopupScope::maybeOf(context);
    std::function<void()> closePopup = scope ? scope->close : std::function<void()>();
    QPointer<ChatPane> chatPane = scope ? scope->chatPane : QPointer<ChatPane>(ChatPane::maybeOf(context));
    QPointer<ConversationPane> conversationPane =
        scope ? scope->conversationPane : QPointer<ConversationPane>(ConversationPane::maybeOf(context));
    QPointer<Navigator> navigator = Navigator::of(context);
    return [=](const QString &chatId, const std::optional<QString> &topicId,
               const std::optional<QString> &messageId) {
        if (closePopup)
            closePopup();
        // A chat already in the conversation pane skips the panes and the opener, and opens as a
        // page on the captured navigator.
        const bool alreadyShown = conversationPane && conversationPane->openChatId() == chatId;
        if (!alreadyShown) {
            PaneScope *show = chatPane ? static_cast<PaneScope *>(chatPane.data())
                                       : static_cast<PaneScope *>(conversationPane.data());
            // A plain chat goes straight to the pane. With a topic or message the opener is tried
            // first, since it can take them; if there is none or it answers false, the pane shows
            // the chat without the jump. The opener is read at call time, so one set later still
            // counts.
            if (show && !topicId && !messageId) {
                show->show(chatId);
                return;
            }
            if (const PaneOpener opener = PopupRoutingState::paneOpenerSlot().opener;
                opener && opener(chatId, topicId, messageId))
                return;
            if (show) {
                show->show(chatId);
                return;
            }
        }
        if (!navigator)
            return;
        QWidget *page =
            screen ? screen(chatId, topicId, messageId) : buildChatPage(chatId, topicId, messageId);
        // Checked before the pop, so a builder that yields nothing leaves the current page in
        // place.
        if (!page)
            return;
        if (replace)
            navigator->pop();
        navigator->push(page);
    };
}

void openChatFromPopup(QWidget *context, const QString &chatId, const std::optional<QString> &topicId,
                       const std::optional<QString> &messageId, bool replace, PageBuilder screen)
{
    chatOpener(context, replace, std::move(screen))(chatId, topicId, messageId);
}

void closeDesktopPopups()
{
    // Works on a copy, because close() removes entries from the shared list.
    QList<QPointer<DesktopPopup>> popups = PopupRoutingState::openPopups();
    std::reverse(popups.begin(), popups.end());
    for (const QPointer<DesktopPopup> &popup : popups) {
        if (popup)
            popup->close();
    }
}

int openPopupCount()
{
    PopupRoutingState::openPopups().removeAll(nullptr);
    return int(PopupRoutingState::openPopups().size());
}

void setPaneChatOpener(PaneOpener opener, const void *owner)
{
    PopupRoutingState::paneOpenerSlot() = {std::move(opener), owner};
}

void clearPaneChatOpener(const void *owner)
{
    // If a new owner has set its opener before the old one clears, the old owner no longer matches
    // and the new opener stays.
    if (PopupRoutingState::paneOpenerSlot().owner == owner)
        PopupRoutingState::paneOpenerSlot() = {};
}

bool hasPaneChatOpener()
{
    return static_cast<bool>(PopupRoutingState::paneOpenerSlot().opener);
}

void setDefaultChatPage(PageBuilder builder)
{
    PopupRoutingState::defaultChatPage() = std::move(builder);
}

QWidget *buildChatPage(const QString &chatId, const std::optional<QString> &topicId,
                       const std::optional<QString> &messageId)
{
    // Null until a builder has been set; chatOpener() then pushes nothing.
    return PopupRoutingState::defaultChatPage()
               ? PopupRoutingState::defaultChatPage()(chatId, topicId, messageId)
               : nullptr;
}

bool isPopupRoot(const QWidget *widget)
{
    return qobject_cast<const DesktopPopup *>(widget) != nullptr;
}

const PopupScope *scopeOfPopupRoot(const QWidget *widget)
{
    const auto *popup = qobject_cast<const DesktopPopup *>(widget);
    return popup ? &popup->scope() : nullptr;
}

} // namespace PopupRouting
