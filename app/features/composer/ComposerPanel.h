#pragma once

#include <QtWidgets/QWidget>

class EntityTextController;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

// The emoji / stickers / GIFs panel of the composer. The emoji tab types into
// the composer's controller (the picker writes through it, so entities move
// with the edit); the sticker and GIF tabs show their empty state until
// stickers and GIFs can be sent from here.
class ComposerPanel : public QWidget {
    Q_OBJECT
public:
    enum class Tab { Emoji, Stickers, Gifs };
    ComposerPanel(EntityTextController *controller, bool canSendText, bool stickers, bool gifs,
                  QWidget *parent = nullptr);

    QList<Tab> availableTabs() const;
    Tab currentTab() const { return m_current; }
    void setCurrentTab(Tab tab);
    // The most recently used emoji, newest first (at most 28).
    static QStringList recentEmoji();
    static void noteUsed(const QString &emoji);

private:
    QWidget *emojiTab();
    void insertEmoji(const QString &emoji);
    void fillRecent();

    EntityTextController *m_controller;
    bool m_canSendText;
    bool m_stickers;
    bool m_gifs;
    Tab m_current = Tab::Emoji;
    QStackedWidget *m_pages = nullptr;
    QListWidget *m_recent = nullptr;
    QLabel *m_recentHint = nullptr;
    QList<QToolButton *> m_tabButtons;
};
