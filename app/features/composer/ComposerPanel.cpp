/*
 * Shows the emoji, sticker and GIF tabs as pages of one stack, under which a tab bar appears when
 * there are at least two to choose from. A tab's enum value is also its page index, and the page
 * after them is the notice for having no tab at all. Choosing a tab first makes its page if
 * needed, then raises it and checks its button. Emoji are written straight into the composer's
 * controller, while stickers and GIFs leave as signals. A change of rights rebuilds the bar and
 * picks a tab again.
 */
#include "features/composer/ComposerPanel.h"

#include "AppScope.h"
#include "features/composer/EmojiPickerView.h"
#include "features/composer/EntityTextController.h"
#include "features/stickers/StickersTab.h"
#include "services/settings/ScreenConfig.h"
#include "services/stickers/StickersStore.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/frame/EdgeLineBar.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ComposerPanelLocal {

// Recent emoji are read and written under this key; changing it would leave the lists already
// stored unread.
const QString kRecentKey = u"emoji_recent"_s;

QString tabStyle()
{
    const AppColors &c = colors();
    return AppTheme::scaled(
        QStringLiteral("QToolButton { color: %1; font-size: 13px; font-weight: 500; border: none;"
                       " padding: 8px 12px; background: transparent; }"
                       "QToolButton:checked { color: %2; font-weight: 600; }")
            .arg(c.textMuted.name(), c.accent.name()));
}

} // namespace ComposerPanelLocal

ComposerPanel::ComposerPanel(EntityTextController *controller, bool canSendText, bool stickers, bool gifs,
                             QWidget *parent)
    : QWidget(parent), m_controller(controller), m_canSendText(canSendText), m_stickers(stickers),
      m_gifs(gifs), m_pages(new QStackedWidget(this))
{
    setObjectName(u"composer-panel"_s);
    setAccessibleName(u"Emoji, stickers and GIFs"_s);
    // A panel of its own, in the theme's panel colour, below the composer or
    // beside the thread.
    setAutoFillBackground(true);
    restyle();
    connect(&AppTheme::instance(), &AppTheme::changed, this, &ComposerPanel::restyle);
    // This layout has to exist before rebuildTabBar(), which appends the bar to it through
    // layout().
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_pages, 1);
    // One page per tab, made when first shown, and one for no tab at all.
    for (int page = 0; page < 3; ++page)
        m_pages->addWidget(new QWidget(m_pages));
    // The rights changed under an open panel: nothing can be sent.
    m_pages->addWidget(new EmptyStateView(u"You can't send messages here."_s, nullptr, m_pages));
    rebuildTabBar();
    const QList<Tab> tabs = availableTabs();
    if (tabs.isEmpty())
        m_pages->setCurrentIndex(kNothingPage);
    else
        setCurrentTab(tabs.first());
}

void ComposerPanel::setOffered(bool canSendText, bool stickers, bool gifs)
{
    if (canSendText == m_canSendText && stickers == m_stickers && gifs == m_gifs)
        return;
    m_canSendText = canSendText;
    m_stickers = stickers;
    m_gifs = gifs;
    rebuildTabBar();
    // The tab shown stays while it is still offered, else the first one does.
    const QList<Tab> tabs = availableTabs();
    if (tabs.isEmpty()) {
        // No tab means the GIF tab is dropped as well; emoji and sticker pages already made stay
        // for when the rights return.
        setCurrentPage(std::nullopt);
        m_pages->setCurrentIndex(kNothingPage);
    } else {
        // Needed even when the tab stays the same, since the rebuilt buttons all start unchecked.
        // If GIFs are withdrawn while shown and text is still allowed, the emoji tab takes over.
        setCurrentTab(tabs.contains(m_current) ? m_current : tabs.first());
    }
}

void ComposerPanel::rebuildTabBar()
{
    // The buttons are children of the bar and die with it, so the list of pointers must be emptied
    // too. With fewer than two tabs m_tabBar stays null.
    delete std::exchange(m_tabBar, nullptr);
    m_tabButtons.clear();
    const QList<Tab> tabs = availableTabs();
    if (tabs.size() < 2)
        return;
    m_tabBar = EdgeLineBar::make(this, u"composer-panel-tabs"_s, EdgeLineBar::Edge::Top);
    auto *row = new QHBoxLayout(m_tabBar);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    // Indexed by the enum value, so the order must follow Tab.
    const QStringList labels{u"Emoji"_s, u"Stickers"_s, u"GIFs"_s};
    for (Tab tab : tabs) {
        auto *button = new QToolButton(m_tabBar);
        button->setObjectName(u"panel-tab-"_s + labels.at(int(tab)).toLower());
        button->setText(labels.at(int(tab)));
        button->setCheckable(true);
        CheckButtonAccessible::adopt(button, true);
        button->setStyleSheet(ComposerPanelLocal::tabStyle());
        button->setProperty("tab", int(tab));
        connect(button, &QToolButton::clicked, this, [this, tab] { setCurrentTab(tab); });
        row->addWidget(button);
        m_tabButtons.append(button);
    }
    row->addStretch();
    layout()->addWidget(m_tabBar);
}

void ComposerPanel::restyle()
{
    QPalette shade = palette();
    shade.setColor(QPalette::Window, colors().surface);
    setPalette(shade);
}

QList<ComposerPanel::Tab> ComposerPanel::availableTabs() const
{
    QList<Tab> tabs;
    if (m_canSendText)
        tabs.append(Tab::Emoji);
    if (m_stickers)
        tabs.append(Tab::Stickers);
    if (m_gifs)
        tabs.append(Tab::Gifs);
    return tabs;
}

// The search is handed over when a GIF tab is made, so a later setGifSearch() only reaches the
// next one made.
GifTab::Search ComposerPanel::gifSearch()
{
    if (m_gifSearch)
        return m_gifSearch;
    QPointer<StickersStore> store = AppScope::serviceOf(this, &AppScope::stickers);
    // The arguments are taken by value so that the coroutine owns them. The captured pointer lives
    // in the lambda instead, so it is read only before the wait; a store that is gone by the time
    // of the call gives an empty page.
    return [store](QString query, std::optional<QString> cursor) -> QCoro::Task<GifPage> {
        if (!store)
            co_return GifPage{};
        co_return co_await store->gifs(std::move(query), std::move(cursor));
    };
}

void ComposerPanel::setCurrentTab(Tab tab)
{
    if (!availableTabs().contains(tab))
        return;
    m_current = tab;
    // Comes before the index is set, because swapping a page inserts into and deletes from the
    // stack, which can move its current index.
    setCurrentPage(tab);
    m_pages->setCurrentIndex(int(tab));
    // A click has already toggled its own button, so clicking the tab on show would leave it
    // unchecked without this.
    for (QToolButton *button : std::as_const(m_tabButtons))
        button->setChecked(button->property("tab").toInt() == int(tab));
}

// Emoji and sticker pages are made once and kept. An empty tab matches neither of them but does
// count as leaving the GIF tab.
void ComposerPanel::setCurrentPage(std::optional<Tab> tab)
{
    if (tab == Tab::Emoji && !m_emojiView)
        placePage(Tab::Emoji, emojiTab());
    if (tab == Tab::Stickers && !m_stickersTab) {
        m_stickersTab = new StickersTab(
            AppScope::serviceOf(this, &AppScope::stickers),
            [this](const Sticker &sticker) { emit stickerChosen(sticker); }, m_pages);
        placePage(Tab::Stickers, m_stickersTab);
    }
    // The GIF tab lives while it is shown: its query and results go with it.
    if (tab != Tab::Gifs && m_gifTab) {
        // Deletes the GIF tab and leaves an empty page, so the indexes after it hold; the pointer
        // is cleared right after.
        placePage(Tab::Gifs, new QWidget(m_pages));
        m_gifTab = nullptr;
    } else if (tab == Tab::Gifs && !m_gifTab) {
        m_gifTab = new GifTab(gifSearch(), m_pages);
        connect(m_gifTab, &GifTab::gifChosen, this, &ComposerPanel::gifChosen);
        connect(m_gifTab, &GifTab::pickFileRequested, this, &ComposerPanel::pickGifFileRequested);
        placePage(Tab::Gifs, m_gifTab);
    }
}

// Swaps a page without moving the others. For index 1, the stack 0, old, 2, 3 becomes 0, new, old,
// 2, 3, and deleting the old widget takes it out again. The old page is gone afterwards, so no
// pointer to it may be kept.
void ComposerPanel::placePage(Tab tab, QWidget *page)
{
    QWidget *before = m_pages->widget(int(tab));
    m_pages->insertWidget(int(tab), page);
    delete before;
}

QWidget *ComposerPanel::emojiTab()
{
    EmojiPickerView::Options look;
    look.noRecentsText = u"Emoji you use will show up here"_s;
    look.backspace = true;
    look.lineIcons = true;
    m_emojiView = new EmojiPickerView(look, recentEmoji(), m_pages);
    connect(m_emojiView, &EmojiPickerView::chosen, this, &ComposerPanel::insertEmoji);
    connect(m_emojiView, &EmojiPickerView::backspacePressed, m_controller,
            &EntityTextController::deleteBackward);
    return m_emojiView;
}

// Null until the emoji tab has been shown once, as is the grid below.
EmojiPickerModel *ComposerPanel::emojiModel() const
{
    return m_emojiView ? m_emojiView->model() : nullptr;
}

QListView *ComposerPanel::emojiGrid() const
{
    return m_emojiView ? m_emojiView->grid() : nullptr;
}

void ComposerPanel::showCategory(int category)
{
    if (m_emojiView)
        m_emojiView->showCategory(category);
}

void ComposerPanel::insertEmoji(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    m_controller->replaceSelection(emoji);
    // Stored before the view is refreshed, since the refresh reads the list back from the
    // settings.
    noteUsed(emoji);
    if (m_emojiView)
        m_emojiView->setRecent(recentEmoji());
}

QStringList ComposerPanel::recentEmoji()
{
    return ScreenConfig::readList(ComposerPanelLocal::kRecentKey);
}

void ComposerPanel::noteUsed(const QString &emoji)
{
    ScreenConfig::write(ComposerPanelLocal::kRecentKey, EmojiPickerView::withUsed(recentEmoji(), emoji),
                        QStringLiteral("composer"));
}

int ComposerPanel::preferredTone()
{
    return EmojiPickerView::preferredTone();
}
