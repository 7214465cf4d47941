/*
 * Builds the tab bar and the pages above it, with page() creating a page on first request and
 * handing out the same one afterwards. A click on a bar button goes to setCurrentIndex(), which
 * stores the index, shows the page, tells the updates page whether it is in front, and restyles
 * the bar. The three chat tabs share one model and differ by kind, while the fourth shows the
 * story feed. State that a late page needs, such as the open chat or the feed's first load, is
 * kept here until that page is built.
 */
#include "features/home/HomeTabs.h"

#include "AppScope.h"
#include "features/home/ChatListScreen.h"
#include "features/home/ChatListView.h"
#include "features/home/ChatRowDelegate.h"
#include "features/home/HomePage.h"
#include "features/stories/StoriesFeedScreen.h"
#include "services/stories/StoryUploads.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/icons/Icons.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace HomeTabsParts {

struct TabSpec {
    const char *key;
    const char *label;
    const char *icon;
};

// Must match the place of the updates entry in kTabs, since page(), the dot and setActive() pick
// that tab by this number.
constexpr int kUpdatesTab = 3;

// The chats a tab lists (none: all of them).
std::optional<QString> kindOf(int index)
{
    if (index == 1)
        return QStringLiteral("group");
    if (index == 2)
        return QStringLiteral("channel");
    return std::nullopt;
}

// The order is the tab index, on which kindOf() and both bar loops rely. Each icon also needs a
// variant named with "-filled" added, which refreshBar() asks for while the tab is current.
const TabSpec kTabs[] = {
    {"chats", "Chats", "chat"},
    {"groups", "Groups", "group"},
    {"channels", "Channels", "megaphone"},
    {"updates", "Updates", "frames"},
};

} // namespace HomeTabsParts

HomeTabs::HomeTabs(ChatListModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("home-tab-pages"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the shown tab is built now; the others follow when first shown.
    m_pages = new QStackedWidget(this);
    // One slot for each chat tab. A null slot means not built yet, and chatList() uses the size as
    // its upper bound.
    m_lists = {nullptr, nullptr, nullptr};
    // Has to run after the slots exist and before m_bar is set, because addPage() takes a null
    // m_bar to mean that the focus chain needs no change.
    page(m_index);
    layout->addWidget(m_pages, 1);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("home-tabs"));
    m_bar->setAccessibleName(QStringLiteral("Home tabs"));
    m_bar->setFixedHeight(52);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral("#home-tabs { background: %1; border-top: 1px solid %2; }")
                             .arg(colors().surface.name(), colors().divider.name(QColor::HexArgb)));
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto *button = new QToolButton(m_bar);
        button->setObjectName(QStringLiteral("home-tab-") + QLatin1String(HomeTabsParts::kTabs[i].key));
        button->setText(QString::fromLatin1(HomeTabsParts::kTabs[i].label));
        button->setAccessibleName(button->text());
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(22, 22));
        button->setCheckable(true);
        CheckButtonAccessible::adopt(button, true);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, i] { setCurrentIndex(i); });
        bar->addWidget(button);
        m_buttons.append(button);
    }
    layout->addWidget(m_bar);

    QAbstractButton *updatesButton = m_buttons.at(HomeTabsParts::kUpdatesTab);
    m_dot = new QWidget(updatesButton);
    m_dot->setObjectName(QStringLiteral("updates-dot"));
    m_dot->setAccessibleName(QStringLiteral("New updates"));
    m_dot->setFixedSize(8, 8);
    // Clicks on the dot have to reach the button beneath it.
    m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_dot->setAttribute(Qt::WA_StyledBackground);
    m_dot->setStyleSheet(
        QStringLiteral("#updates-dot { background: %1; border-radius: 4px; }").arg(colors().accent.name()));
    m_dot->hide();
    // The dot is in no layout, so eventFilter() has to move it whenever the button changes size.
    updatesButton->installEventFilter(this);
    refreshBar();

    // "Updates" loads the feed from the start, built or not, and a posted
    // story reloads it quietly until the page is there to do so.
    m_updatesLoad = StoriesFeedScreen::startFirstLoad(this);
    AppScope *scope = AppScope::of(this);
    if (StoryUploads *uploads = scope ? scope->storyUploads() : nullptr) {
        connect(uploads, &StoryUploads::postedChanged, this, [this] {
            if (!m_updates)
                StoriesFeedScreen::reloadQuietly(this);
        });
    }
}

// The index must be 0 to 3, as nothing here checks it; setCurrentIndex() and chatList() do so
// before they call.
QWidget *HomeTabs::page(int index)
{
    if (index == HomeTabsParts::kUpdatesTab) {
        if (!m_updates) {
            // Hands the running first load to the page and leaves the member null, so the tabs no
            // longer keep it alive.
            m_updates = new StoriesFeedScreen(false, m_pages, std::exchange(m_updatesLoad, nullptr));
            m_updates->setBackVisible(false);
            addPage(m_updates);
        }
        return m_updates;
    }
    if (!m_lists.at(index)) {
        // The folders another list holds show at once; the list reads them
        // again as it always has.
        QList<Folder> folders;
        // There is no break, so the last list with folders wins: if lists 0 and 1 both hold some,
        // a new list 2 starts with those of list 1.
        for (ChatListScreen *built : std::as_const(m_lists)) {
            if (built && !built->folders().isEmpty())
                folders = built->folders();
        }
        auto *list = new ChatListScreen(HomeTabsParts::kindOf(index), m_model, m_pages, folders);
        // A list built after the chat was opened has missed setOpenChatId(), so it takes the
        // stored id here.
        list->delegate()->setOpenChatId(m_openChatId);
        m_lists[index] = list;
        addPage(list);
    }
    return m_lists.at(index);
}

void HomeTabs::addPage(QWidget *page)
{
    m_pages->addWidget(page);
    // The page built with the tabs stands before the bar already.
    if (m_bar)
        placeInFocusChain(page);
}

void HomeTabs::placeInFocusChain(QWidget *page)
{
    // A widget made now comes last in the window's focus chain, after the
    // tab bar and whatever the window holds after it. Tab moves through a
    // page built late as through one built with the tabs: its controls go
    // back in front of the bar, after those of the pages before it.
    QWidget *previous = nullptr;
    // Walks back from the bar to the nearest widget that takes focus and is not inside the new
    // page. Leaving this widget's subtree ends the search, so a control elsewhere in the window is
    // never used as the anchor.
    for (QWidget *w = m_bar->previousInFocusChain(); w && w != this && isAncestorOf(w);
         w = w->previousInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus && !page->isAncestorOf(w)) {
            previous = w;
            break;
        }
    }
    // Nothing before the bar takes focus, so there is no anchor and the chain stays as it is.
    if (!previous)
        return;
    moveIntoFocusChainAfter(page, previous);
}

// Stores the id for lists still to be built, then updates the existing ones. The mark is delegate
// state that no model change announces, so each viewport is asked to repaint.
void HomeTabs::setOpenChatId(const std::optional<QString> &chatId)
{
    m_openChatId = chatId;
    for (ChatListScreen *list : std::as_const(m_lists)) {
        if (list) {
            list->delegate()->setOpenChatId(chatId);
            list->view()->viewport()->update();
        }
    }
}

void HomeTabs::setUpdatesDot(bool shown)
{
    // Tests isHidden() because isVisible() is also false while a parent is hidden, which would
    // make a dot already switched on look off before the window shows.
    if (shown == !m_dot->isHidden())
        return;
    m_dot->setVisible(shown);
    placeDot();
    // Screen readers hear the state with the tab's name.
    m_buttons.at(HomeTabsParts::kUpdatesTab)
        ->setAccessibleName(shown ? QStringLiteral("Updates, new updates") : QStringLiteral("Updates"));
}

bool HomeTabs::updatesDot() const
{
    return !m_dot->isHidden();
}

bool HomeTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_buttons.at(HomeTabsParts::kUpdatesTab) && event->type() == QEvent::Resize)
        placeDot();
    return QWidget::eventFilter(watched, event);
}

void HomeTabs::placeDot()
{
    // At the top right of the tab's icon, which stands centred above the label.
    const QAbstractButton *button = m_buttons.at(HomeTabsParts::kUpdatesTab);
    // The 22-wide icon reaches 11 pixels right of the centre, so starting at 9 overlaps it by 2:
    // in a 100-wide button the icon ends at 61 and the dot starts at 59. A new icon size needs a
    // new offset.
    m_dot->move(button->width() / 2 + 9, 5);
    m_dot->raise();
}

void HomeTabs::refreshBar()
{
    const AppColors &c = colors();
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool on = i == m_index;
        // The cast holds because the constructor puts only QToolButtons into m_buttons.
        auto *button = static_cast<QToolButton *>(m_buttons.at(i));
        // A checkable button toggles itself on a click, so clicking the current tab unchecks it;
        // this sets it back from m_index.
        button->setChecked(on);
        const QString icon =
            QLatin1String(HomeTabsParts::kTabs[i].icon) + (on ? QStringLiteral("-filled") : QString());
        button->setIcon(Icons::icon(icon, on ? c.accent : c.textMuted));
        button->setStyleSheet(
            AppTheme::scaled(QStringLiteral("QToolButton { border: none; background: transparent; color: %1;"
                                            " font-size: 12px; %2 }")
                                 .arg((on ? c.accent : c.textMuted).name(),
                                      on ? QStringLiteral("font-weight: 600;") : QString())));
    }
}

// An index outside 0 to 3 is ignored. Choosing the current tab again still runs to the end, which
// restores its checked button and emits currentChanged() with the same index.
void HomeTabs::setCurrentIndex(int index)
{
    if (index < 0 || index > 3)
        return;
    m_index = index;
    m_pages->setCurrentWidget(page(index));
    // Runs after page(), so an updates page built by this very call is told that it is active too.
    if (m_updates)
        m_updates->setActive(index == HomeTabsParts::kUpdatesTab);
    refreshBar();
    emit currentChanged(index);
}

std::optional<QString> HomeTabs::currentKind() const
{
    return HomeTabsParts::kindOf(m_index);
}

ChatListScreen *HomeTabs::chatList(int index)
{
    return index >= 0 && index < m_lists.size() ? static_cast<ChatListScreen *>(page(index)) : nullptr;
}

// Gives null on the updates tab, whose index 3 lies past the three list slots, so callers have to
// check.
ChatListScreen *HomeTabs::currentChatList()
{
    return chatList(m_index);
}

StoriesFeedScreen *HomeTabs::updates()
{
    return static_cast<StoriesFeedScreen *>(page(HomeTabsParts::kUpdatesTab));
}
