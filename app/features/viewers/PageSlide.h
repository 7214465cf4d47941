#pragma once

#include <QtCore/QEasingCurve>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// A page change that moves sideways: the picture of the page that went
// slides out to one side while the picture of the new page comes in from
// the other, over the page area, and the real page shows once it stands.
// It covers the page area only, so bars stacked above it stay usable.
class PageSlide : public QWidget {
    Q_OBJECT
public:
    // `before` is the old page's picture taken before the change; `after`
    // the new page. `direction` +1 moves to the next page (the new one comes
    // in from the right), -1 to the previous one. Deletes itself at the end.
    static PageSlide *run(QWidget *after, const QPixmap &before, int direction, int durationMs,
                          const QEasingCurve &curve = QEasingCurve::OutCubic);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PageSlide(QWidget *after, const QPixmap &before, int direction);

    QPixmap m_before;
    QPixmap m_after;
    int m_direction = 1;
    qreal m_progress = 0;
    QVariantAnimation *m_animation = nullptr;
};
