#pragma once

#include "records/Message.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// The strip above a thread that shows one of its pinned messages: "Pinned
// message" (or "Pinned message #N", the newest pin numbered with the count)
// and the pin's one-line text. A click or Enter hands the shown pin on; the
// screen moves the index and scrolls to it.
class PinnedBanner : public QWidget {
    Q_OBJECT
public:
    explicit PinnedBanner(QWidget *parent = nullptr);

    // pins: the merged list, newest first. An empty list hides the banner.
    void setPins(const QList<Message> &pins, int index);
    const QList<Message> &pins() const { return m_pins; }
    int index() const { return m_index; }
    QString title() const;
    QString preview() const;

    QSize sizeHint() const override;

signals:
    void pinActivated(const Message &pin);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void activate();

    QList<Message> m_pins;
    int m_index = 0;
};
