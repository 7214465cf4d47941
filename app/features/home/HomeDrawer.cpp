/*
 * Draws the side menu over the page: a panel on the left holding a header, an optional account
 * list and the menu entries, with a dark layer over the rest. build() makes the whole list from
 * the store's current profile and counts, and runs again when the theme changes, when the accounts
 * are shown or hidden, or when their list arrives while shown. openPopup() takes the parent widget
 * first and then closes the drawer, so that a new screen does not hang on a widget that is going
 * away. Account switching and Saved Messages run as coroutines that can outlast the drawer.
 */
#include "features/home/HomeDrawer.h"

#include "features/drive/CloudStorageDialog.h"
#include "features/drive/DriveUploadsLine.h"
#include "services/session/SessionService.h"

#include "AppScope.h"
#include "core/Async.h"
#include "features/auth/LoginScreen.h"
#include "features/calllog/CallLogScreen.h"
#include "features/channels/DiscoverChannelsScreen.h"
#include "features/channels/NewChannelScreen.h"
#include "features/channels/NewGroupScreen.h"
#include "features/contacts/ContactsScreen.h"
#include "features/home/ArchivedChatsScreen.h"
#include "features/home/HomePage.h"
#include "features/home/HomeSignals.h"
#include "features/secret/SecretChatsScreen.h"
#include "features/settings/AccountScreen.h"
#include "features/settings/FaqScreen.h"
#include "features/settings/SettingsScreen.h"
#include "features/stories/StoriesFeedScreen.h"
#include "models/ChatRowTexts.h"
#include "services/chats/ChatsStore.h"
#include "services/session/ServerFailure.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/avatar/ChatAvatar.h"
#include "widgets/frame/Navigator.h"
#include "widgets/frame/SnackBarHost.h"
#include "widgets/icons/Icons.h"
#include "widgets/popup/PopupRouting.h"
#include "widgets/theme/AppTheme.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace HomeDrawerParts {

// Reads one text field of the account. No account, a missing key and a value that is not a string
// all give an empty text, which the callers treat as absent.
QString meText(const std::optional<QJsonObject> &me, const char *key)
{
    return me ? me->value(QLatin1String(key)).toString() : QString();
}

// Switches through the session; a success replaces every page, a failure is
// told in a snack bar over the screen the drawer was opened from.
QCoro::Task<> switchToAccount(QPointer<QWidget> context, QString userId)
{
    // Started after the drawer has begun to close, so everything hangs on the parent widget, and
    // the switch is dropped quietly if that or its session is gone.
    AppScope *scope = context ? AppScope::of(context) : nullptr;
    SessionService *session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    const Settled<void> done = co_await settleWhileAlive(context.data(), session->switchTo(userId));
    // The context is checked again because it can be deleted during the wait.
    if (done.ok() || !context)
        co_return;
    // The server's own words are shown when it refused the switch; other errors get the general
    // text.
    const std::optional<ServerRefusal> refusal = ServerRefusal::of(done.error);
    showSnackBar(context,
                 refusal ? refusal->message : QStringLiteral("Couldn't switch accounts. Please try again."),
                 4000);
}

} // namespace HomeDrawerParts

HomeDrawer::HomeDrawer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home-drawer"));
    // Lets the drawer take keyboard focus, which keyPressEvent() needs to hear Escape.
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("home-drawer-panel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps this background off the widgets inside the panel.
    m_panel->setStyleSheet(
        QStringLiteral("#home-drawer-panel { background: %1; }").arg(colors().background.name()));
    auto *outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(0, 0, 0, 8);
    m_list->setSpacing(0);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // The first build comes before the account list is read; readAccounts() builds again only if
    // that list is open.
    build();
    // The header's colours and the day/night button follow the theme, the
    // switch made from this drawer included.
    connect(&AppTheme::instance(), &AppTheme::changed, this, &HomeDrawer::build);
    runDetached(readAccounts(), QStringLiteral("drawer"), QStringLiteral("accounts failed"));
}

// Takes the display name, then the username, then a fixed text, so the title is never empty.
QString HomeDrawer::headerTitle() const
{
    AppScope *scope = AppScope::of(const_cast<HomeDrawer *>(this));
    ChatsStore *store = scope ? scope->store() : nullptr;
    const std::optional<QJsonObject> me = store ? store->me() : std::nullopt;
    QString title = HomeDrawerParts::meText(me, "display_name");
    if (title.isEmpty())
        title = HomeDrawerParts::meText(me, "username");
    return title.isEmpty() ? QStringLiteral("Your account") : title;
}

// Both answers wait in locals until the second has arrived, so a rebuild between them cannot pair
// a new account list with an old active id.
QCoro::Task<> HomeDrawer::readAccounts()
{
    AppScope *scope = AppScope::of(this);
    QPointer<SessionService> session = scope ? scope->session() : nullptr;
    if (!session)
        co_return;
    QList<SignedInAccount> accounts = co_await whileAlive(this, session->accounts());
    // The session can go during the first wait; the weak pointer shows that before the second
    // call.
    if (!session)
        co_return;
    std::optional<QString> active = co_await whileAlive(this, session->activeUserId());
    m_accounts = accounts;
    m_activeUserId = active;
    // A hidden list needs no rebuild: opening it calls build(), which reads the new members.
    if (m_accountsShown)
        build();
}

void HomeDrawer::setAccountsShown(bool shown)
{
    m_accountsShown = shown;
    build();
}

// Runs inside the drawer's own clicks, so the fallback deletes later rather than at once. The
// local `close` is a copy of the menu callback and hides the method's name, so the call inside
// does not recurse.
void HomeDrawer::close()
{
    // The chat list owns the drawer and the open-menu slot.
    if (const std::function<void()> close = HomeSignals::instance().openHomeMenu())
        close();
    else
        deleteLater();
}

void HomeDrawer::openPopup(QWidget *screen)
{
    // Read first, as the drawer may be on its way out after close().
    QWidget *context = parentWidget();
    close();
    PopupRouting::openScreen(context, screen);
}

// Makes one menu row: a button without text of its own, over which the icon, the label and the
// badge are laid out as child labels. A `badge` of 0 or less shows none. A click runs `action`,
// which may use `this`, since the connection ends with the drawer.
QWidget *HomeDrawer::item(const QString &name, const QString &icon, const QString &text,
                          std::function<void()> action, qint64 badge, const QString &badgeName)
{
    const AppColors &c = colors();
    auto *button = new QPushButton(m_panel);
    button->setObjectName(name);
    // The button has no text to announce, so the label and the full count are set here; the badge
    // itself stops at 999+.
    button->setAccessibleName(badge > 0 ? QStringLiteral("%1, %2").arg(text).arg(badge) : text);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(46);
    button->setStyleSheet(AppTheme::scaled(
        QStringLiteral("QPushButton { text-align: left; border: none; padding: 0 18px; font-size: 15px;"
                       " color: %1; background: transparent; }"
                       "QPushButton:hover, QPushButton:focus { background: %2; }")
            .arg(c.text.name(), c.surface.name())));
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(18, 0, 16, 0);
    layout->setSpacing(22);
    auto *symbol = new QLabel(button);
    symbol->setObjectName(QStringLiteral("drawer-item-icon"));
    const QColor tint = icon == QLatin1String("lock") ? c.success : c.textMuted;
    symbol->setPixmap(Icons::pixmap(icon, 22, tint, devicePixelRatioF()));
    // The child labels let the mouse through, so a press on one of them reaches the button.
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(symbol);
    auto *label = new QLabel(text, button);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(AppTheme::scaled(QStringLiteral("font-size: 15px; color: %1;").arg(c.text.name())));
    layout->addWidget(label, 1);
    if (badge > 0) {
        auto *count = new QLabel(badge > 999 ? QStringLiteral("999+") : QString::number(badge), button);
        count->setObjectName(badgeName);
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        count->setStyleSheet(AppTheme::scaled(
            QStringLiteral("background: %1; color: white; border-radius: 10px; padding: 1px 7px;"
                           " font-size: 12px; font-weight: 600;")
                .arg(c.accent.name())));
        layout->addWidget(count);
    }
    connect(button, &QPushButton::clicked, this, std::move(action));
    return button;
}

QWidget *HomeDrawer::accountItem(const SignedInAccount &account, bool active, const QString &photo)
{
    // The active account shows the title of the current profile. Others use the name from the
    // account list, or the phone number when that is empty; headerTitle() is never empty, so the
    // fallback serves only them.
    QString text = active ? headerTitle() : account.displayName.value_or(QString());
    if (text.isEmpty())
        text = account.phoneNumber;
    // The account is captured by value, because readAccounts() can replace m_accounts while the
    // row stands.
    QWidget *row = item(QStringLiteral("drawer-account-") + account.userId, QStringLiteral("person"), text,
                        [this, account, active] {
                            if (active)
                                return;
                            QWidget *context = parentWidget();
                            close();
                            runDetached(HomeDrawerParts::switchToAccount(context, account.userId),
                                        QStringLiteral("drawer"), QStringLiteral("switch failed"));
                        });
    AvatarSpec look;
    look.name = account.displayName.value_or(QString());
    if (look.name.isEmpty())
        look.name = account.phoneNumber;
    look.id = account.userId;
    // The photo passed in is that of the signed-in profile, so only the active row may wear it.
    if (active && !photo.isEmpty())
        look.photoUrl = photo;
    auto *avatar = new ChatAvatar(look, 16, row);
    avatar->setObjectName(QStringLiteral("drawer-account-avatar"));
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    QWidget *symbol = row->findChild<QLabel *>(QStringLiteral("drawer-item-icon"));
    // replaceWidget() puts the avatar in the icon's place and hands back the old layout item,
    // which is the caller's to delete; the icon label itself is deleted separately.
    delete layout->replaceWidget(symbol, avatar);
    delete symbol;
    if (active) {
        auto *tick = new QLabel(row);
        tick->setObjectName(QStringLiteral("drawer-account-check"));
        tick->setPixmap(Icons::pixmap(QStringLiteral("check"), 20, colors().accent, devicePixelRatioF()));
        layout->addWidget(tick);
    }
    return row;
}

// Makes the whole list anew from the store, the theme and the account members as they stand. The
// rows' names, counts and icons are fixed here, so a changed count shows at the next build.
void HomeDrawer::build()
{
    // Old rows are deleted later, since the accounts button's click is still running when it leads
    // here; spacings and stretches have no widget to delete.
    while (QLayoutItem *old = m_list->takeAt(0)) {
        if (old->widget())
            old->widget()->deleteLater();
        delete old;
    }
    AppScope *scope = AppScope::of(this);
    ChatsStore *store = scope ? scope->store() : nullptr;
    const std::optional<QJsonObject> me = store ? store->me() : std::nullopt;
    const AppColors &c = colors();
    const bool dark = AppTheme::instance().brightness() == Brightness::Dark;

    // Header on the accent colour.
    auto *header = new QWidget(m_panel);
    header->setObjectName(QStringLiteral("drawer-header"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The QLabel rule reaches the labels inside the header, so the title needs no colour of its
    // own; the phone line overrides it.
    header->setStyleSheet(
        QStringLiteral("#drawer-header { background: %1; } QLabel { color: white; }").arg(c.accent.name()));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(18, 18, 10, 12);
    auto *top = new QHBoxLayout;
    AvatarSpec look;
    look.name = headerTitle();
    look.id = HomeDrawerParts::meText(me, "id");
    if (const QString photo = HomeDrawerParts::meText(me, "avatar_url"); !photo.isEmpty())
        look.photoUrl = photo;
    top->addWidget(new ChatAvatar(look, 32, header), 0, Qt::AlignTop);
    top->addStretch(1);
    auto *theme = new QToolButton(header);
    theme->setObjectName(QStringLiteral("drawer-theme"));
    theme->setAutoRaise(true);
    theme->setIcon(Icons::icon(dark ? QStringLiteral("sun") : QStringLiteral("moon"), Qt::white));
    theme->setIconSize(QSize(22, 22));
    theme->setToolTip(dark ? QStringLiteral("Switch to day mode") : QStringLiteral("Switch to night mode"));
    theme->setAccessibleName(theme->toolTip());
    connect(theme, &QToolButton::clicked, this, [this] {
        // The theme is read at the click, not taken from the build, and the opposite one is set.
        const bool shownDark = AppTheme::instance().brightness() == Brightness::Dark;
        if (AppScope *s = AppScope::of(this))
            ScreenConfig::setNightTheme(s->settings(), !shownDark);
    });
    top->addWidget(theme, 0, Qt::AlignTop);
    headerLayout->addLayout(top);
    headerLayout->addSpacing(10);
    auto *bottom = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *title = new QLabel(header);
    title->setObjectName(QStringLiteral("drawer-title"));
    // A display name that looks like HTML shows as typed.
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::font(15, QFont::DemiBold));
    // The 80 px cover the header's side margins, 18 and 10, and leave 52 for the accounts button.
    title->setText(QFontMetrics(title->font()).elidedText(headerTitle(), Qt::ElideRight, kWidth - 80));
    names->addWidget(title);
    if (const QString phone = HomeDrawerParts::meText(me, "phone_number"); !phone.isEmpty()) {
        auto *phoneLine = new QLabel(phone, header);
        phoneLine->setObjectName(QStringLiteral("drawer-phone"));
        phoneLine->setStyleSheet(
            AppTheme::scaled(QStringLiteral("color: rgba(255,255,255,0.8); font-size: 13px;")));
        names->addWidget(phoneLine);
    }
    bottom->addLayout(names, 1);
    auto *accounts = new QToolButton(header);
    accounts->setObjectName(QStringLiteral("drawer-accounts-toggle"));
    accounts->setAutoRaise(true);
    accounts->setIcon(Icons::icon(
        m_accountsShown ? QStringLiteral("expand-less") : QStringLiteral("expand-more"), Qt::white));
    accounts->setIconSize(QSize(22, 22));
    accounts->setToolTip(m_accountsShown ? QStringLiteral("Hide accounts") : QStringLiteral("Show accounts"));
    accounts->setAccessibleName(accounts->toolTip());
    connect(accounts, &QToolButton::clicked, this, [this] { setAccountsShown(!m_accountsShown); });
    bottom->addWidget(accounts);
    headerLayout->addLayout(bottom);
    m_list->addWidget(header);

    if (m_accountsShown) {
        const QString photo = HomeDrawerParts::meText(me, "avatar_url");
        // While no active id is known, the comparison matches no row, so none gets the tick.
        for (const SignedInAccount &account : std::as_const(m_accounts))
            m_list->addWidget(accountItem(account, m_activeUserId == account.userId, photo));
        // The login screen goes on the root navigator instead of through openPopup().
        m_list->addWidget(item(QStringLiteral("drawer-add-account"), QStringLiteral("plus"),
                               QStringLiteral("Add Account"), [this] {
                                   QWidget *context = parentWidget();
                                   close();
                                   if (Navigator *root = Navigator::root())
                                       root->push(new LoginScreen());
                                   Q_UNUSED(context);
                               }));
        auto *line = new QWidget(m_panel);
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name(QColor::HexArgb)));
        m_list->addWidget(line);
    }

    // Read once per build, so the badge and the section opened agree: 2 waiting requests show "2"
    // and open Requests, while 0 shows no badge and opens All.
    const qint64 storage = store ? store->storageRequestCount() : 0;
    m_list->addSpacing(6);
    m_list->addWidget(item(QStringLiteral("drawer-profile"), QStringLiteral("person"),
                           QStringLiteral("My Profile"), [this] { openPopup(new AccountScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-new-group"), QStringLiteral("group"),
                           QStringLiteral("New Group"), [this] { openPopup(new NewGroupScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-new-channel"), QStringLiteral("megaphone"),
                           QStringLiteral("New Channel"), [this] { openPopup(new NewChannelScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-contacts"), QStringLiteral("person"),
                           QStringLiteral("Contacts"), [this] { openPopup(new ContactsScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-calls"), QStringLiteral("phone"), QStringLiteral("Calls"),
                           [this] { openPopup(new CallLogScreen()); }));
    // The entry is left out when there is no store or secretChats() gives nothing.
    if (store && store->secretChats()) {
        m_list->addWidget(item(
            QStringLiteral("drawer-secret-chats"), QStringLiteral("lock"), QStringLiteral("Secret Chats"),
            [this] { openPopup(new SecretChatsScreen()); }, store->secretIncomingCount(),
            QStringLiteral("drawer-secret-requests")));
    }
    m_list->addWidget(item(QStringLiteral("drawer-saved"), QStringLiteral("bookmark"),
                           QStringLiteral("Saved Messages"), [this] {
                               // openSavedMessages() works from the parent and uses no member of
                               // the drawer, so it can go on after close().
                               QWidget *context = parentWidget();
                               runDetached(openSavedMessages(context), QStringLiteral("drawer"),
                                           QStringLiteral("saved messages failed"));
                               close();
                           }));
    m_list->addWidget(item(
        QStringLiteral("drawer-cloud-storage"), QStringLiteral("cloud"), QStringLiteral("Cloud Storage"),
        [this, storage] {
            // Waiting requests come first.
            QWidget *context = parentWidget();
            close();
            openCloudStorage(context, storage >= 1 ? DriveSection::Requests : DriveSection::All);
        },
        storage, QStringLiteral("drawer-storage-requests")));
    // How the drive's uploads are going, under the entry while any run.
    auto *uploads = new DriveUploadsLine(scope ? scope->driveIfMade() : nullptr, m_panel);
    // Lines the text up with the entries' labels: an 18 px margin, a 22 px icon and a 22 px gap
    // make 62.
    uploads->setContentsMargins(62, 0, 16, 6);
    m_list->addWidget(uploads);
    m_list->addWidget(item(QStringLiteral("drawer-stories"), QStringLiteral("frames"),
                           QStringLiteral("Stories"), [this] { openPopup(new StoriesFeedScreen(true)); }));
    m_list->addWidget(item(QStringLiteral("drawer-archived"), QStringLiteral("archive"),
                           QStringLiteral("Archived Chats"),
                           [this] { openPopup(new ArchivedChatsScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-folders"), QStringLiteral("folder-outline"),
                           QStringLiteral("Chat Folders"), [this] {
                               // The signal goes out after close(), which must therefore leave the
                               // drawer alive until this handler returns; deleteLater() does.
                               close();
                               emit openFoldersRequested();
                           }));
    m_list->addWidget(item(QStringLiteral("drawer-discover"), QStringLiteral("compass"),
                           QStringLiteral("Discover Channels"),
                           [this] { openPopup(new DiscoverChannelsScreen()); }));
    m_list->addWidget(item(QStringLiteral("drawer-settings"), QStringLiteral("settings"),
                           QStringLiteral("Settings"), [this] { openPopup(new SettingsScreen()); }));
    auto *line = new QWidget(m_panel);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(c.divider.name(QColor::HexArgb)));
    m_list->addWidget(line);
    m_list->addWidget(item(QStringLiteral("drawer-faq"), QStringLiteral("help"),
                           QStringLiteral("Kestrano FAQ"), [this] { openPopup(new FaqScreen()); }));
    // Keeps the rows at the top when the panel is taller than the list.
    m_list->addStretch(1);
}

QCoro::Task<> HomeDrawer::openSavedMessages(QWidget *context)
{
    AppScope *scope = AppScope::of(context);
    QPointer<ChatsStore> store = scope ? scope->store() : nullptr;
    // The opener is taken before the wait, while the context still exists; afterwards the widgets
    // are reached only through the weak pointers.
    const PopupRouting::ChatOpener open = PopupRouting::chatOpener(context);
    QPointer<QWidget> guard(context);
    QPointer<QWidget> window = context->window();
    if (!store)
        co_return;
    try {
        const QString savedId = co_await store->savedMessagesChatId();
        open(savedId, std::nullopt, std::nullopt);
    } catch (...) {
        // If the error is thrown again here, it leaves this coroutine for the runDetached() that
        // started it.
        const QString told = ServerFailure::messageOrRethrow(std::current_exception());
        // The window stands in when the page that started this has gone; with both gone the
        // failure is not shown.
        QWidget *host = guard ? guard.data() : window.data();
        if (host)
            showSnackBar(host, told, 4000);
    }
}

void HomeDrawer::mousePressEvent(QMouseEvent *event)
{
    // Presses outside the panel land on the scrim.
    close();
    event->accept();
}

void HomeDrawer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeDrawer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Black at 138 of 255, about 54%, over the whole drawer; the panel, a child widget, is painted
    // on top.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void HomeDrawer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is in no layout, so its size is set here. At least 40 px stay uncovered at the
    // right: in a drawer 300 px wide the panel takes 260 at most.
    m_panel->setGeometry(0, 0, std::min(kWidth, width() - 40), height());
}
