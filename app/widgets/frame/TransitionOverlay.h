#pragma once

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// A short animation drawn over a widget from pictures of it, passing mouse
// input through: a page change of the navigator (the old page zooms and
// fades as the new one, drawn live, zooms in) or a change of theme (the old
// look fades away over the new one).
class TransitionOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageMs = 300;
    static constexpr int kBlendMs = 200;

    // over shows another page; before is a picture of the page it showed.
    // forward: a page came on top (else one went).
    static TransitionOverlay *zoom(QWidget *over, QPixmap before, bool forward);
    // over has its new look already; before is a picture of its old look.
    static TransitionOverlay *blend(QWidget *over, QPixmap before);
    // The transition running over the widget, if any.
    static TransitionOverlay *running(const QWidget *over);

    enum class Kind { Zoom, Blend };
    Kind kind() const { return m_kind; }
    // Ends the transition now: the widget shows as it is.
    void finish();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TransitionOverlay(QWidget *over, QPixmap before, Kind kind, bool forward);
    // The page shown now, pictured again for each frame.
    void takeLivePicture();

    Kind m_kind;
    bool m_forward;
    QPixmap m_before;
    QPixmap m_live;
    QVariantAnimation *m_progress = nullptr;
};
