#pragma once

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

private:
    DriveTileDelegate *m_delegate = nullptr;
    QTimer *m_hold = nullptr;
    QPersistentModelIndex m_pressed;
    bool m_held = false;
    int m_below = 0;
};
