#pragma once

#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QListView>

#include <optional>

class QTimer;
class SecretBubbleDelegate;

// The messages of a secret chat, oldest at the top and the newest at the
// bottom edge, where it stays while new ones come. A press on a failed mark
// asks to retry, one on a bubble's media to open it; a long press, a
// right-click or the menu key asks for the message's menu. Near the top it
// asks for older rows; rows that come in above keep what is on screen where
// it was.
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
    void olderWanted();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool atBottom() const;
    void checkTop();

    SecretBubbleDelegate *m_delegate;
    QTimer *m_longPress = nullptr;
    QPersistentModelIndex m_pressed;
    bool m_longPressed = false;
    bool m_stick = true;
    // The distance from the bottom to keep while rows come in above.
    std::optional<int> m_keepFromBottom;
};
