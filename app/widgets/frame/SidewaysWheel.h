#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QAbstractScrollArea;
class QScrollBar;

// Lets a strip that scrolls sideways take an ordinary mouse wheel: an
// upright wheel step moves it sideways as a sideways one does. A strip with
// nothing to scroll leaves the wheel to what holds it.
class SidewaysWheel : public QObject {
    Q_OBJECT
public:
    static void install(QAbstractScrollArea *strip);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SidewaysWheel(QAbstractScrollArea *strip);

    QObject *m_viewport;
    QPointer<QScrollBar> m_bar;
};
