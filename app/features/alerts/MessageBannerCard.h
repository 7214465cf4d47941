#pragma once

#include "services/alerts/AlertRules.h"

#include <QtWidgets/QAbstractButton>

#include <functional>

// The in-app banner's card: the chat's avatar (initials on the colour its id
// picks), the chat title and the message line on at most two lines, on a
// raised card. A click (or Enter or Space) opens; a swipe up, which the card
// follows, dismisses (as Escape does); other drags do neither. To
// assistive tools the card is one button whose press opens.
class MessageBannerCard : public QAbstractButton {
    Q_OBJECT
public:
    MessageBannerCard(InAppBanner banner, std::function<void()> tap, std::function<void()> dismiss,
                      QWidget *parent = nullptr);

    const InAppBanner &banner() const { return m_banner; }
    // The card's height with its margin at that width: the title and the
    // one or two lines the message takes, 8 pixels above and below them.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override { return {420, heightForWidth(420)}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // How many lines the message takes in a card of that width: none, one or two.
    int lineCount(int width) const;

    InAppBanner m_banner;
    std::function<void()> m_tap;
    std::function<void()> m_dismiss;
    QPoint m_pressedAt;
    // Where the card stands when not dragged.
    int m_restY = 0;
};
