#pragma once

#include <QtWidgets/QAbstractButton>

class QLabel;

// The round button over the thread's lower right corner that brings the
// newest messages into view; a badge on its top edge counts the unread
// messages below the read line ("999+" from 1000 on).
class ScrollToBottomButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ScrollToBottomButton(QWidget *parent = nullptr);
    void setUnread(int unread);
    int unread() const { return m_unread; }
    QString badgeText() const;
    QSize sizeHint() const override;
    // The round button inside the widget, which leaves room for the badge
    // above it and the shadow below.
    static QRect circle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Shows the unread count on the badge, or hides it at none.
    void placeBadge();

    int m_unread = 0;
    QLabel *m_badge = nullptr;
};
