#include "features/composer/ComposerPanel.h"

#include "features/composer/EmojiCatalogue.h"
#include "features/composer/EntityTextController.h"
#include "services/settings/ScreenConfig.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ComposerPanelLocal {

constexpr int kRecentKept = 28;
constexpr int kCell = 40;
const QString kRecentKey = u"emoji_recent"_s;

QListWidget *emojiGrid(QWidget *parent)
{
    auto *grid = new QListWidget(parent);
    grid->setViewMode(QListView::IconMode);
    grid->setResizeMode(QListView::Adjust);
    grid->setMovement(QListView::Static);
    grid->setGridSize(QSize(kCell, kCell));
    grid->setUniformItemSizes(true);
    grid->setFrameShape(QFrame::NoFrame);
    grid->setSpacing(0);
    QFont font = AppTheme::font(24);
    font.setFamilies(QStringList{u"Noto Color Emoji"_s});
    grid->setFont(font);
    return grid;
}

QListWidgetItem *emojiItem(const QString &emoji, const QString &name)
{
    auto *item = new QListWidgetItem(emoji);
    item->setTextAlignment(Qt::AlignCenter);
    item->setData(Qt::AccessibleTextRole, name.isEmpty() ? emoji : name);
    item->setData(Qt::UserRole, emoji);
    item->setSizeHint(QSize(kCell, kCell));
    return item;
}

} // namespace ComposerPanelLocal

ComposerPanel::ComposerPanel(EntityTextController *controller, bool canSendText, bool stickers, bool gifs,
                             QWidget *parent)
    : QWidget(parent), m_controller(controller), m_canSendText(canSendText), m_stickers(stickers),
      m_gifs(gifs), m_pages(new QStackedWidget(this))
{
    setObjectName(u"composer-panel"_s);
    setAccessibleName(u"Emoji, stickers and GIFs"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_pages, 1);
    m_pages->addWidget(emojiTab());
    m_pages->addWidget(new EmptyStateView(u"Stickers will show up here"_s, nullptr, m_pages));
    m_pages->addWidget(new EmptyStateView(u"No GIFs to show right now."_s, nullptr, m_pages));
    const QList<Tab> tabs = availableTabs();
    if (tabs.size() > 1) {
        auto *bar = new QWidget(this);
        auto *row = new QHBoxLayout(bar);
        row->addStretch();
        const QStringList labels{u"Emoji"_s, u"Stickers"_s, u"GIFs"_s};
        for (Tab tab : tabs) {
            auto *button = new QToolButton(bar);
            button->setText(labels.at(int(tab)));
            button->setAutoRaise(true);
            button->setCheckable(true);
            button->setProperty("tab", int(tab));
            connect(button, &QToolButton::clicked, this, [this, tab] { setCurrentTab(tab); });
            row->addWidget(button);
            m_tabButtons.append(button);
        }
        row->addStretch();
        column->addWidget(bar);
    }
    setCurrentTab(tabs.isEmpty() ? Tab::Emoji : tabs.first());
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

void ComposerPanel::setCurrentTab(Tab tab)
{
    m_current = tab;
    m_pages->setCurrentIndex(int(tab));
    for (QToolButton *button : std::as_const(m_tabButtons))
        button->setChecked(button->property("tab").toInt() == int(tab));
}

QWidget *ComposerPanel::emojiTab()
{
    using namespace ComposerPanelLocal;
    auto *page = new QWidget(m_pages);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(10, 4, 4, 0);
    auto *title = new QLabel(u"Recent"_s, page);
    title->setFont(AppTheme::font(13, QFont::DemiBold));
    auto *backspace = new QToolButton(page);
    backspace->setText(u"⌫"_s);
    backspace->setObjectName(u"emoji-backspace"_s);
    backspace->setAccessibleName(u"Delete"_s);
    backspace->setToolTip(u"Delete"_s);
    backspace->setAutoRaise(true);
    connect(backspace, &QToolButton::clicked, m_controller, &EntityTextController::deleteBackward);
    top->addWidget(title);
    top->addStretch();
    top->addWidget(backspace);
    column->addLayout(top);
    m_recent = emojiGrid(page);
    m_recent->setObjectName(u"emoji-recent"_s);
    m_recent->setAccessibleName(u"Recent emoji"_s);
    m_recent->setMaximumHeight(kCell * 2 + 4);
    column->addWidget(m_recent);
    m_recentHint = new QLabel(u"Emoji you use will show up here"_s, page);
    m_recentHint->setObjectName(u"emoji-recent-hint"_s);
    m_recentHint->setFont(AppTheme::font(13));
    m_recentHint->setContentsMargins(8, 6, 8, 10);
    m_recentHint->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    column->addWidget(m_recentHint);
    auto *grid = emojiGrid(page);
    grid->setObjectName(u"emoji-grid"_s);
    grid->setAccessibleName(u"Emoji"_s);
    for (const CatalogueEmoji &emoji : EmojiCatalogue::all())
        grid->addItem(emojiItem(emoji.emoji, emoji.name));
    column->addWidget(grid, 1);
    for (QListWidget *list : {m_recent, grid}) {
        connect(list, &QListWidget::itemActivated, this,
                [this](QListWidgetItem *item) { insertEmoji(item->data(Qt::UserRole).toString()); });
        connect(list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { insertEmoji(item->data(Qt::UserRole).toString()); });
    }
    fillRecent();
    return page;
}

void ComposerPanel::fillRecent()
{
    m_recent->clear();
    const QStringList recent = recentEmoji();
    // While nothing was used yet, a line says what the row is for.
    m_recentHint->setVisible(recent.isEmpty());
    m_recent->setVisible(!recent.isEmpty());
    for (const QString &emoji : recent)
        m_recent->addItem(ComposerPanelLocal::emojiItem(emoji, {}));
}

void ComposerPanel::insertEmoji(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    m_controller->replaceSelection(emoji);
    noteUsed(emoji);
}

QStringList ComposerPanel::recentEmoji()
{
    return ScreenConfig::readList(ComposerPanelLocal::kRecentKey);
}

void ComposerPanel::noteUsed(const QString &emoji)
{
    QStringList recent = recentEmoji();
    recent.removeAll(emoji);
    recent.prepend(emoji);
    while (recent.size() > ComposerPanelLocal::kRecentKept)
        recent.removeLast();
    ScreenConfig::write(ComposerPanelLocal::kRecentKey, recent, QStringLiteral("composer"));
}
