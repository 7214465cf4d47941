#pragma once

#include <QtWidgets/QScrollArea>

class QAbstractButton;
class QButtonGroup;

// The strip of search tabs, 40 high, scrolling sideways: the six scopes and
// "Downloads". The selected label is drawn in the accent colour with a 2-pixel
// underline. Each tab is named "search-tab-" and its label.
class SearchScopeTabs : public QScrollArea {
    Q_OBJECT
public:
    static const QStringList &labels();
    static const QStringList &scopeKeys();
    static constexpr int kDownloads = 6;

    explicit SearchScopeTabs(QWidget *parent = nullptr);

    void setSelected(int index);
    int selected() const { return m_selected; }
    QAbstractButton *tab(int index) const;

signals:
    // Every press, also of the tab already selected.
    void tabPressed(int index);

private:
    void restyle();

    QButtonGroup *m_group = nullptr;
    int m_selected = 0;
};
