#pragma once

#include <QtWidgets/QListView>

class QTimer;

// The list of chat rows: a click opens a row, a long press (or Space) selects
// it, a right-click or the menu key asks for its menu, Enter opens the
// current row. Rows are painted by ChatRowDelegate; nothing else is built.
class ChatListView : public QListView {
    Q_OBJECT
public:
    explicit ChatListView(QWidget *parent = nullptr);

signals:
    void rowOpened(const QModelIndex &index);
    void rowLongPressed(const QModelIndex &index);
    void rowMenuRequested(const QModelIndex &index, const QPoint &globalPos);
    // Fewer than 600 pixels left below the viewport after a scroll.
    void nearEnd();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QTimer *m_longPress = nullptr;
    QPersistentModelIndex m_pressed;
    QPoint m_pressPos;
    bool m_longPressed = false;
};
