#pragma once

#include <QtWidgets/QStyledItemDelegate>

// Paints a forum topic's row from TopicsModel's roles: a lock for a closed
// topic, else the forum mark of the general topic or a chat bubble; a small
// pin before the label of a pinned topic; the line under it; and the unread
// count in an accent badge at the end. The whole row is one target.
class TopicRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The name of the leading icon of a topic.
    static QString iconOf(bool closed, bool general);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
