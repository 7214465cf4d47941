#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QListView>

#include <optional>

class DriveTileDelegate;
class QTimer;

// The drive's list or grid: turns clicks, long presses, right clicks, the
// "More" button and the keyboard into taps, toggles and menu requests. What
// they open is the browser's to decide.
class DriveListView : public QListView {
    Q_OBJECT
public:
    explicit DriveListView(QWidget *parent = nullptr);

    void setTileDelegate(DriveTileDelegate *delegate);
    // Room around the rows: the grid's 8 px and the free space below the
    // last row for the floating bars.
    void setRoom(int around, int below);
    // Views that scroll with the rows without being rows: the head above the
    // first, the tail below the last. They keep their own parent (a sibling
    // laid over this view), so keyboard and assistive tools reach them as
    // the widgets they are; the view only moves them in step with its scroll
    // bar and counts them in its range.
    void setEnds(QWidget *head, QWidget *tail);
    // Whether the tail takes at least the room the rows leave in the view
    // (an empty or error state stands centred there).
    void setTailFills(bool fills);

signals:
    void tapped(const QModelIndex &index);
    void longPressed(const QModelIndex &index);
    void menuRequested(const QModelIndex &index, std::optional<QPoint> globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeEnds();
    // Scrolls a head or tail widget that took the keyboard focus into view.
    void revealFocus(QWidget *focused);

    DriveTileDelegate *m_delegate = nullptr;
    QTimer *m_hold = nullptr;
    QPersistentModelIndex m_pressed;
    bool m_held = false;
    int m_below = 0;
    int m_around = 0;
    QPointer<QWidget> m_head;
    QPointer<QWidget> m_tail;
    bool m_tailFills = false;
    int m_headHeight = 0;
    int m_rowsHeight = 0;
    int m_tailHeight = 0;
    bool m_endsPending = false;
};
