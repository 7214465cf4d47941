#pragma once

#include "features/home/ChatRowDelegate.h"

// The secret chats list's rows: section headings in the accent colour,
// semi-bold, and secret chat rows as the chat list draws them.
class SecretListDelegate : public ChatRowDelegate {
    Q_OBJECT
public:
    using ChatRowDelegate::ChatRowDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool rowIsHeading(const QModelIndex &index) const override;
};
