/*
 * Shows one community and lets its owner rename it, delete it or take chats out, while other rows
 * can be opened or joined. load() fetches the page into m_page, fillPage() spreads it over the
 * widgets, and showState() chooses between loading, error and page. The actions are coroutines
 * that ask for the service, wait for the server and then load again instead of patching the page
 * by hand; deleting closes the screen. The model's working chat marks a join or removal in
 * progress and keeps a second one from starting.
 */
#include "features/channels/CommunityScreen.h"

#include "core/Async.h"
#include "features/channels/ChannelRowDelegate.h"
#include "features/channels/ChannelServiceOf.h"
#include "features/channels/CommunityNameDialog.h"
#include "features/groups/AdminScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/RefreshAction.h"
#include "models/CommunityChatsModel.h"
#include "models/ListRowRoles.h"
#include "services/channels/ChannelService.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

namespace CommunityScreenParts {
const QString kCommunityArea = QStringLiteral("community");

QLabel *communityLabel(const QString &key, int size, const QColor &color, QWidget *parent,
                       int weight = QFont::Normal)
{
    auto *made = new QLabel(parent);
    made->setObjectName(key);
    made->setWordWrap(true);
    // Names and descriptions come from the server, so plain text makes any markup in them appear
    // as typed characters.
    made->setTextFormat(Qt::PlainText);
    made->setFont(AppTheme::font(size, weight));
    made->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // Indented like the rows' text column, whatever the layout around it does.
    made->setIndent(16);
    made->setContentsMargins(0, 4, 16, 4);
    return made;
}
} // namespace CommunityScreenParts

using namespace CommunityScreenParts;

CommunityScreen::CommunityScreen(QString communityId, QWidget *parent)
    : HomePage(QStringLiteral("Community"), parent), m_communityId(std::move(communityId))
{
    setObjectName(QStringLiteral("community-screen"));
    const AppColors &c = colors();
    addAction(RefreshAction::install(this, this, QStringLiteral("community-refresh"), [this] {
        runDetached(load(), kCommunityArea, QStringLiteral("load failed"));
    }));
    m_menu = iconButton(QStringLiteral("more"), QStringLiteral("Community menu"),
                        QStringLiteral("community-menu"), this);
    // Hidden until a loaded page says the user owns the community; fillPage() decides this again
    // on each load.
    m_menu->hide();
    connect(m_menu, &QToolButton::clicked, this, [this] {
        KeyedMenu menu(this, QStringLiteral("community-menu"));
        menu.add(QStringLiteral("rename"), QStringLiteral("Rename"), QStringLiteral("pencil"));
        menu.add(QStringLiteral("delete"), QStringLiteral("Delete community"), QStringLiteral("delete"),
                 true);
        QPointer<CommunityScreen> self(this);
        auto pick = [self, menu]() mutable -> QCoro::Task<> {
            const QPoint at = self ? self->m_menu->mapToGlobal(self->m_menu->rect().bottomLeft()) : QPoint();
            const std::optional<QString> chosen = co_await menu.choose(at);
            if (!self || !chosen)
                co_return;
            if (*chosen == QLatin1String("rename"))
                co_await self->rename();
            else
                co_await self->remove();
        };
        runDetached(pick(), kCommunityArea, QStringLiteral("menu failed"));
    });
    addAction(m_menu);

    m_stack = new StateStack(this);
    m_content = new QWidget(m_stack);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    m_aboutSection = new QWidget(m_content);
    auto *about = new QVBoxLayout(m_aboutSection);
    about->setContentsMargins(0, 0, 0, 8);
    QLabel *aboutTitle = communityLabel(QStringLiteral("community-about-title"), 13, c.accent, m_aboutSection,
                                        QFont::DemiBold);
    aboutTitle->setText(QStringLiteral("About"));
    about->addWidget(aboutTitle);
    m_about = communityLabel(QStringLiteral("community-about"), 15, c.text, m_aboutSection);
    about->addWidget(m_about);
    column->addWidget(m_aboutSection);
    m_countTitle =
        communityLabel(QStringLiteral("community-count"), 13, c.accent, m_content, QFont::DemiBold);
    column->addWidget(m_countTitle);
    m_view = new ChatListView(m_content);
    m_view->setObjectName(QStringLiteral("community-chats"));
    m_view->setAccessibleName(QStringLiteral("Chats of the community"));
    m_model = new CommunityChatsModel(this);
    m_view->setModel(m_model);
    m_delegate = new ChannelRowDelegate(m_view);
    m_view->setItemDelegate(m_delegate);
    // Two filters are needed: the mouse and tooltip events arrive at the viewport, the key presses
    // at the view itself.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    connect(m_view, &ChatListView::rowOpened, this, [this](const QModelIndex &index) {
        runDetached(open(index.row()), kCommunityArea, QStringLiteral("open failed"));
    });
    // The stretch lets the list take the free height, but fillPage() caps it at the height of its
    // rows.
    column->addWidget(m_view, 1);
    m_empty = communityLabel(QStringLiteral("community-empty"), 14, c.textMuted, m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setText(QStringLiteral("Nothing here yet. Add a group or channel you run from its settings."));
    column->addWidget(m_empty, 1);
    m_footer = communityLabel(QStringLiteral("community-private"), 13, c.textMuted, m_content);
    column->addWidget(m_footer);
    // The sections stand at the top, the private chats' line right under the
    // rows; only a list longer than the page scrolls.
    column->addStretch(0);
    m_stack->addWidget(m_content);
    setBody(m_stack);
    // Puts the loading state up at once; the load itself starts from the event loop, after the
    // constructor has returned.
    showState();
    QTimer::singleShot(0, this,
                       [this] { runDetached(load(), kCommunityArea, QStringLiteral("load failed")); });
}

// Only exactly one takes the singular: 0 gives "0 chats", 1 gives "1 chat".
QString CommunityScreen::chatCountTitle(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" chat") : QStringLiteral(" chats"));
}

// Zero gives none, which fillPage() uses to hide the line.
std::optional<QString> CommunityScreen::privateFooter(qint64 count)
{
    if (count == 1)
        return QStringLiteral("And 1 private chat you are not in.");
    if (count > 1)
        return QStringLiteral("And ") + QString::number(count) +
               QStringLiteral(" private chats you are not in.");
    return std::nullopt;
}

void CommunityScreen::say(const std::exception_ptr &error, const QString &what)
{
    showSnackBar(this, AdminScreen::failureText(error, QStringLiteral("Could not reach the server."), what),
                 4000);
}

// Derives the body from m_error and m_page alone, so a caller changes those first and then calls
// this. The page is kept behind an error, and a retry brings it back while the new load runs.
void CommunityScreen::showState()
{
    QWidget *state = nullptr;
    // An error shows over a page already loaded.
    if (m_error) {
        m_body = Body::Error;
        state = new ErrorStateView(
            *m_error, [this] { runDetached(load(), kCommunityArea, QStringLiteral("load failed")); });
    } else if (!m_page) {
        m_body = Body::Loading;
        state = new LoadingState(QStringLiteral("Loading…"));
    } else {
        m_body = Body::Page;
    }
    m_stack->showState(state, m_content);
}

// Needs m_page to be set; load() calls it right after storing an answer. Each widget is set in
// both directions, shown or hidden, because a reload can bring a description, an owner or chats
// that differ from before.
void CommunityScreen::fillPage()
{
    const CommunityPage &page = *m_page;
    setTitle(page.community.name);
    m_menu->setVisible(page.community.isOwner);
    // A missing description and one of blanks only are treated alike: the whole section is hidden.
    const QString description = page.community.description.value_or(QString()).trimmed();
    m_aboutSection->setVisible(!description.isEmpty());
    m_about->setText(description);
    // This is the server's count and not the number of rows, since private chats are counted apart
    // from the listed ones.
    m_countTitle->setText(chatCountTitle(page.community.chatCount));
    const std::optional<QString> footer = privateFooter(page.privateChatCount);
    m_footer->setVisible(footer.has_value());
    m_footer->setText(footer.value_or(QString()));
    m_model->setChats(page.chats, page.community.isOwner);
    // The hint appears only when there is nothing at all. With no listed chats but 2 private ones,
    // the hint and the list are both hidden and the footer reads "And 2 private chats you are not
    // in."
    const bool nothing = page.chats.isEmpty() && page.privateChatCount == 0;
    m_empty->setVisible(nothing);
    m_view->setVisible(!page.chats.isEmpty());
    int rows = 0;
    for (int row = 0; row < m_model->rowCount(); ++row)
        rows += m_view->sizeHintForRow(row);
    // The cap is the sum of the row heights plus the frame on both sides: three rows of 68 and a
    // frame of 1 give 206. It must follow setChats(), as it measures the new rows.
    m_view->setMaximumHeight(rows + 2 * m_view->frameWidth());
}

QCoro::Task<> CommunityScreen::load()
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!channels)
        co_return;
    // Cleared before the wait, so a first load or its retry shows loading, while a page already
    // there stays visible.
    m_error.reset();
    showState();
    Settled<CommunityPage> loaded = co_await settleWhileAlive(this, channels->community(m_communityId));
    if (loaded.ok()) {
        m_page = std::move(*loaded.value);
        fillPage();
    } else {
        // m_page is left as it was, so a failed reload loses nothing that was loaded before.
        m_error = AdminScreen::failureText(loaded.error, QStringLiteral("Could not reach the server."),
                                           QStringLiteral("community page"));
    }
    showState();
}

// A member goes straight to the chat; anyone else joins first if the chat allows it, and otherwise
// nothing happens.
QCoro::Task<> CommunityScreen::open(int row)
{
    // While a join or removal is running, opening is refused for all rows, members' chats
    // included.
    if (row < 0 || row >= m_model->rowCount() || m_model->working())
        co_return;
    // A copy, because the reload further down replaces the model's rows before the id is used for
    // the last time.
    const CommunityChat chat = m_model->chatAt(row);
    if (chat.isMember) {
        PopupRouting::openChatFromPopup(this, chat.id);
        co_return;
    }
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!chat.canJoin || !channels)
        co_return;
    m_model->setWorking(chat.id);
    Settled<Chat> joined = co_await settleWhileAlive(this, channels->joinCommunityChat(chat.id));
    // Cleared on success and failure alike, before either is handled; left set, it would block
    // each later open and removal.
    m_model->setWorking(std::nullopt);
    if (!joined.ok()) {
        say(joined.error, QStringLiteral("join"));
        co_return;
    }
    // The reload brings the row's new membership. load() keeps a failed answer in m_error instead
    // of passing it on, so the chat is opened even then.
    co_await whileAlive(this, load());
    PopupRouting::openChatFromPopup(this, chat.id);
}

QCoro::Task<> CommunityScreen::takeOut(int row)
{
    QPointer<ChannelService> channels = channelServiceOf(this);
    // Both the mouse and the Delete key lead here, so the row, the running work and the ownership
    // are checked in this one place.
    if (row < 0 || row >= m_model->rowCount() || m_model->working() || !channels || !m_page ||
        !m_page->community.isOwner)
        co_return;
    // Read before the wait, since the row number may stand for another chat once the list has been
    // loaded again.
    const QString chatId = m_model->chatAt(row).id;
    m_model->setWorking(chatId);
    Settled<void> done =
        co_await settleWhileAlive(this, channels->removeCommunityChat(m_communityId, chatId));
    // The chat stays marked as working through the reload, unlike in open(), so its row cannot be
    // acted on again before the fresh list arrives.
    if (done.ok())
        co_await whileAlive(this, load());
    else
        say(done.error, QStringLiteral("take out"));
    m_model->setWorking(std::nullopt);
}

QCoro::Task<> CommunityScreen::rename()
{
    if (!m_page)
        co_return;
    // The options are filled by position: title, text, field key, action key, action. The empty
    // string in fourth place selects the dialog's default action key.
    const std::optional<QString> typed = co_await whileAlive(
        this, CommunityNameDialog::ask(this, {QStringLiteral("Rename community"), m_page->community.name,
                                              QStringLiteral("community-name"), QString(),
                                              QStringLiteral("Save")}));
    // Cancelling and typing only blanks both end as an empty name, and the check below drops them.
    const QString name = typed.value_or(QString()).trimmed();
    // Asked for only after the dialog, because the session may have changed while it was open.
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (name.isEmpty() || !channels)
        co_return;
    Settled<Community> renamed =
        co_await settleWhileAlive(this, channels->renameCommunity(m_communityId, name));
    if (!renamed.ok()) {
        say(renamed.error, QStringLiteral("rename"));
        co_return;
    }
    // The returned community is not used; the reload updates the title along with the rest of the
    // page.
    co_await whileAlive(this, load());
}

QCoro::Task<> CommunityScreen::remove()
{
    if (!m_page)
        co_return;
    // The dialog offers one choice besides dismissal, so having an answer at all means yes, and
    // its key need not be compared.
    const std::optional<QString> sure = co_await whileAlive(
        this, choiceDialog(this, QStringLiteral("Delete ") + m_page->community.name + QStringLiteral("?"),
                           QStringLiteral("Its groups and channels stay exactly as they are — they are just "
                                          "no longer collected together."),
                           {{QStringLiteral("confirm-delete-community"), QStringLiteral("Delete"), true}},
                           QStringLiteral("delete-community-dialog")));
    QPointer<ChannelService> channels = channelServiceOf(this);
    if (!sure || !channels)
        co_return;
    // Deletes by id, so a rename made elsewhere since the page was loaded does not matter.
    Settled<void> done = co_await settleWhileAlive(this, channels->deleteCommunity(m_communityId));
    if (!done.ok()) {
        say(done.error, QStringLiteral("delete"));
        co_return;
    }
    // Reached only after success; on failure the screen stays open with its page unchanged.
    PopupRouting::closeScreen(this);
}

bool CommunityScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The remove button of a row says what it does when the pointer rests on it.
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // The event's position and visualRect() are both in viewport coordinates, so hitAt() can
        // compare them directly.
        const QModelIndex index = m_view->indexAt(help->pos());
        if (index.isValid() && m_delegate->hitAt(m_view->visualRect(index), index, help->pos()) ==
                                   ChannelRowDelegate::Hit::Remove)
            QToolTip::showText(help->globalPos(), QStringLiteral("Take out of the community"),
                               m_view->viewport());
        else
            QToolTip::hideText();
        // Taken for the whole viewport, also where no remove button is hit, so the view's own
        // tooltip handling does not run.
        return true;
    }
    // The remove button of a row takes the chat out instead of opening it.
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        const QModelIndex index = m_view->indexAt(pos);
        if (index.isValid() &&
            m_delegate->hitAt(m_view->visualRect(index), index, pos) == ChannelRowDelegate::Hit::Remove) {
            // The release is kept from the view after this, so it does not handle it as a click on
            // the row. A release elsewhere falls through to the view.
            runDetached(takeOut(index.row()), kCommunityArea, QStringLiteral("take out failed"));
            return true;
        }
    }
    // By keyboard: Delete on a row takes it out.
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && m_view->currentIndex().isValid() &&
        m_view->currentIndex().data(ListRowRoles::RemovableRole).toBool()) {
        // The role checked above is the one that gives a row its remove button, so the key works
        // on exactly those rows that show one.
        runDetached(takeOut(m_view->currentIndex().row()), kCommunityArea, QStringLiteral("take out failed"));
        return true;
    }
    return HomePage::eventFilter(watched, event);
}
