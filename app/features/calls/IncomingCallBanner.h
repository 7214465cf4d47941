#pragma once

#include <QtWidgets/QWidget>

class ChatsStore;
class ElidedLabel;
class QColor;
class QLabel;
class QPushButton;

// The strip across the top of the window while a call rings on this device:
// who calls and how, with "Decline" and "Accept" (or "Join" for a group
// call). It is what the chat store says at each change and takes no room
// while nothing rings. It never rings itself: the ringtone is the store's.
// A ringing secret call shows only while no ordinary call rings.
class IncomingCallBanner : public QWidget {
    Q_OBJECT
public:
    explicit IncomingCallBanner(QWidget *parent = nullptr);

    // The store is the scope's unless another is given.
    void setStore(ChatsStore *store);
    QString text() const;
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *declineButton() const { return m_decline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    // The banner of a ringing secret call, when one rings.
    bool refreshSecret();
    void styleAccept(const QColor &color);
    void accept();
    void decline();

    ChatsStore *m_store = nullptr;
    QMetaObject::Connection m_storeChanged;
    bool m_secret = false;
    QLabel *m_lock;
    ElidedLabel *m_text;
    QPushButton *m_decline;
    QPushButton *m_accept;
};
