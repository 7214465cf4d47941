#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QAbstractSlider>

#include <optional>

class QAbstractScrollArea;
class QPropertyAnimation;
class QWheelEvent;

// Smooths mouse-wheel scrolling of a list: each wheel step animates the
// scroll bar to its target, and quick successive steps add up onto one moving
// target instead of starting from wherever the animation happens to be.
class SmoothScrollController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 180;

    // Scrolls `slider`, starting at `initialOffset`.
    explicit SmoothScrollController(QAbstractSlider *slider, int initialOffset = 0,
                                    QObject *parent = nullptr);
    // Scrolls the vertical bar of `area`, taking over its wheel events.
    explicit SmoothScrollController(QAbstractScrollArea *area, int initialOffset = 0);

    // One wheel step of `deltaPixels` (positive moves towards the end).
    void wheelStep(int deltaPixels);
    // While motion is reduced a wheel step lands at once instead of gliding.
    // Process-wide: the app frame sets it with its other motion switches.
    static void setStepsJump(bool jump);
    static bool stepsJump();
    // Takes a vertical wheel step of the event (answers true); sideways and
    // zoom (Ctrl) steps are left to the caller (false). For views that
    // handle some wheel events themselves.
    bool takeWheel(const QWheelEvent *event);
    // Ends a running step where it is: a move of the list's own (a jump, a
    // glide) takes over.
    void stop();
    // The list moved its content by `delta` px under a running step (rows
    // measured or added above what is shown): the step goes on to the same
    // place in the content instead of snapping back.
    void shift(int delta);

    std::optional<int> pendingTarget() const { return m_pendingTarget; }
    bool isAnimating() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractSlider> m_slider;
    QPropertyAnimation *m_animation = nullptr;
    std::optional<int> m_pendingTarget;
};
