#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QStringList>

#include <functional>

class QListView;
class QMouseEvent;
class QTimer;
class TimelineModel;

// Watches the pointer on the thread's rows (the rows draw their own selection
// marks): turns a click on a row into a toggle while messages are selected, turns a press held still
// on a row into a long press (the message menu as a sheet), and turns a drag
// with the primary button from one row onto another into a selection of the
// run between them, added to what was selected at the press.
class SelectionOverlay : public QObject {
    Q_OBJECT
public:
    SelectionOverlay(QListView *view, TimelineModel *model);

    void setSelection(const QStringList &ids);
    // Whether a drag may select messages at all (not in the service chat,
    // not where the content is locked); off until the chat is known.
    void setDragSelectable(bool on) { m_dragSelectable = on; }
    // The message under a point of the viewport where a row draws several
    // (an album's tile, a file of a stack), or "" for the row's own: a long
    // press there is about that message.
    void setMemberAt(std::function<QString(QPoint viewportPos)> memberAt)
    {
        m_memberAt = std::move(memberAt);
    }
    // The stored message's id under a point of the viewport, or "".
    QString messageAt(QPoint viewportPos) const;

signals:
    void toggled(const QString &messageId);
    void longPressed(const QString &messageId);
    // A drag reached another row: the whole new selection (the one at the
    // press, then the run's messages in thread order, service lines and
    // deleted messages left out).
    void dragSelected(const QStringList &ids);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool press(QMouseEvent *mouse);
    bool move(QMouseEvent *mouse);
    bool release();
    // The run's ids from the anchor's row to the row's, in thread order.
    QStringList runTo(const QString &messageId) const;

    // The filter is the view's child: the view outlives it.
    QListView *m_view = nullptr;
    QObject *m_viewport = nullptr;
    TimelineModel *m_model = nullptr;
    QStringList m_selected;
    QTimer *m_hold = nullptr;
    QPoint m_pressAt;
    QString m_pressed;
    // The drag: its anchor row, whether it left the anchor, and the
    // selection at the press.
    QString m_anchor;
    bool m_dragging = false;
    QStringList m_base;
    bool m_dragSelectable = false;
    std::function<QString(QPoint)> m_memberAt;
};
