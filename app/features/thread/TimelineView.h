#pragma once

#include <QtCore/QEasingCurve>
#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QListView>

#include <functional>
#include <optional>

class DatePill;
class QTimer;
class QVariantAnimation;
class ScrollToBottomButton;
class SmoothScrollController;
class TimelineModel;
class TimelineRowSizer;

// The thread's list: bottom-anchored rows painted by the bubble delegate.
// - An older page prepended above keeps what is on screen where it was.
// - A row arriving at the bottom is followed when the list was at the bottom
//   (or the row is the user's own); otherwise the scroll-to-bottom button
//   shows with the unread count the screen gives it.
// - While the user scrolls, a floating date pill names the day at the top.
// - Ctrl+C copies the text selected inside the bubbles.
// - Rows are laid out with estimated heights and measured only as they come
//   into view (TimelineRowSizer); a measured row that differs from its
//   estimate never moves what was on screen: the list keeps its bottom when
//   it was there, else the first row already seen (or the row a jump put in
//   place) where it stood.
// - Following the newest row and jumping to a row glide over 250 ms unless
//   the user asks for reduced motion. What glides is a target (the bottom,
//   or a row at a height) recomputed on every frame from where rows stand
//   now, so rows measured on the way cannot throw it off.
// - Wheel steps move smoothly over 180 ms (SmoothScrollController); rows
//   measured or added above during a step move its target with them, and
//   the list's own moves (a glide, a jump) end the step.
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
    // Brings the row to the middle of the list, gliding when moves animate.
    void centreRow(int row);
    // Asked at the start of every glide; false makes every move instant.
    void setAnimated(std::function<bool()> animated);
    bool isGliding() const;
    // Rows the read check looks at: the last row whose lower edge is inside.
    QRect rowRect(int row) const;

    TimelineRowSizer *rowSizer() const { return m_sizer; }
    QAbstractItemDelegate *itemDelegateForIndex(const QModelIndex &index) const override;

    ScrollToBottomButton *jumpButton() const { return m_jump; }
    // A button that stands above the jump button (the next unread mention);
    // the view takes it as a child, none removes it.
    void setMentionButton(QWidget *button);
    DatePill *datePill() const { return m_pill; }
    // Show the button (the thread is detached or the user is far up).
    void setJumpVisible(bool visible);
    // How far from the bottom the list is, in px.
    int distanceFromBottom() const;
    // While a newer page loads below a detached window, rows it appends are
    // never followed: the user reads down through them at their own pace.
    void setNewerPageLoading(bool loading) { m_newerPageLoading = loading; }

signals:
    // Every scroll position change, by the user or by the list.
    void scrolled();
    void jumpPressed();
    // Ctrl+C and Ctrl+A with the focus in the rows.
    void copyRequested();
    void selectAllRequested();
    // A new row at the bottom was brought into view, or not.
    void followedNewest(bool followed);
    // A glide reached its target (it is not sent when one is cut short).
    void glideFinished();
    // The rows from `first` to `last` were just drawn in the list's view:
    // what the user has had in front of them, unlike rows merely loaded.
    void rowsPainted(int first, int last);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int first, int last) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

private:
    // What a correction of row heights keeps in place: the bottom, or a
    // row's top at a y in the viewport.
    struct Anchor {
        bool bottom = false;
        int row = -1;
        int top = 0;
    };
    // Measures the rows in view that are still estimated and lays the list
    // out again around the anchor until every row in view is measured.
    // Answers whether the scroll position moved meanwhile.
    bool settle(std::optional<Anchor> anchor = std::nullopt);
    void scheduleSettle();
    Anchor anchorIn(int first, int last) const;
    void restore(const Anchor &anchor);
    std::pair<int, int> rowsInView() const;
    // Puts a row at the top its measured height asks for (a jump), then
    // measures around it keeping it there.
    void placeRow(int row, const std::function<int(int height)> &topFor);
    void afterScroll();
    void syncRowWidth();

    // Where a glide goes: the bottom, or a row's top at the y its measured
    // height asks for.
    struct GlideTarget {
        QPersistentModelIndex row; // invalid: the bottom
        std::function<int(int height)> topFor;
        // The row's message, to find it again when the window is reloaded
        // under the glide (which loses every index).
        QString messageId;
    };
    void glideTo(GlideTarget target, const QEasingCurve &curve);
    void glideStep(qreal progress);
    void endGlide();
    void stopGlide();
    bool findGlideTarget();
    int glideTargetValue() const;
    int glideStartValue() const;
    bool animated() const;

    void beforeInsert(int first, int last);
    void afterInsert(int first, int last);
    void onValueChanged();
    void userScrolled();
    void measurePill();
    void placeOverlays();

    TimelineModel *m_model = nullptr;
    TimelineRowSizer *m_sizer = nullptr;
    ScrollToBottomButton *m_jump = nullptr;
    QWidget *m_mentionButton = nullptr;
    DatePill *m_pill = nullptr;
    QTimer *m_pillTimer = nullptr;
    // Set while rows are prepended: the distance from the bottom to keep.
    std::optional<int> m_keepFromBottom;
    bool m_followPending = false;
    // The pending follow is of a new row (it glides), not of the opening.
    bool m_followGlides = false;
    bool m_newerPageLoading = false;
    SmoothScrollController *m_smoothScroll = nullptr;
    QVariantAnimation *m_glide = nullptr;
    GlideTarget m_glideTarget;
    // Where the glide started, as a row's top at a y in the viewport.
    QPersistentModelIndex m_glideFrom;
    int m_glideFromTop = 0;
    std::function<bool()> m_animated;
    bool m_wasAtBottom = true;
    bool m_userScrolling = false;
    // Until the first rows are laid out the list stands at its bottom.
    bool m_startAtBottom = true;
    bool m_settling = false;
    bool m_settleQueued = false;
    bool m_movedWhileSettling = false;
};
