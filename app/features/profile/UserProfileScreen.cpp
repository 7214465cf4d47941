/*
 * Shows a person's profile, or a fixed page for the official account, and runs the actions offered
 * there. The constructor builds the frame, draws a first state and queues a load, which fetches
 * the record, block state, contact, pinned messages and media counts in turn. Results land in
 * member fields; refresh() picks loading, error or page from them, buildPage() remakes the part
 * that follows the record, and refreshLive() updates mute, status and counts in place. Since the
 * screen, store or services can go away during a wait, the coroutines hold QPointers and check
 * them again after resuming.
 */
#include "features/profile/UserProfileScreen.h"

#include "AppScope.h"
#include "core/Async.h"
#include "core/text/LinkOpener.h"
#include "core/text/TimeTexts.h"
#include "features/actions/ReportScreen.h"
#include "features/contacts/EditContactScreen.h"
#include "features/profile/ProfileBlocks.h"
#include "features/profile/ProfileTabs.h"
#include "features/profile/StarredMessagesScreen.h"
#include "features/viewers/TappableAvatar.h"
#include "services/calls/CallEntry.h"
#include "services/chats/ChatsStore.h"
#include "services/people/PeopleService.h"
#include "services/secret/SecretChatOpener.h"
#include "services/session/ServerFailure.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/KeyedMenu.h"
#include "widgets/popup/PaneScopes.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/popup/SheetDialog.h"
#include "widgets/state/ErrorStateView.h"
#include "widgets/state/LoadingState.h"
#include "widgets/state/StateStack.h"
#include "widgets/text/ElidedLabel.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

// The fixed id of the official account, which buildHead() also gives to that account's avatar.
const QString UserProfileScreen::kOfficialId = QStringLiteral("00000000-0000-0000-0000-000000000001");

namespace UserProfileParts {

// Passed to runDetached with each detached task of this screen, next to a text that says which
// task failed.
constexpr auto kArea = "profile";

// Takes the first non-empty of display name and username. A display name that is set but empty
// counts as missing, so "" with username "ann" gives "ann".
QString nameOf(const PublicUser &user)
{
    if (user.displayName && !user.displayName->isEmpty())
        return *user.displayName;
    if (user.username && !user.username->isEmpty())
        return *user.username;
    return QStringLiteral("Unnamed account");
}

// The text is shown as plain text because names and bios come from other people: "<b>Ann</b>"
// appears with its brackets instead of turning bold. The colour goes through color.name(), which
// has the form #rrggbb, so an alpha value would be lost.
QLabel *text(const QString &shown, int size, int weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(shown, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// A flat, focusable line of the details that runs an action when pressed.
QPushButton *detailRow(const QString &key, const QString &shown, const QColor &color, QWidget *parent)
{
    auto *row = new QPushButton(shown, parent);
    row->setObjectName(key);
    row->setAccessibleName(shown);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setFont(AppTheme::font(15, QFont::DemiBold));
    // The style sets margin and min-height to zero so that values from a wider style sheet don't
    // work against the fixed height of 32 set below. The underline on focus is the one visible
    // sign of keyboard focus, as the border is gone.
    row->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; color: %1; border: none; padding: 0 16px;"
                       " margin: 0; min-height: 0; background: transparent; }"
                       " QPushButton:focus { text-decoration: underline; }")
            .arg(color.name()));
    row->setFixedHeight(32);
    return row;
}

// A detail that runs no action, such as the bio or phone number. It wraps, and can be selected by
// mouse or keyboard so that the user can copy from it.
QWidget *plainRow(const QString &key, const QString &shown, QWidget *parent)
{
    QLabel *label = text(shown, 15, QFont::Normal, colors().text, parent);
    label->setObjectName(key);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(16, 6, 16, 6);
    return label;
}

} // namespace UserProfileParts

using namespace UserProfileParts;

// The order matters: refresh() and refreshLive() use the bar buttons, the title label and the
// stack without null checks, so these must exist before the store's signal is connected and before
// the first refresh().
UserProfileScreen::UserProfileScreen(QString userId, QString chatId, bool openChatOnMessage, QWidget *parent)
    : HomePage(QStringLiteral("Info"), parent), m_userId(std::move(userId)), m_chatId(std::move(chatId)),
      m_openChatOnMessage(openChatOnMessage)
{
    setObjectName(QStringLiteral("user-profile-screen"));
    m_titleButton = new QToolButton(this);
    m_titleButton->setObjectName(QStringLiteral("profile-title"));
    m_titleButton->setAutoRaise(true);
    // The bar's title size, in bold.
    m_titleButton->setFont(AppTheme::font(15, QFont::Bold));
    // With an Ignored width the bar decides how wide the title is. A long username then can't push
    // the action buttons aside, and the label inside shortens it.
    m_titleButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_titleButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_titleButton->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; }"));
    // A long "@username" ends in an ellipsis; the button itself draws no text.
    m_titleText = new ElidedLabel(QString(), Qt::ElideRight, m_titleButton);
    m_titleText->setObjectName(QStringLiteral("profile-title-text"));
    // Lets clicks on the label reach the button beneath it, which holds the connection to
    // copyUsername().
    m_titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleText->setFont(m_titleButton->font());
    auto *titleLine = new QHBoxLayout(m_titleButton);
    titleLine->setContentsMargins(4, 0, 4, 0);
    titleLine->addWidget(m_titleText);
    connect(m_titleButton, &QToolButton::clicked, this, &UserProfileScreen::copyUsername);
    setTitleWidget(m_titleButton);
    m_mute = iconButton(QStringLiteral("bell"), QStringLiteral("Mute"), QStringLiteral("profile-mute"), this);
    connect(m_mute, &QToolButton::clicked, this,
            [this] { runDetached(toggleMute(), kArea, QStringLiteral("mute failed")); });
    addAction(m_mute);
    m_more =
        iconButton(QStringLiteral("more"), QStringLiteral("More"), QStringLiteral("profile-more-menu"), this);
    // The menu is built anew at each press, so its entries follow the current m_contact and
    // m_blocked and load() needn't update it. The values added here are the ones runMenu()
    // compares against.
    connect(m_more, &QToolButton::clicked, this, [this] {
        // Its items are keyed "profile-" + their value.
        KeyedMenu menu(this, QStringLiteral("profile"));
        menu.add(QStringLiteral("contact"),
                 m_contact ? QStringLiteral("Edit contact") : QStringLiteral("Add to contacts"),
                 m_contact ? QStringLiteral("pencil") : QStringLiteral("person-add"));
        menu.add(QStringLiteral("block"),
                 m_blocked ? QStringLiteral("Unblock user") : QStringLiteral("Block user"),
                 QStringLiteral("error"), !m_blocked);
        menu.add(QStringLiteral("report"), QStringLiteral("Report"), QStringLiteral("flag"), true);
        menu.addDivider();
        menu.add(QStringLiteral("starred"), QStringLiteral("Starred messages"), QStringLiteral("star"));
        // The lambda captures nothing and takes what it needs as parameters, because parameters
        // are kept in the coroutine's frame while captures would go with the lambda object. The
        // frame thus owns the menu while it is open. The screen may close meanwhile, so self is
        // tested before the choice is run; no choice gives no value and does nothing.
        auto choose = [](QPointer<UserProfileScreen> self, KeyedMenu menu, QPoint at) -> QCoro::Task<> {
            const std::optional<QString> value = co_await menu.choose(at);
            if (self && value)
                self->runMenu(*value);
        };
        runDetached(choose(this, std::move(menu), m_more->mapToGlobal(QPoint(0, m_more->height()))), kArea,
                    QStringLiteral("menu failed"));
    });
    addAction(m_more);

    m_stack = new StateStack(this);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("profile-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_stack->addWidget(m_scroll);
    setBody(m_stack);

    // The store announces changes that may concern mute, presence or secret chats; refreshLive()
    // reads them again without a fetch.
    if (AppScope *scope = AppScope::of(this); scope && scope->store())
        connect(scope->store(), &ChatsStore::changed, this, &UserProfileScreen::refreshLive);
    refresh();
    // The load starts from the event loop, once the constructor and the code that called it have
    // finished, so the caller can put the screen in place first. The official page is complete
    // without a load.
    if (!official()) {
        QTimer::singleShot(0, this, [this] { runDetached(load(), kArea, QStringLiteral("load failed")); });
    }
}

// Reads the flag from the store on each call and keeps no copy, so it can't drift from the chat
// list. Without a scope, a store or an entry for this chat it answers false, and the button then
// offers "Mute".
bool UserProfileScreen::muted() const
{
    AppScope *scope = AppScope::of(const_cast<UserProfileScreen *>(this));
    const std::optional<Chat> chat =
        scope && scope->store() ? scope->store()->chatById(m_chatId) : std::nullopt;
    return chat && (*chat)->isMuted;
}

// Searches the loaded chats for one whose peer is this user and returns the first match. Chats
// without a peer are passed over. load() uses this as a replacement for the record when offline.
std::optional<PublicUser> UserProfileScreen::knownPeer() const
{
    AppScope *scope = AppScope::of(const_cast<UserProfileScreen *>(this));
    if (!scope || !scope->store())
        return std::nullopt;
    for (const Chat &chat : scope->store()->chats())
        if (chat->peer && chat->peer->id == m_userId)
            return chat->peer;
    return std::nullopt;
}

// Empty until there is a user record, which leaves the status line blank.
QString UserProfileScreen::statusText() const
{
    if (!m_user)
        return {};
    AppScope *scope = AppScope::of(const_cast<UserProfileScreen *>(this));
    ChatsStore *store = scope ? scope->store() : nullptr;
    // The live presence wins over the record, even when it holds no time.
    if (store && store->hasPresence(m_userId))
        return lastSeenStatus(store->lastSeenOf(m_userId), store->isOnline(m_userId));
    return lastSeenStatus(m_user->lastSeenAt, m_user->isOnline);
}

// The order is media, pinned, files and must match the cells made in buildHead(), since
// refreshLive() pairs them by index. Pinned messages that were deleted aren't counted: three
// pinned with one deleted gives "2".
QStringList UserProfileScreen::statsTexts() const
{
    const auto pinned = std::count_if(m_pinned.begin(), m_pinned.end(),
                                      [](const Message &m) { return !m.extra().deletedAt.has_value(); });
    return {ProfileBlocks::countLabel(m_mediaCount, m_mediaMore), QString::number(pinned),
            ProfileBlocks::countLabel(m_filesCount, m_filesMore)};
}

// Runs at opening, on a retry from the error state and after a contact was edited. The steps run
// one after another, and store or people is tested again before its next use because either can
// vanish during a wait.
QCoro::Task<> UserProfileScreen::load()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!store || !people || official())
        co_return;
    // Clearing the error before refresh() makes a retry show the loading state again. On a reload
    // with a record at hand, the page stays up instead.
    m_error.reset();
    refresh();
    // Each step shows what it got at once; a failure of steps after the
    // user record leaves their fields as they were.
    Settled<PublicUser> user = co_await settleWhileAlive(this, people->fetchUser(m_userId));
    if (user.ok()) {
        // The record is stored before the other steps start, so the refresh() below can show the
        // page while they are still waiting.
        m_user = *user.value;
    } else {
        // Offline, the peer the chat list knows stands in for the record.
        const std::optional<PublicUser> peer =
            ServerFailure::codeOf(user.error) == QLatin1String("network_unavailable") ? knownPeer()
                                                                                      : std::nullopt;
        // An error is stored only when there is nothing to show. If an earlier load got the record
        // and this one fails without a known peer, the old record stays on the page and the
        // failure isn't shown.
        if (peer)
            m_user = peer;
        else if (!m_user)
            m_error = ServerFailure::messageOf(user.error)
                          .value_or(QStringLiteral("Couldn't load this profile. Check your connection."));
    }
    refresh();
    if (!people)
        co_return;
    Settled<bool> blocked = co_await settleWhileAlive(this, people->isUserBlocked(m_userId));
    // Nothing is redrawn for this or for the contact below, as the menu reads both when it opens.
    if (blocked.ok())
        m_blocked = *blocked.value;
    if (!people)
        co_return;
    Settled<QList<Contact>> contacts = co_await settleWhileAlive(this, people->listContacts());
    if (contacts.ok()) {
        // Cleared only after the list arrived, so a failed request keeps the known contact, while
        // a successful one without this user turns the menu entry back to "Add to contacts".
        m_contact.reset();
        for (const Contact &contact : *contacts.value)
            if (contact.user.id == m_userId) {
                m_contact = contact;
                break;
            }
    }
    if (!store)
        co_return;
    Settled<QList<Message>> pinned = co_await settleWhileAlive(this, store->listPinned(m_chatId));
    if (pinned.ok()) {
        m_pinned = *pinned.value;
        // m_highlights doesn't exist until the page is built. If the record failed, the messages
        // wait in m_pinned and buildPage() hands them over later.
        if (m_highlights)
            m_highlights->setMessages(m_pinned);
    }
    refreshLive();
    const QStringList counted{QStringLiteral("media"), QStringLiteral("files")};
    for (const QString &category : counted) {
        if (!store)
            co_return;
        // Asks for the first page of each category and doesn't follow the cursor. The count is the
        // size of that page, and a further cursor marks it as incomplete: 30 items with a cursor
        // store 30 and true.
        Settled<Page<Message>> page =
            co_await settleWhileAlive(this, store->sharedMedia(m_chatId, category, std::nullopt));
        // A failed category keeps its previous count, and the next one is still asked for.
        if (!page.ok())
            continue;
        const bool media = category == QLatin1String("media");
        (media ? m_mediaCount : m_filesCount) = page.value->data.size();
        (media ? m_mediaMore : m_filesMore) = page.value->nextCursor.has_value();
        refreshLive();
    }
}

// Picks what the whole screen shows from m_user and m_error. A record wins over an error; with
// neither, the loading state appears. It can be called again at any stage of a load.
void UserProfileScreen::refresh()
{
    if (official()) {
        setTitle(QStringLiteral("Kestrano"));
        m_titleText->setFullText(QStringLiteral("Kestrano"));
        m_mute->hide();
        m_more->hide();
        // The official page has no record that could change it, so it is built once and later
        // calls leave it alone.
        if (!m_page)
            buildPage();
        return;
    }
    const bool named = m_user && m_user->username && !m_user->username->isEmpty();
    const QString title = named ? QStringLiteral("@") + *m_user->username : QStringLiteral("Info");
    m_titleText->setFullText(title);
    m_titleButton->setAccessibleName(named ? title + QStringLiteral(", copy username") : title);
    // The title takes keyboard focus only while pressing it does something, that is, while there
    // is a username to copy.
    m_titleButton->setFocusPolicy(named ? Qt::StrongFocus : Qt::NoFocus);
    setTitle(title);
    // Both buttons need a record: the menu's contact and block actions return without doing
    // anything when m_user is empty.
    m_mute->setVisible(m_user.has_value());
    m_more->setVisible(m_user.has_value());
    if (!m_user) {
        if (m_error)
            m_stack->showState(new ErrorStateView(
                *m_error, [this] { runDetached(load(), kArea, QStringLiteral("load failed")); }));
        else
            m_stack->showState(new LoadingState(QStringLiteral("Loading profile…")));
        return;
    }
    buildPage();
    m_stack->showState(nullptr, m_scroll);
}

// Builds the lasting parts on the first call and the top block on each call. Except on the
// official page, m_user must be set, because buildHead() and buildDetails() dereference it
// unchecked.
void UserProfileScreen::buildPage()
{
    if (!m_page) {
        m_page = new QWidget;
        m_page->setObjectName(QStringLiteral("profile-page"));
        m_pageLayout = new QVBoxLayout(m_page);
        m_pageLayout->setContentsMargins(0, 16, 0, 16);
        m_pageLayout->setSpacing(8);
        m_scroll->setWidget(ProfileBlocks::infoPageWidth(m_page));
        if (official()) {
            m_stack->showState(nullptr, m_scroll);
        } else {
            m_highlights = new ProfileHighlights(m_chatId, m_page);
            // Pinned messages can be here before the page, for instance when the first load failed
            // on the record but got the pins and a retry then succeeded.
            m_highlights->setMessages(m_pinned);
            m_tabs = new ProfileTabs(m_chatId, {}, {}, m_page);
            m_pageLayout->addWidget(m_highlights);
            m_pageLayout->addWidget(m_tabs);
        }
        // Takes up the spare height, so a short page keeps its blocks at the top.
        m_pageLayout->addStretch(1);
    }
    // The head, details and quick actions follow the user record; the tabs
    // below keep their loaded lists.
    auto *top = new QWidget;
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (official()) {
        column->addWidget(buildHead());
    } else {
        column->addWidget(buildHead());
        column->addWidget(buildDetails());
        column->addWidget(buildActions());
    }
    // The new block takes the old one's place in the layout. The old one goes through
    // deleteLater() because the rebuild may have been set off by one of its own buttons, whose
    // handler must be able to finish.
    if (m_top) {
        m_pageLayout->replaceWidget(m_top, top);
        m_top->deleteLater();
    } else {
        m_pageLayout->insertWidget(0, top);
    }
    m_top = top;
    // The new head starts with an empty status and placeholder numbers, which this call fills. It
    // can call buildPage() in turn, but buildActions() has just stored the current secret-chat
    // state, so the two don't keep calling each other.
    refreshLive();
}

// Makes the official card or a person's head. For a person it also points m_status and m_stats at
// the new labels, so that refreshLive() no longer writes to those of the block being replaced.
QWidget *UserProfileScreen::buildHead()
{
    const AppColors &c = colors();
    auto *head = new QWidget;
    if (official()) {
        head->setObjectName(QStringLiteral("official-profile"));
        auto *column = new QVBoxLayout(head);
        column->setContentsMargins(24, 16, 24, 16);
        column->setSpacing(8);
        auto *avatar = new ChatAvatar(
            {std::nullopt, QStringLiteral("Kestrano"), kOfficialId, std::nullopt, true}, 48, head);
        column->addWidget(avatar, 0, Qt::AlignHCenter);
        auto *nameRow = new QHBoxLayout;
        nameRow->addStretch(1);
        nameRow->addWidget(text(QStringLiteral("Kestrano"), 20, QFont::Bold, c.text, head));
        auto *verified = new QLabel(head);
        verified->setObjectName(QStringLiteral("official-profile-verified"));
        verified->setAccessibleName(QStringLiteral("Official"));
        verified->setPixmap(Icons::pixmap(QStringLiteral("verified"), 20, c.accent, devicePixelRatioF()));
        nameRow->addWidget(verified);
        nameRow->addStretch(1);
        column->addLayout(nameRow);
        column->addWidget(text(QStringLiteral("Official account"), 14, QFont::Normal, c.textMuted, head), 0,
                          Qt::AlignHCenter);
        QLabel *note =
            text(QStringLiteral("Sign-in codes and service notifications arrive here. Kestrano never asks "
                                "you to share them."),
                 14, QFont::Normal, c.text, head);
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignHCenter);
        column->addWidget(note);
        // The bar's mute button is hidden on the official page, so this one does its work. It gets
        // its text and icon from refreshLive().
        m_officialMute = new QToolButton(head);
        m_officialMute->setObjectName(QStringLiteral("official-mute"));
        m_officialMute->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_officialMute->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_officialMute->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; color: %2; border: none;"
                           " border-radius: 12px; padding: 12px; text-align: left; }")
                .arg(c.surface.name(), c.text.name()));
        connect(m_officialMute, &QToolButton::clicked, this,
                [this] { runDetached(toggleMute(), kArea, QStringLiteral("mute failed")); });
        column->addWidget(m_officialMute);
        return head;
    }
    const PublicUser &user = *m_user;
    auto *row = new QHBoxLayout(head);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(16);
    auto *avatar = new ChatAvatar({user.avatarUrl, nameOf(user), user.id, user.nameColor}, 42);
    avatar->setAccessibleName(nameOf(user));
    // A person's photo opens their photos one after another.
    auto *photo = new TappableAvatar(avatar, nameOf(user), user.id, {}, head);
    photo->setObjectName(QStringLiteral("profile-photo"));
    row->addWidget(photo, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel *name = text(nameOf(user), 18, QFont::Bold, c.text, head);
    name->setObjectName(QStringLiteral("profile-name"));
    name->setWordWrap(true);
    column->addWidget(name);
    m_status = text(QString(), 14, QFont::Normal, c.textMuted, head);
    m_status->setObjectName(QStringLiteral("profile-status"));
    column->addWidget(m_status);
    auto *stats = new QWidget(head);
    stats->setObjectName(QStringLiteral("profile-stats"));
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(0, 8, 0, 0);
    // Emptied first, as the list still holds the labels of the previous head, which are about to
    // be deleted.
    m_stats.clear();
    for (const QString &label :
         {QStringLiteral("Shared media"), QStringLiteral("Pinned"), QStringLiteral("Files")}) {
        auto *cell = new QToolButton(stats);
        cell->setAutoRaise(true);
        cell->setToolButtonStyle(Qt::ToolButtonTextOnly);
        cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The caption is kept as the description so that refreshLive() can build the spoken name
        // from number and caption, such as "12 Files".
        cell->setAccessibleDescription(label);
        auto *cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(0, 0, 0, 0);
        cellColumn->setSpacing(0);
        // The cell must be the direct parent of this label: refreshLive() gets from the number to
        // its button through parentWidget().
        QLabel *number = text(QStringLiteral("…"), 16, QFont::DemiBold, c.text, cell);
        number->setAlignment(Qt::AlignHCenter);
        QLabel *caption = text(label, 12, QFont::Normal, c.textMuted, cell);
        caption->setAlignment(Qt::AlignHCenter);
        cellColumn->addWidget(number);
        cellColumn->addWidget(caption);
        cell->setMinimumHeight(44);
        m_stats.append(number);
        // Brings the tabs to the top of the page.
        connect(cell, &QToolButton::clicked, this, [this] {
            if (!m_tabs)
                return;
            QScrollBar *bar = m_scroll->verticalScrollBar();
            // The scroll bar can't go past its maximum, so the target is capped there and the
            // animation doesn't run on towards a place it can't reach. With the tabs at 900 and a
            // maximum of 640, it ends at 640.
            const int target = std::min(bar->maximum(), m_tabs->mapTo(m_scroll->widget(), QPoint()).y());
            auto *move = new QVariantAnimation(this);
            move->setDuration(300);
            move->setStartValue(bar->value());
            move->setEndValue(target);
            // The bar is the context object, so the connection ends with it. The animation deletes
            // itself when it stops.
            connect(move, &QVariantAnimation::valueChanged, bar,
                    [bar](const QVariant &v) { bar->setValue(v.toInt()); });
            move->start(QAbstractAnimation::DeleteWhenStopped);
        });
        statsRow->addWidget(cell, 1);
    }
    column->addWidget(stats);
    row->addLayout(column, 1);
    return head;
}

// Shows just the details the record has, in a fixed order, and a single line of text when there
// are none. An empty bio counts as missing.
QWidget *UserProfileScreen::buildDetails()
{
    const PublicUser &user = *m_user;
    const AppColors &c = colors();
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("profile-details"));
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    bool any = false;
    if (user.bio && !user.bio->isEmpty()) {
        column->addWidget(plainRow(QStringLiteral("profile-bio"), *user.bio, details));
        any = true;
    }
    for (const ProfileLink &link : user.links.value_or(QList<ProfileLink>())) {
        // A link without a caption shows its address, and the address is also part of the object
        // name, which tells the rows apart.
        QPushButton *row = detailRow(QStringLiteral("profile-link-") + link.url,
                                     link.caption.isEmpty() ? link.url : link.caption, c.accent, details);
        // The address is copied into the handler because link refers to an item of the loop and is
        // gone by the time of a click. The inner coroutine takes its values as parameters, which
        // stay in its frame while the link is being opened.
        connect(row, &QPushButton::clicked, this, [this, url = link.url] {
            runDetached(
                [](QPointer<UserProfileScreen> self, QUrl target) -> QCoro::Task<> {
                    if (self)
                        co_await openLink(self, target);
                }(this, QUrl(url)),
                kArea, QStringLiteral("link failed"));
        });
        column->addWidget(row);
        any = true;
    }
    if (user.phoneNumber) {
        column->addWidget(plainRow(QStringLiteral("profile-phone"), *user.phoneNumber, details));
        any = true;
    }
    if (user.birthday) {
        column->addWidget(
            plainRow(QStringLiteral("profile-birthday"), birthdayLabel(*user.birthday), details));
        any = true;
    }
    if (!any) {
        QLabel *none = text(QStringLiteral("No details to show."), 14, QFont::Normal, c.textMuted, details);
        none->setObjectName(QStringLiteral("profile-empty"));
        none->setContentsMargins(16, 6, 16, 6);
        column->addWidget(none);
    }
    return details;
}

// Notes in m_secretShown whether this row was built with the secret-chat button. refreshLive()
// compares that with the store to tell when the row is out of date.
QWidget *UserProfileScreen::buildActions()
{
    AppScope *scope = AppScope::of(this);
    m_secretShown = scope && scope->store() && scope->store()->secretChats();
    QList<ProfileQuickActions::Action> actions{{QStringLiteral("chat"), QStringLiteral("Message"),
                                                QStringLiteral("profile-message"), [this] { message(); }}};
    if (m_secretShown)
        actions.append({QStringLiteral("lock"), QStringLiteral("Secret chat"),
                        QStringLiteral("profile-secret"),
                        [this] { runDetached(startSecret(), kArea, QStringLiteral("secret chat failed")); }});
    actions.append({QStringLiteral("phone"), QStringLiteral("Call"), QStringLiteral("profile-call"), [this] {
                        runDetached(call(QStringLiteral("audio")), kArea, QStringLiteral("call failed"));
                    }});
    actions.append(
        {QStringLiteral("video"), QStringLiteral("Video"), QStringLiteral("profile-video"),
         [this] { runDetached(call(QStringLiteral("video")), kArea, QStringLiteral("call failed")); }});
    return new ProfileQuickActions(actions);
}

// Brings labels and icons up to date without rebuilding, so it is cheap enough to run on each
// change of the store. It also runs before a page exists and on the official page, hence the
// checks on m_officialMute and m_status.
void UserProfileScreen::refreshLive()
{
    const AppColors &c = colors();
    const bool isMuted = muted();
    const QString tip = isMuted ? QStringLiteral("Unmute") : QStringLiteral("Mute");
    m_mute->setIcon(Icons::icon(isMuted ? QStringLiteral("bell-off") : QStringLiteral("bell"), c.textMuted));
    m_mute->setToolTip(tip);
    m_mute->setAccessibleName(tip);
    if (m_officialMute) {
        m_officialMute->setText(tip);
        m_officialMute->setAccessibleName(tip);
        m_officialMute->setIcon(
            Icons::icon(isMuted ? QStringLiteral("bell-off") : QStringLiteral("bell"), c.accent));
    }
    if (m_status) {
        const QString status = statusText();
        // The comparison is with the displayed text itself, so the accent colour and heavier font
        // depend on lastSeenStatus() returning exactly this word.
        const bool online = status == QLatin1String("online");
        m_status->setText(status);
        m_status->setFont(AppTheme::font(14, online ? QFont::DemiBold : QFont::Normal));
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg((online ? c.accent : c.textMuted).name()));
    }
    const QStringList numbers = statsTexts();
    // On the official page and before the first build m_stats is empty, so the loop does nothing.
    for (int i = 0; i < m_stats.size() && i < numbers.size(); ++i) {
        m_stats[i]->setText(numbers[i]);
        if (auto *cell = qobject_cast<QToolButton *>(m_stats[i]->parentWidget()))
            cell->setAccessibleName(numbers[i] + QLatin1Char(' ') + cell->accessibleDescription());
    }
    // The secret-chat pill comes and goes with the engine.
    AppScope *scope = AppScope::of(this);
    const bool secret = scope && scope->store() && scope->store()->secretChats();
    // Needs a record and an existing top block; before that, the first buildPage() reads the state
    // itself.
    if (m_user && m_top && !official() && secret != m_secretShown)
        buildPage();
}

void UserProfileScreen::snack(const QString &text)
{
    showSnackBar(this, text, 4000);
}

// Passes on the present state and stores nothing here. The buttons change when refreshLive() next
// reads the flag from the store.
QCoro::Task<> UserProfileScreen::toggleMute()
{
    co_await ProfileBlocks::toggleChatMute(this, m_chatId, muted());
}

// Blocking asks for confirmation first, unblocking doesn't. The direction is fixed before the
// dialog opens, so a change of m_blocked during the wait can't reverse what the user agreed to.
QCoro::Task<> UserProfileScreen::toggleBlock()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people || !m_user)
        co_return;
    const bool blocking = !m_blocked;
    if (blocking) {
        const bool yes = co_await whileAlive(
            this, confirmDialog(
                      this, QStringLiteral("Block ") + nameOf(*m_user) + QStringLiteral("?"),
                      QStringLiteral("Neither of you will be able to send messages in this chat until you "
                                     "unblock them. They are not told."),
                      QStringLiteral("Block"), true, QStringLiteral("confirm-block-user")));
        // The service may have gone while the dialog was open, so it is tested again along with
        // the answer.
        if (!yes || !people)
            co_return;
    }
    try {
        co_await whileAlive(this, people->setUserBlocked(m_userId, blocking));
        // Set after the request succeeded; a failure leaves the menu offering the same action as
        // before.
        m_blocked = blocking;
    } catch (const OwnerGone &) {
        // OwnerGone must pass before the general handler, which shows its message on this screen.
        throw;
    } catch (...) {
        // Only a refusal is told; other failures go on to the caller.
        const std::optional<QString> told = ServerFailure::messageOf(std::current_exception());
        if (!told)
            throw;
        snack(*told);
    }
}

// Opens the form for a new or an existing contact, depending on m_contact. When it reports a
// change, a full load() brings in the new contact data.
QCoro::Task<> UserProfileScreen::editContact()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_user)
        co_return;
    auto *form = new EditContactScreen(*m_user, m_contact);
    QPointer<UserProfileScreen> self(this);
    connect(form, &EditContactScreen::finished, this, [self](bool changed) {
        if (changed && self)
            runDetached(self->load(), kArea, QStringLiteral("load failed"));
    });
    navigator->push(form);
}

// The callbacks hold the service, the user id and a guarded pointer to the screen by value, so
// they don't rely on the screen being there when they run.
QCoro::Task<> UserProfileScreen::report()
{
    AppScope *scope = AppScope::of(this);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    if (!people)
        co_return;
    QPointer<UserProfileScreen> self(this);
    const QString userId = m_userId;
    auto send = [people, userId](QString reason, std::optional<QString> details) -> QCoro::Task<> {
        // Thrown rather than returned, so that the caller of send sees a failure and not a report
        // that went through.
        if (!people)
            throw std::runtime_error("no account");
        co_await people->reportUser(userId, reason, details);
    };
    QList<ReportFollowUp> followUps;
    // The offer to block is left out for a user who is already blocked.
    if (!m_blocked) {
        // A failed block after the report says nothing and changes nothing.
        followUps.append({QStringLiteral("Block user"), [people, self, userId]() -> QCoro::Task<> {
                              try {
                                  if (people)
                                      co_await people->setUserBlocked(userId, true);
                              } catch (...) {
                                  co_return;
                              }
                              if (self)
                                  self->m_blocked = true;
                          }});
    }
    co_await showReportScreen(this, send, QStringLiteral("Report this account"), followUps);
}

// Opens a secret chat and shows its page. m_startingSecret stops a second press from starting
// another one, both during the request and for as long as the opened page exists.
QCoro::Task<> UserProfileScreen::startSecret()
{
    AppScope *scope = AppScope::of(this);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    QPointer<SecretChatOpener> opener = scope ? scope->secretChatOpener() : nullptr;
    if (!store || !store->secretChats() || !opener || m_startingSecret)
        co_return;
    m_startingSecret = true;
    try {
        const QString chatId = co_await whileAlive(this, opener->openSecretChat(m_userId));
        QWidget *page = secretChatPage(chatId);
        QPointer<UserProfileScreen> self(this);
        // Connected before the push so that the end of the page can't be missed. It is what clears
        // the flag after a successful push, as that path returns before the last line.
        connect(page, &QObject::destroyed, this, [self] {
            if (self)
                self->m_startingSecret = false;
        });
        if (Navigator *navigator = Navigator::of(this)) {
            navigator->push(page);
            co_return;
        }
        // Without a navigator nobody takes over the page, so it is deleted here and the flag is
        // cleared below.
        delete page;
    } catch (const OwnerGone &) {
        // The flag is a member, so this path leaves without touching it or showing a message.
        throw;
    } catch (...) {
        snack(ServerFailure::messageOf(std::current_exception())
                  .value_or(QStringLiteral("Couldn't start a secret chat. Please try again.")));
    }
    m_startingSecret = false;
}

// kind is "audio" or "video" from the two buttons. A returned text is shown to the user; no text
// means there is nothing to tell.
QCoro::Task<> UserProfileScreen::call(QString kind)
{
    AppScope *scope = AppScope::of(this);
    if (!scope)
        co_return;
    const std::optional<QString> told =
        co_await whileAlive(this, CallEntry::placeCall(scope->callLinks(), m_chatId, kind));
    if (told)
        snack(*told);
}

// Has three outcomes: close the profile, go back to the first page when the pane already shows
// this chat, or open the chat. Closing applies when the screen was made with openChatOnMessage
// false.
void UserProfileScreen::message()
{
    if (!m_openChatOnMessage) {
        PopupRouting::closeScreen(this);
        return;
    }
    QPointer<Navigator> navigator = Navigator::of(this);
    // Holds the navigator and not this, because popping pages can take the profile away while the
    // pop is running. From depth 3 it pops until depth 1, so the first page stays.
    const auto toFirstPage = [navigator] {
        if (navigator)
            navigator->popUntil([navigator](QWidget *) { return navigator->depth() <= 1; });
    };
    ConversationPane *pane = ConversationPane::maybeOf(this);
    if (pane && pane->openChatId() == m_chatId) {
        toFirstPage();
        return;
    }
    // The opener is bound to where this profile is now, before the stack
    // goes (it closes a popup that holds the profile).
    const PopupRouting::ChatOpener opener = PopupRouting::chatOpener(this);
    // Copied because the member can be gone once toFirstPage() has run. From there on the code
    // uses local variables only.
    const QString chatId = m_chatId;
    if (!pane)
        toFirstPage();
    opener(chatId, std::nullopt, std::nullopt);
}

void UserProfileScreen::openStarred()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new StarredMessagesScreen(m_chatId));
}

// The title button stays connected even while it reads "Info", so a missing or empty username is
// caught here. The copied text includes the "@".
void UserProfileScreen::copyUsername()
{
    if (!m_user || !m_user->username || m_user->username->isEmpty())
        return;
    QGuiApplication::clipboard()->setText(QStringLiteral("@") + *m_user->username);
    snack(QStringLiteral("Username copied."));
}

// Turns a menu value into its action. The values must match those added in the constructor; an
// unknown one does nothing.
void UserProfileScreen::runMenu(const QString &value)
{
    if (value == QLatin1String("contact"))
        runDetached(editContact(), kArea, QStringLiteral("contact failed"));
    else if (value == QLatin1String("block"))
        runDetached(toggleBlock(), kArea, QStringLiteral("block failed"));
    else if (value == QLatin1String("report"))
        runDetached(report(), kArea, QStringLiteral("report failed"));
    else if (value == QLatin1String("starred"))
        openStarred();
}

// Entry point for code that has a user id but no chat. The direct chat is looked up first because
// the profile needs its id for mute, pins, media and calls. The context widget may disappear
// during the wait, in which case neither a message nor a screen appears.
QCoro::Task<> openUserProfile(QWidget *context, QString userId)
{
    AppScope *scope = AppScope::of(context);
    QPointer<PeopleService> people = scope ? scope->people() : nullptr;
    QPointer<QWidget> guard(context);
    if (!people)
        co_return;
    QString chatId;
    try {
        chatId = (co_await people->directChatWith(userId))->id;
    } catch (...) {
        if (guard)
            showSnackBar(guard,
                         ServerFailure::messageOf(std::current_exception())
                             .value_or(QStringLiteral("Could not open this profile.")),
                         4000);
        co_return;
    }
    // The screen is created only while the context still exists. The true makes its Message button
    // open the chat instead of just closing the profile.
    if (guard)
        PopupRouting::openScreen(guard, new UserProfileScreen(userId, chatId, true));
}
