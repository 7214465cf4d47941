#pragma once

#include "features/composer/GifTab.h"
#include "records/Gif.h"
#include "records/Sticker.h"

#include <QtWidgets/QWidget>

#include <optional>

class EmojiPickerModel;
class EmojiPickerView;
class EntityTextController;
class QListView;
class QStackedWidget;
class QToolButton;
class StickersTab;

// The emoji / stickers / GIFs panel of the composer. The emoji tab types into
// the composer's controller (the picker writes through it, so entities move
// with the edit), by category, with skin tones; the stickers tab and the GIF
// tab report what was chosen, and the conversation sends it.
class ComposerPanel : public QWidget {
    Q_OBJECT
public:
    enum class Tab { Emoji, Stickers, Gifs };
    ComposerPanel(EntityTextController *controller, bool canSendText, bool stickers, bool gifs,
                  QWidget *parent = nullptr);

    QList<Tab> availableTabs() const;
    // The chat's rights changed while the panel is open: the tabs follow.
    void setOffered(bool canSendText, bool stickers, bool gifs);
    Tab currentTab() const { return m_current; }
    void setCurrentTab(Tab tab);
    // The most recently used emoji, newest first (at most 28).
    static QStringList recentEmoji();
    static void noteUsed(const QString &emoji);
    // The skin tone the picker gives (0 for none, 1 to 5).
    static int preferredTone();

    // Where GIF results come from; the sticker store's search by default.
    void setGifSearch(GifTab::Search search) { m_gifSearch = std::move(search); }
    EmojiPickerModel *emojiModel() const;
    QListView *emojiGrid() const;
    StickersTab *stickersTab() const { return m_stickersTab; }
    GifTab *gifTab() const { return m_gifTab; }
    // Shows an emoji category (0: recent).
    void showCategory(int category);
    void insertEmoji(const QString &emoji);

signals:
    void stickerChosen(const Sticker &sticker);
    void gifChosen(const Gif &gif);
    void pickGifFileRequested();

private:
    static constexpr int kNothingPage = 3;

    void restyle();
    void rebuildTabBar();
    // Makes the page of the tab when it has none; the GIF page goes when
    // another is shown.
    void setCurrentPage(std::optional<Tab> tab);
    void placePage(Tab tab, QWidget *page);
    QWidget *emojiTab();
    GifTab::Search gifSearch();

    EntityTextController *m_controller;
    bool m_canSendText;
    bool m_stickers;
    bool m_gifs;
    Tab m_current = Tab::Emoji;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_tabBar = nullptr;
    EmojiPickerView *m_emojiView = nullptr;
    QList<QToolButton *> m_tabButtons;
    StickersTab *m_stickersTab = nullptr;
    GifTab *m_gifTab = nullptr;
    GifTab::Search m_gifSearch;
};
