#pragma once

#include <QtWidgets/QListView>

class AdminListModel;

// A short administration list on a screen that scrolls as a whole: as tall
// as its rows, painted by AdminRowDelegate. A click or a key becomes
// rowTapped or actionTapped; the screen decides what they do. By keyboard,
// Enter taps the current row (or its only action) and the menu key, or
// Enter on a row with several actions, offers its actions in a menu.
class AdminListView : public QListView {
    Q_OBJECT
public:
    explicit AdminListView(AdminListModel *model, QWidget *parent = nullptr);

    AdminListModel *listModel() const { return m_model; }
    // Where the row or one of its buttons is, in viewport coordinates (empty
    // when there is no such row or button).
    QRect rowRect(const QString &key) const;
    QRect actionRect(const QString &key, const QString &action) const;
    // Acts on a click at that viewport point.
    void clickAt(const QPoint &viewportPoint);

signals:
    void rowTapped(const QString &key);
    void actionTapped(const QString &key, const QString &action, QPoint globalPos);

protected:
    bool viewportEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    void offerActions(const QModelIndex &index);

    AdminListModel *m_model;
};
