#pragma once

#include "features/alerts/MessageBannerCard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QPropertyAnimation;

// The in-app banner laid over the top edge of the whole window, above every
// screen: the chat store's current banner as a card that slides in, or
// nothing; the card leaves sliding up again. A click dismisses it and opens its chat (in the conversation
// pane when there is one, else as a page); a swipe up only dismisses it.
class InAppMessageBanner : public QWidget {
    Q_OBJECT
public:
    explicit InAppMessageBanner(QWidget *window);

    MessageBannerCard *card() const { return m_card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    void open(const QString &chatId);
    // Takes the card away: sliding up unless motion is reduced.
    void slideOut(bool still);
    void dropCard();

    QPointer<MessageBannerCard> m_card;
    QPropertyAnimation *m_slide = nullptr;
    // The slide running takes the card away.
    bool m_leaving = false;
};
