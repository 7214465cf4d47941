#include "features/composer/ComposerPanel.h"

#include "AppScope.h"
#include "core/text/EmojiGroups.h"
#include "features/composer/EmojiCellDelegate.h"
#include "features/composer/EntityTextController.h"
#include "features/stickers/StickersTab.h"
#include "models/EmojiPickerModel.h"
#include "services/settings/ScreenConfig.h"
#include "services/stickers/StickersStore.h"
#include "widgets/access/CheckButtonAccessible.h"
#include "widgets/access/PaintedRows.h"
#include "widgets/emoji/NotoEmoji.h"
#include "widgets/icons/Icons.h"
#include "widgets/state/EmptyStateView.h"
#include "widgets/theme/AppTheme.h"

#include <QtCore/QPointer>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ComposerPanelLocal {

constexpr int kRecentKept = 28;
constexpr int kColumns = 8;
constexpr int kCellHeight = 40;
const QString kRecentKey = u"emoji_recent"_s;
const QString kToneKey = u"emoji_tone"_s;

QIcon emojiIcon(const QString &emoji)
{
    QPixmap pixmap(QSize(44, 44));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    NotoEmoji::paint(&painter, QRectF(1, 1, 20, 20), emoji);
    return QIcon(pixmap);
}

QString tabStyle()
{
    const AppColors &c = colors();
    return QStringLiteral("QToolButton { color: %1; font-size: 13px; font-weight: 500; border: none;"
                          " padding: 8px 12px; background: transparent; }"
                          "QToolButton:checked { color: %2; font-weight: 600; }")
        .arg(c.textMuted.name(), c.accent.name());
}

QString categoryStyle()
{
    const AppColors &c = colors();
    return QStringLiteral("QToolButton { border: none; border-bottom: 2px solid transparent; padding: 4px;"
                          " background: transparent; }"
                          "QToolButton:checked { border-bottom: 2px solid %1; }")
        .arg(c.accent.name());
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
    // One page per tab; the stickers and GIF pages are made when first shown.
    m_emojiPage = m_canSendText ? emojiTab() : new QWidget(m_pages);
    m_pages->addWidget(m_emojiPage);
    m_pages->addWidget(new QWidget(m_pages));
    m_pages->addWidget(new QWidget(m_pages));
    const QList<Tab> tabs = availableTabs();
    if (tabs.size() > 1) {
        auto *bar = new QWidget(this);
        bar->setObjectName(u"composer-panel-tabs"_s);
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(
            u"QWidget#composer-panel-tabs { border-top: 1px solid %1; }"_s.arg(colors().divider.name()));
        auto *row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch();
        const QStringList labels{u"Emoji"_s, u"Stickers"_s, u"GIFs"_s};
        for (Tab tab : tabs) {
            auto *button = new QToolButton(bar);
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
        column->addWidget(bar);
    } else if (tabs.isEmpty()) {
        // The rights changed under an open side column: nothing can be sent.
        m_pages->addWidget(new EmptyStateView(u"You can't send messages here."_s, nullptr, m_pages));
        m_pages->setCurrentIndex(3);
        return;
    }
    setCurrentTab(tabs.first());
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

GifTab::Search ComposerPanel::gifSearch()
{
    if (m_gifSearch)
        return m_gifSearch;
    QPointer<StickersStore> store = AppScope::serviceOf(this, &AppScope::stickers);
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
    if (tab == Tab::Stickers && !m_stickersTab) {
        m_stickersTab = new StickersTab(
            AppScope::serviceOf(this, &AppScope::stickers),
            [this](const Sticker &sticker) { emit stickerChosen(sticker); }, m_pages);
        QWidget *placeholder = m_pages->widget(int(Tab::Stickers));
        m_pages->insertWidget(int(Tab::Stickers), m_stickersTab);
        delete placeholder;
    }
    // The GIF tab lives while it is shown: its query and results go with it.
    if (tab != Tab::Gifs && m_gifTab) {
        auto *placeholder = new QWidget(m_pages);
        m_pages->insertWidget(int(Tab::Gifs), placeholder);
        delete m_gifTab;
        m_gifTab = nullptr;
    } else if (tab == Tab::Gifs && !m_gifTab) {
        m_gifTab = new GifTab(gifSearch(), m_pages);
        connect(m_gifTab, &GifTab::gifChosen, this, &ComposerPanel::gifChosen);
        connect(m_gifTab, &GifTab::pickFileRequested, this, &ComposerPanel::pickGifFileRequested);
        QWidget *placeholder = m_pages->widget(int(Tab::Gifs));
        m_pages->insertWidget(int(Tab::Gifs), m_gifTab);
        delete placeholder;
    }
    m_pages->setCurrentIndex(int(tab));
    for (QToolButton *button : std::as_const(m_tabButtons))
        button->setChecked(button->property("tab").toInt() == int(tab));
}

QWidget *ComposerPanel::emojiTab()
{
    using namespace ComposerPanelLocal;
    auto *page = new QWidget(m_pages);
    page->setObjectName(u"emoji-tab"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget(page);
    bar->setObjectName(u"emoji-categories"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        u"QWidget#emoji-categories { border-bottom: 1px solid %1; }"_s.arg(colors().divider.name()));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 0);
    row->setSpacing(0);
    for (int category = 0; category < EmojiPickerModel::categoryCount(); ++category) {
        auto *button = new QToolButton(bar);
        button->setObjectName(u"emoji-category-%1"_s.arg(category));
        button->setCheckable(true);
        button->setToolTip(EmojiPickerModel::categoryTitle(category));
        button->setAccessibleName(EmojiPickerModel::categoryTitle(category));
        button->setIcon(category == 0 ? Icons::icon(u"clock"_s, colors().textMuted)
                                      : emojiIcon(EmojiPickerModel::categoryEmoji(category)));
        button->setIconSize(QSize(22, 22));
        button->setStyleSheet(categoryStyle());
        connect(button, &QToolButton::clicked, this, [this, category] { showCategory(category); });
        row->addWidget(button);
        m_categoryButtons.append(button);
    }
    row->addStretch();
    auto *tone = new QToolButton(bar);
    tone->setObjectName(u"emoji-tone"_s);
    tone->setToolTip(u"Skin tone"_s);
    tone->setAccessibleName(u"Skin tone"_s);
    tone->setAutoRaise(true);
    tone->setIconSize(QSize(22, 22));
    tone->setIcon(emojiIcon(EmojiGroups::toned(u"👋"_s, preferredTone())));
    auto *backspace = new QToolButton(bar);
    backspace->setObjectName(u"emoji-backspace"_s);
    backspace->setAccessibleName(u"Delete"_s);
    backspace->setToolTip(u"Delete"_s);
    backspace->setAutoRaise(true);
    backspace->setText(u"⌫"_s);
    backspace->setStyleSheet(u"QToolButton { color: %1; font-size: 18px; }"_s.arg(colors().textMuted.name()));
    connect(backspace, &QToolButton::clicked, m_controller, &EntityTextController::deleteBackward);
    row->addWidget(tone);
    row->addWidget(backspace);
    column->addWidget(bar);

    m_recentHint = new QLabel(u"Emoji you use will show up here"_s, page);
    m_recentHint->setObjectName(u"emoji-recent-hint"_s);
    m_recentHint->setFont(AppTheme::font(13));
    m_recentHint->setAlignment(Qt::AlignCenter);
    m_recentHint->setContentsMargins(8, 16, 8, 16);
    m_recentHint->setStyleSheet(u"color: %1;"_s.arg(colors().textMuted.name()));
    column->addWidget(m_recentHint);

    m_emojiModel = new EmojiPickerModel(this);
    m_emojiModel->setTone(preferredTone());
    m_emojiModel->setRecent(recentEmoji());
    m_emojiGrid = new QListView(page);
    m_emojiGrid->setObjectName(u"emoji-grid"_s);
    m_emojiGrid->setAccessibleName(u"Emoji"_s);
    m_emojiGrid->setModel(m_emojiModel);
    m_emojiGrid->setItemDelegate(new EmojiCellDelegate(m_emojiGrid));
    PaintedRows::attach(m_emojiGrid);
    m_emojiGrid->setViewMode(QListView::IconMode);
    m_emojiGrid->setResizeMode(QListView::Adjust);
    m_emojiGrid->setMovement(QListView::Static);
    m_emojiGrid->setUniformItemSizes(true);
    m_emojiGrid->setSpacing(0);
    m_emojiGrid->setFrameShape(QFrame::NoFrame);
    m_emojiGrid->setMouseTracking(true);
    m_emojiGrid->setSelectionMode(QAbstractItemView::NoSelection);
    m_emojiGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_emojiGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_emojiGrid->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_emojiGrid->viewport()->setAutoFillBackground(false);
    m_emojiGrid->viewport()->installEventFilter(this);
    column->addWidget(m_emojiGrid, 1);
    const auto choose = [this](const QModelIndex &index) {
        insertEmoji(index.data(EmojiPickerModel::EmojiRole).toString());
    };
    connect(m_emojiGrid, &QListView::clicked, this, choose);
    connect(m_emojiGrid, &QListView::activated, this, choose);
    connect(tone, &QToolButton::clicked, this,
            [this, tone] { offerTones({}, tone->mapToGlobal(QPoint(0, tone->height()))); });
    // It opens on the recently used ones, with a hint while there are none.
    showCategory(0);
    return page;
}

void ComposerPanel::showCategory(int category)
{
    if (!m_emojiModel)
        return;
    m_emojiModel->setCategory(category);
    for (int i = 0; i < m_categoryButtons.size(); ++i)
        m_categoryButtons.at(i)->setChecked(i == m_emojiModel->category());
    m_emojiGrid->scrollToTop();
    refreshRecentHint();
}

void ComposerPanel::refreshRecentHint()
{
    const bool empty = m_emojiModel->category() == 0 && m_emojiModel->rowCount() == 0;
    m_recentHint->setVisible(empty);
    m_emojiGrid->setVisible(!empty);
}

void ComposerPanel::insertEmoji(const QString &emoji)
{
    if (emoji.isEmpty())
        return;
    m_controller->replaceSelection(emoji);
    noteUsed(emoji);
    // The recent row is not reordered under the pointer while it is shown.
    if (m_emojiModel && m_emojiModel->category() != 0)
        m_emojiModel->setRecent(recentEmoji());
}

void ComposerPanel::offerTones(const QModelIndex &index, const QPoint &globalPos)
{
    // For an emoji: its six forms, the one chosen typed and its tone kept
    // for the next ones; from the bar: the tone alone.
    const QString base = index.isValid() ? index.data(EmojiPickerModel::BaseEmojiRole).toString() : u"👋"_s;
    auto *menu = new QMenu(this);
    menu->setObjectName(u"emoji-tones"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int tone = 0; tone <= 5; ++tone) {
        const QString form = EmojiGroups::toned(base, tone);
        QAction *action = menu->addAction(ComposerPanelLocal::emojiIcon(form),
                                          tone == 0 ? u"Default"_s : u"Tone %1"_s.arg(tone));
        action->setCheckable(true);
        action->setChecked(tone == preferredTone());
        connect(action, &QAction::triggered, this, [this, tone, form, typed = index.isValid()] {
            setPreferredTone(tone);
            m_emojiModel->setTone(tone);
            if (auto *button = findChild<QToolButton *>(u"emoji-tone"_s))
                button->setIcon(ComposerPanelLocal::emojiIcon(EmojiGroups::toned(u"👋"_s, tone)));
            if (typed)
                insertEmoji(form);
        });
    }
    menu->popup(globalPos);
}

bool ComposerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (m_emojiGrid && watched == m_emojiGrid->viewport()) {
        if (event->type() == QEvent::Resize) {
            const int width = m_emojiGrid->viewport()->width();
            m_emojiGrid->setGridSize(
                QSize(std::max(24, width / ComposerPanelLocal::kColumns), ComposerPanelLocal::kCellHeight));
        } else if (event->type() == QEvent::ContextMenu) {
            auto *menuEvent = static_cast<QContextMenuEvent *>(event);
            const QModelIndex index = m_emojiGrid->indexAt(menuEvent->pos());
            if (index.isValid() && index.data(EmojiPickerModel::TakesToneRole).toBool()) {
                offerTones(index, menuEvent->globalPos());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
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

int ComposerPanel::preferredTone()
{
    const QStringList stored = ScreenConfig::readList(ComposerPanelLocal::kToneKey);
    const int tone = stored.isEmpty() ? 0 : stored.first().toInt();
    return std::clamp(tone, 0, 5);
}

void ComposerPanel::setPreferredTone(int tone)
{
    ScreenConfig::write(ComposerPanelLocal::kToneKey, QStringList{QString::number(std::clamp(tone, 0, 5))},
                        QStringLiteral("composer"));
}
