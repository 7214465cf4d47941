#pragma once

#include "widgets/state/SpinnerTicker.h"

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QPainter;

// A small progress mark: a thin bar at a fraction (a part sweeping across
// while the amount is unknown), or the app's turning spinner (Spinner) for
// work whose amount is never known. Drawn in the accent colour unless told
// otherwise; it moves only while it is shown, and not at all while motion is
// reduced.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    struct State {
        enum class Kind { Bar, Spinner };
        Kind kind = Kind::Bar;
        // 0..1; none: indeterminate.
        std::optional<double> fraction;
    };

    // The bar's part moves one step a frame and crosses once in a cycle, at
    // the spinner's pace.
    static constexpr int kFrameMs = SpinnerTicker::kFrameMs;
    static constexpr int kCycleFrames = SpinnerTicker::kTurnMs / SpinnerTicker::kFrameMs;
    // Where a mark that may not move stands: the bar's part in the middle.
    static constexpr int kStillPhase = kCycleFrames / 2;

    explicit ProgressIndicator(QWidget *parent = nullptr);
    // A turning spinner `side` pixels square, in the accent colour.
    static ProgressIndicator *spinner(int side, QWidget *parent);

    // The spinner's ring in `box` at frame `phase` of its cycle, for views
    // that count the frames of their cells themselves.
    static void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, int phase);

    void setState(const State &state);
    void setColor(const QColor &color);
    const State &state() const { return m_state; }
    bool isIndeterminate() const { return m_state.kind == State::Kind::Spinner || !m_state.fraction; }
    // Whether it moves now: a bar by its own timer, a spinner by the ticker
    // while it is shown.
    bool turning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool moves() const;
    QColor ink() const;
    // Starts or stops the turn as visibility and the motion setting allow.
    void follow();
    void paintBar(QPainter &painter);

    State m_state;
    std::optional<QColor> m_color;
    std::optional<int> m_colorRole;
    QTimer m_turn;
    int m_phase = 0;
};
