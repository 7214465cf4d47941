#pragma once

#include <QtWidgets/QListView>

class DatePill;
class QTimer;
class ScrollToBottomButton;
class TimelineModel;

// The thread's list: bottom-anchored rows painted by the bubble delegate.
// - An older page prepended above keeps what is on screen where it was.
// - A row arriving at the bottom is followed when the list was at the bottom
//   (or the row is the user's own); otherwise the scroll-to-bottom button
//   shows with the unread count the screen gives it.
// - While the user scrolls, a floating date pill names the day at the top.
// - Ctrl+C copies the text selected inside the bubbles.
class TimelineView : public QListView {
    Q_OBJECT
public:
    explicit TimelineView(QWidget *parent = nullptr);

    void setTimelineModel(TimelineModel *model);
    TimelineModel *timelineModel() const { return m_model; }

    bool atBottom() const;
    void scrollToBottomNow();
    // Puts the row's top `topMargin` px below the top of the list.
    void scrollRowToTop(int row, int topMargin);
    void centreRow(int row);
    // Rows the read check looks at: the last row whose lower edge is inside.
    QRect rowRect(int row) const;

    ScrollToBottomButton *jumpButton() const { return m_jump; }
    // A button that stands above the jump button (the next unread mention);
    // the view takes it as a child, none removes it.
    void setMentionButton(QWidget *button);
    DatePill *datePill() const { return m_pill; }
    // Show the button (the thread is detached or the user is far up).
    void setJumpVisible(bool visible);
    // How far from the bottom the list is, in px.
    int distanceFromBottom() const;

signals:
    // Every scroll position change, by the user or by the list.
    void scrolled();
    void jumpPressed();
    void copyRequested();
    // A new row at the bottom was brought into view, or not.
    void followedNewest(bool followed);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;

private:
    void beforeInsert(int first, int last);
    void afterInsert(int first, int last);
    void onValueChanged();
    void userScrolled();
    void measurePill();
    void placeOverlays();

    TimelineModel *m_model = nullptr;
    ScrollToBottomButton *m_jump = nullptr;
    QWidget *m_mentionButton = nullptr;
    DatePill *m_pill = nullptr;
    QTimer *m_pillTimer = nullptr;
    // Set while rows are prepended: the distance from the bottom to keep.
    std::optional<int> m_keepFromBottom;
    bool m_followPending = false;
    bool m_wasAtBottom = true;
    bool m_userScrolling = false;
};
