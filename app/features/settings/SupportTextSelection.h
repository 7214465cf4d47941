#pragma once

#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>

class QListView;
class QWidget;
class SupportBubbleDelegate;

// Text selection in the painted bubbles of the support conversation, as in
// selectable text: dragging over a message's body selects part of it, a
// double click selects a word, and Copy takes the selection (or the whole
// focused message when nothing is selected). A selection lies within one
// message; pressing elsewhere clears it.
class SupportTextSelection : public QObject {
    Q_OBJECT
public:
    SupportTextSelection(QListView *list, SupportBubbleDelegate *delegate);

    QString selectedText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool overBody(const QModelIndex &index, QPoint point) const;
    int positionAt(QPoint point) const;
    void select(const QModelIndex &index, int anchor, int cursor);
    void selectWordAt(const QModelIndex &index, int position);
    void copy() const;

    QListView *m_list;
    QWidget *m_viewport;
    SupportBubbleDelegate *m_delegate;
    QPersistentModelIndex m_index;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_dragging = false;
};
