#pragma once

#include "services/alerts/AlertRules.h"

#include <QtWidgets/QAbstractButton>

#include <functional>

// The in-app banner's card: the chat's avatar (initials on the colour its id
// picks), the chat title and the message line on at most two lines, on a
// raised card. A click (or Enter or Space) opens; a swipe up dismisses. To
// assistive tools the card is one button whose press opens.
class MessageBannerCard : public QAbstractButton {
    Q_OBJECT
public:
    // The card's height with its margin: the title and two lines of text
    // with 8 pixels above and below them.
    static int fullHeight();

    MessageBannerCard(InAppBanner banner, std::function<void()> tap, std::function<void()> dismiss,
                      QWidget *parent = nullptr);

    const InAppBanner &banner() const { return m_banner; }
    QSize sizeHint() const override { return {420, fullHeight()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    InAppBanner m_banner;
    std::function<void()> m_tap;
    std::function<void()> m_dismiss;
    QPoint m_pressedAt;
};
