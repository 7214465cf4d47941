#pragma once

#include <QtWidgets/QListView>

#include <functional>

class QTimer;
class SmoothScrollController;
class QVariantAnimation;

// The list of chat rows: a click opens a row, a long press (or Space) selects
// it, a right-click or the menu key asks for its menu, Enter opens the
// current row, a click on a ringed avatar opens its stories. Rows are painted
// by ChatRowDelegate; nothing else is built.
class ChatListView : public QListView {
    Q_OBJECT
public:
    explicit ChatListView(QWidget *parent = nullptr);

    // Rows slide from the end towards the start under a mouse drag or a
    // sideways touchpad scroll; let go past kSwipeShare of the width, the
    // row's action runs (rowSwiped) and the row slides back. `allowed`
    // says which rows may be swiped (none when not set).
    static constexpr qreal kSwipeShare = 0.4;
    void setSwipeAllowed(std::function<bool(const QModelIndex &)> allowed);
    // How far a row is pulled (0 or less), for the painting.
    qreal swipeOffset(const QModelIndex &index) const;

signals:
    void rowOpened(const QModelIndex &index);
    // A click on the story ring of a row's avatar (in place of rowOpened).
    void storiesOpened(const QModelIndex &index);
    void rowLongPressed(const QModelIndex &index);
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos);
    // Fewer than 600 pixels left below the viewport after a scroll.
    void nearEnd();
    void rowSwiped(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    SmoothScrollController *m_smoothScroll = nullptr;
    QTimer *m_longPress = nullptr;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_longPressed = false;

    // Whether `at` is on the story ring the row's delegate painted there.
    bool storyRingAt(const QModelIndex &index, const QPoint &at) const;
    // The row being swiped and how far.
    void pull(const QModelIndex &index, qreal offset);
    // Ends a swipe: runs the action when pulled far enough, slides back.
    void letGo();
    // The swiped row, found again by its chat when the list was rebuilt
    // under the swipe (a refresh that arrived meanwhile).
    QModelIndex swipedRow() const;
    std::function<bool(const QModelIndex &)> m_swipeAllowed;
    QPersistentModelIndex m_swiped;
    QString m_swipedId;
    qreal m_offset = 0;
    bool m_swiping = false;
    QTimer *m_wheelEnd = nullptr; // a touchpad swipe ends when its scrolling stops
    QVariantAnimation *m_slideBack = nullptr;
};
