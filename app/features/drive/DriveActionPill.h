#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// The floating pill behind the selection actions: rounded ends, a raised
// shadow, the background colour and a divider-coloured outline. When the
// theme changes, the fill and the outline move to the new colours over 200 ms.
class DriveActionPill : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDuration = 200;

    explicit DriveActionPill(QWidget *parent = nullptr);

    QColor fill() const { return m_fill; }
    QColor outline() const { return m_outline; }
    bool animating() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followTheme();

    QColor m_fill;
    QColor m_outline;
    QColor m_fromFill;
    QColor m_fromOutline;
    QColor m_toFill;
    QColor m_toOutline;
    QVariantAnimation *m_change = nullptr;
};
