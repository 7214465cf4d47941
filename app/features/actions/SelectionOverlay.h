#pragma once

#include <QtCore/QPoint>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QListView;
class QTimer;
class TimelineModel;

// Lies over the thread's rows: tints the selected messages, turns a click on
// a row into a toggle while messages are selected, and turns a press held
// still on a row into a long press (the message menu as a sheet).
class SelectionOverlay : public QWidget {
    Q_OBJECT
public:
    SelectionOverlay(QListView *view, TimelineModel *model);

    void setSelection(const QStringList &ids);
    // The stored message's id under a point of the viewport, or "".
    QString messageAt(QPoint viewportPos) const;

signals:
    void toggled(const QString &messageId);
    void longPressed(const QString &messageId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The overlay is the view's child: the view outlives it.
    QListView *m_view = nullptr;
    QObject *m_viewport = nullptr;
    TimelineModel *m_model = nullptr;
    QStringList m_selected;
    QTimer *m_hold = nullptr;
    QPoint m_pressAt;
    QString m_pressed;
};
