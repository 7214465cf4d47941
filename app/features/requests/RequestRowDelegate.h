#pragma once

#include "features/home/ChatRowDelegate.h"

// A row of the message requests list: a chat row or a secret-chat row, each
// followed by a 1 px divider indented past the avatar.
class RequestRowDelegate : public ChatRowDelegate {
    Q_OBJECT
public:
    using ChatRowDelegate::ChatRowDelegate;

    int dividerIndent() const { return compact() ? 72 : 86; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
