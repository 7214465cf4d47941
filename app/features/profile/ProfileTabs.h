#pragma once

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;
class QTabBar;
class SharedMediaTab;

// The tabs of what a chat shared, under an information page (optionally after
// a first tab of the page's own rows; the block grows with the current tab)
// or filling a screen of their own (each tab scrolls by itself). A tab is
// made when first chosen and keeps its loaded list afterwards.
class ProfileTabs : public QWidget {
    Q_OBJECT
public:
    ProfileTabs(QString chatId, std::optional<QString> leadingLabel, QWidget *leading,
                QWidget *parent = nullptr, bool embedded = true);

    QTabBar *tabBar() const { return m_bar; }
    const QSet<int> &visited() const { return m_visited; }
    // The page of a visited tab, else null.
    QWidget *page(int index) const { return m_pages.value(index); }
    SharedMediaTab *mediaTab(const QString &category) const;

private:
    void show(int index);

    QString m_chatId;
    bool m_leading;
    bool m_embedded;
    QTabBar *m_bar = nullptr;
    QVBoxLayout *m_pagesLayout = nullptr;
    QHash<int, QWidget *> m_pages;
    QSet<int> m_visited;
};
