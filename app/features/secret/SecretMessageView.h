#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QListView>

class QTimer;
class SecretBubbleDelegate;

// The messages of a secret chat, oldest at the top and the newest at the
// bottom edge, where it stays while new ones come. A press on a failed mark
// asks to retry, one on a bubble's media to open it; a long press, a
// right-click or the menu key asks for the message's menu.
class SecretMessageView : public QListView {
    Q_OBJECT
public:
    explicit SecretMessageView(SecretBubbleDelegate *delegate, QWidget *parent = nullptr);
    SecretBubbleDelegate *bubbles() const { return m_delegate; }
    void setModel(QAbstractItemModel *model) override;

signals:
    void menuRequested(const QModelIndex &index);
    void retryRequested(const QModelIndex &index);
    void mediaActivated(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool atBottom() const;

    SecretBubbleDelegate *m_delegate;
    QTimer *m_longPress = nullptr;
    QPersistentModelIndex m_pressed;
    bool m_longPressed = false;
    bool m_stick = true;
};
