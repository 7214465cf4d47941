#pragma once

#include "records/Chat.h"

#include <QtWidgets/QAbstractButton>

// The row over the all-chats list that leads to the archive: a round archive
// symbol, "Archived chats", the archived titles on one line and their unread
// count.
class ArchivedChatsRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ArchivedChatsRow(QWidget *parent = nullptr);

    void setChats(const QList<Chat> &chats, bool compact);
    QString subtitle() const { return m_subtitle; }
    qint64 unread() const { return m_unread; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_subtitle;
    qint64 m_unread = 0;
    bool m_compact = false;
    bool m_hovered = false;
};
