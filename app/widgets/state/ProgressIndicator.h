#pragma once

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QPainter;

// A small progress mark: a thin bar at a fraction (a part sweeping across
// while the amount is unknown), or a small turning spinner for work whose
// amount is never known. Drawn in the accent colour unless told otherwise;
// its timer runs only while it is shown and moves by itself, and not at all
// while motion is reduced.
class ProgressIndicator : public QWidget {
    Q_OBJECT
public:
    struct State {
        enum class Kind { Bar, Spinner };
        Kind kind = Kind::Bar;
        // 0..1; none: indeterminate.
        std::optional<double> fraction;
    };

    // A spinner moves one step a frame and turns once in a cycle.
    static constexpr int kFrameMs = 40;
    static constexpr int kCycleFrames = 36;
    // Where a mark that may not move stands: the bar's part in the middle.
    static constexpr int kStillPhase = kCycleFrames / 2;

    explicit ProgressIndicator(QWidget *parent = nullptr);
    // A turning spinner `side` pixels square, in the accent colour.
    static ProgressIndicator *spinner(int side, QWidget *parent);

    // The spinner's ring in `box` at frame `phase` of its cycle, for views
    // that paint spinners of their own cells.
    static void paintSpinner(QPainter &painter, const QRectF &box, const QColor &color, int phase);

    void setState(const State &state);
    void setColor(const QColor &color);
    const State &state() const { return m_state; }
    bool isIndeterminate() const { return m_state.kind == State::Kind::Spinner || !m_state.fraction; }
    bool turning() const { return m_turn.isActive(); }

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
