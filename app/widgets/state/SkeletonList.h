#pragma once

#include <QtWidgets/QWidget>

class QVariantAnimation;

// Placeholder rows (avatar circle and two bars) drawn while a list loads; a
// highlight band sweeps across them unless animation is off.
class SkeletonList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 72;

    explicit SkeletonList(int rowCount = 6, bool animate = true, QWidget *parent = nullptr);

    bool animating() const;
    // The app's own request to leave out animations (reduced motion, power
    // saving); the desktop's accessibility setting counts as well.
    static void setAnimationsDisabled(bool disabled);
    static bool animationsDisabled();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *sweep();
    // Sweeps while shown and animations are allowed.
    void follow();

    int m_rowCount;
    bool m_animate;
    QVariantAnimation *m_sweep = nullptr;
};
