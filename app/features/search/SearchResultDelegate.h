#pragma once

#include "widgets/access/RowPart.h"

#include <QtWidgets/QStyledItemDelegate>

class ChatRowDelegate;

// Paints the rows of SearchResultsModel: section headers, local chats as
// compact chat rows, people and server chats with their avatar and a second
// line, message hits with the chat, time, sender and the snippet with the
// match in the accent colour, the global-search progress and error rows, and
// file names. Nothing is built per row. Section headers are read as
// headings, the pills as buttons and a local chat's marks as its parts.
class SearchResultDelegate : public QStyledItemDelegate, public RowPartSource {
    Q_OBJECT
public:
    explicit SearchResultDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QList<RowPart> rowParts(const QRect &rowRect, const QModelIndex &index) const override;
    bool rowIsHeading(const QModelIndex &index) const override;
    bool rowHasAction(const QModelIndex &index) const override;

    // What paints the local chats: they are the chat list's rows.
    ChatRowDelegate *chatRows() const { return m_chatRows; }

private:
    ChatRowDelegate *m_chatRows;
};
